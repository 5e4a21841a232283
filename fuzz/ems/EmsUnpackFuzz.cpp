// Fuzz target for unpacking received EMS segments.
//
// Input: one octet of settings (bits 0-1: coding 0, 4 or 8; bit 2: header
// indicator), one octet with the segment count, then per segment a length
// octet (0xFF for a missing segment) and that many octets. The unpacked record
// must hold its invariants, pack again, unpack from its own segments and take
// edits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EmsFuzzCheck.h"
#include "ems_api.h"

namespace {

using emsfuzz::Check;
using emsfuzz::Record;
using emsfuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pool = (EMSInitPool(), true);
    (void)pool;
    if (size < 2) return 0;
    static const uint8_t kDcs[4] = {EMS_DCS_DEFAULT, EMS_DCS_8BIT, EMS_DCS_UCS2, EMS_DCS_DEFAULT};
    const uint8_t dcs = kDcs[data[0] & 3];
    const uint8_t udhi = (data[0] >> 2) & 1;
    const int wanted = data[1];
    size_t at = 2;

    std::vector<std::vector<uint8_t>> store;
    std::vector<uint8_t*> segs;
    std::vector<uint8_t> lens;
    store.reserve(256);
    while (static_cast<int>(segs.size()) < wanted && at < size) {
        const uint8_t len = data[at++];
        if (len == 0xFF) {
            segs.push_back(nullptr);
            lens.push_back(0);
            continue;
        }
        const size_t n = len > 160 ? 160 : len;
        if (at + n > size) break;
        // Exactly sized copies, so a read past a segment is caught.
        store.emplace_back(data + at, data + at + n);
        at += n;
        segs.push_back(store.back().empty() ? nullptr : store.back().data());
        if (!segs.back()) {
            static uint8_t none;
            segs.back() = &none;
        }
        lens.push_back(static_cast<uint8_t>(n));
    }
    if (segs.empty()) return 0;

    Record r(dcs);
    const int rc =
        EMSUnPack(&r.m, udhi, static_cast<uint8_t>(segs.size()), segs.data(), lens.data());
    Require(rc == EMS_OK || rc == EMS_INVALID_LENGTH || rc == EMS_NULL_PARAM, "unpack result");
    Check(r.m);

    char text[EMS_MAX_TEXT_BYTES + 2];
    uint8_t hasEms = 0;
    uint16_t textBytes = 0;
    EMSGetTextFromSegments(static_cast<uint8_t>(segs.size()), dcs, udhi, segs.data(), lens.data(),
                           sizeof(text), text, &hasEms, &textBytes);
    Require(textBytes <= sizeof(text), "text from segments");

    // Pack again; when it fits, its segments unpack to the same text.
    char out[EMS_MAX_SEG_NUM][160];
    char* bufs[EMS_MAX_SEG_NUM];
    uint8_t outLens[EMS_MAX_SEG_NUM];
    for (int i = 0; i < EMS_MAX_SEG_NUM; ++i) bufs[i] = out[i];
    uint8_t count = 0;
    if (EMSPack(&r.m, 0, &count, bufs, outLens) == EMS_OK) {
        Require(count >= 1 && count <= EMS_MAX_SEG_NUM, "segment count");
        Record back(dcs);
        uint8_t* again[EMS_MAX_SEG_NUM];
        for (int i = 0; i < count; ++i) again[i] = reinterpret_cast<uint8_t*>(out[i]);
        Require(EMSUnPack(&back.m, static_cast<uint8_t>(r.m.udhi), count, again, outLens) == EMS_OK,
                "unpack of own segments");
        Check(back.m);
        Require(back.m.textLength == r.m.textLength || dcs == EMS_DCS_UCS2, "text length again");
    }

    // Edits over received content.
    Record copy(EMS_DCS_DEFAULT);
    CopyEMSData(&copy.m, &r.m);
    Check(copy.m);
    GoToEndPosition(&copy.m);
    BackwardCurrentPosition(&copy.m, static_cast<uint16_t>(data[0] >> 3));
    AddString(&copy.m, "\0x\0y", 2, nullptr);
    Check(copy.m);
    CancelCurrentPosition(&copy.m, static_cast<uint16_t>(data[1] & 15));
    Check(copy.m);
    EMSSetDCS(&copy.m, EMS_DCS_UCS2);
    Check(copy.m);
    return 0;
}
