// Fuzz target for editing: each input octet pair is one edit (typing with a
// format, deleting, moving, objects, alignment, coding, ports); the record's
// invariants are checked after every edit and the result must pack.
#include <cstdint>
#include <cstring>

#include "EmsFuzzCheck.h"
#include "ems_api.h"

using emsfuzz::Check;
using emsfuzz::Require;

namespace {

// Takes the format from the low five bits: bold, italic, two bits of alignment, then colour 4 or
// 0. For 0x1D that is bold, not italic, alignment 3, colour 4. The length stays 0 here; the
// alignment edit sets its own.
EMSTextFormat FormatFrom(uint8_t v) {
    EMSTextFormat f;
    EMSInitTextFormat(&f);
    f.bold = v & 1;
    f.italic = (v >> 1) & 1;
    f.alignment = (v >> 2) & 3;
    f.fgColor = (v >> 4) & 1 ? 4 : 0;
    f.txtLength = 0;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comma expression runs EMSInitPool once per process, before the first message is
    // initialised.
    static const bool pool = (EMSInitPool(), true);
    (void)pool;
    if (size < 1) return 0;
    // The default coding stands twice so that any two-bit index finds a valid entry.
    static const uint8_t kDcs[4] = {EMS_DCS_DEFAULT, EMS_DCS_8BIT, EMS_DCS_UCS2, EMS_DCS_DEFAULT};
    EMSMessageData m{};
    Require(EMSInitMessageData(&m, kDcs[data[0] & 3]) == EMS_OK, "slot");
    static uint8_t bits[128];
    std::memset(bits, 0x66, sizeof(bits));

    // Needs a complete pair, so an odd last byte is ignored. The limit of 2000 allows at most 1000
    // edits, which bounds the time spent on one input.
    for (size_t i = 1; i + 1 < size && i < 2000; i += 2) {
        const uint8_t op = data[i], arg = data[i + 1];
        switch (op % 12) {
            case 0:
            case 1:
            case 2: {
                char text[64];
                const int n = 1 + arg % 16;
                for (int k = 0; k < n; ++k) {
                    // Characters are two bytes, high byte first, and n counts characters, so at
                    // most 32 of the 64 bytes are used. A high byte of 0 gives 'a' to 'z'; 0x04
                    // gives U+0461 to U+047A, which the GSM default alphabet does not contain.
                    text[2 * k] = (op & 0x40) ? 0x04 : 0;
                    text[2 * k + 1] = static_cast<char>('a' + (k + arg) % 26);
                }
                EMSTextFormat f = FormatFrom(op >> 2);
                AddString(&m, text, static_cast<uint16_t>(n), (op & 0x80) ? nullptr : &f);
                break;
            }
            case 3:
                CancelCurrentPosition(&m, static_cast<uint16_t>(arg % 8));
                break;
            case 4:
                BackwardCurrentPosition(&m, static_cast<uint16_t>(arg % 16));
                break;
            case 5:
                ForwardCurrentPosition(&m, static_cast<uint16_t>(arg % 16));
                break;
            case 6:
                AddObject(&m, (arg & 1) ? EMS_TYPE_PREDEF_SND : EMS_TYPE_PREDEF_ANM, nullptr,
                          static_cast<uint8_t>(arg % 16));
                break;
            case 7: {
                EMSObjData d{bits, 32, 0, 1, 16, 16, 0, 0, 0};
                if (arg & 1) d = EMSObjData{bits, 128, 0, 1, 32, 32, 0, 0, 0};
                // Tested last, so it wins when both bits are set. In the three forms the byte
                // count is width times height over 8: 32, 128 and 6.
                if (arg & 2) d = EMSObjData{bits, 6, 0, 1, 8, 6, 0, 0, 0};
                AddObject(&m, EMS_TYPE_PIC, &d, 0);
                break;
            }
            case 8: {
                // Without one whole character the remainder below would divide by zero.
                if (m.textLength < 2) break;
                EMSTextFormat f = FormatFrom(arg);
                // Start and length are even and stay inside the text. With textLength 10, op 0x20
                // and arg 7, start is 2 * (2 % 5) = 4, three characters remain, and the length is
                // 2 * (1 + 7 % 3) = 4.
                const uint16_t start = static_cast<uint16_t>(2 * ((op >> 4) % (m.textLength / 2)));
                f.txtLength = static_cast<uint16_t>(2 * (1 + arg % ((m.textLength - start) / 2)));
                AddTextAlignment(&m, start, &f);
                break;
            }
            case 9:
                EMSSetDCS(&m, kDcs[arg & 3]);
                break;
            case 10:
                if (arg & 1)
                    EMSSetPortNum(&m, arg, 16999);
                else
                    EMSResetPortNum(&m);
                break;
            default:
                if (arg & 1)
                    GoToEndPosition(&m);
                else
                    ResetCurrentPosition(&m);
                break;
        }
        // The breaks above leave only the switch, so the record is checked even after an edit that
        // did nothing.
        Check(m);
    }

    char out[EMS_MAX_SEG_NUM][160];
    char* bufs[EMS_MAX_SEG_NUM];
    uint8_t lens[EMS_MAX_SEG_NUM];
    for (int i = 0; i < EMS_MAX_SEG_NUM; ++i) bufs[i] = out[i];
    uint8_t count = 0;
    const int rc = EMSPack(&m, 0, &count, bufs, lens);
    // Running out of space is an accepted result of many edits; the segment count is compared only
    // when packing succeeded.
    Require(rc == EMS_OK || rc == EMS_NO_SPACE, "pack result");
    if (rc == EMS_OK) Require(count == m.Reminder.requiredSegment, "segment count");
    ReleaseEMSData(&m);
    return 0;
}
