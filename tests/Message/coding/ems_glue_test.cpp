// SMSMessage with EMS content: the packed segments go into PDUs one at a time and come back
// into a record of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SMSMessage.h"
#include "coding_hex.h"
#include "ems_api.h"

namespace {

// The pool outlives a single test, so finding it already set up is as good as setting it up. The
// caller owns the record until SetEmsData hands it to a message.
EMSMessageData* NewRecord(uint8_t dcs) {
    int rc = EMSInitPool();
    EXPECT_TRUE(rc == EMS_OK || rc == EMS_ALREADY_INIT) << rc;
    auto* rec = new EMSMessageData{};
    EXPECT_EQ(EMSInitMessageData(rec, dcs), EMS_OK);
    return rec;
}

// Gives the two-byte form that AddString takes, high byte first: "hi" becomes 00 68 00 69. It
// holds for ASCII only, as the high byte is fixed at zero.
std::string Ucs2Of(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

// Each entry of lens goes in as the room in its buffer and comes back as the bytes used. The
// segments are copied out with that length because they may contain zero bytes and store ends with
// this call.
std::vector<std::string> PackSegments(EMSMessageData* rec) {
    char store[EMS_MAX_SEG_NUM][160];
    char* bufs[EMS_MAX_SEG_NUM];
    uint8_t lens[EMS_MAX_SEG_NUM];
    for (int i = 0; i < EMS_MAX_SEG_NUM; ++i) {
        bufs[i] = store[i];
        lens[i] = 160;
    }
    uint8_t count = 0;
    EXPECT_EQ(EMSPack(rec, 1, &count, bufs, lens), EMS_OK);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(store[i], lens[i]);
    return out;
}

TEST(EmsGlue, RecordIsOwnedAndGivesItsScheme) {
    SMSMessage m;
    EMSMessageData* rec = NewRecord(EMS_DCS_UCS2);
    m.SetEmsData(rec);
    EXPECT_EQ(m.m_DataCodingScheme, 8);
    EMSMessageData* got = nullptr;
    m.GetEmsData(&got);
    // The message hands out its own record, not a copy, so the caller must not free it.
    EXPECT_EQ(got, rec);
    EXPECT_FALSE(m.HasEmsObjects());
    // The destructor gives the slot back and frees the record (the leak checker watches).
}

TEST(EmsGlue, PackedSegmentsTravelThroughPdusAndUnpack) {
    for (uint8_t dcs : {EMS_DCS_DEFAULT, EMS_DCS_UCS2}) {
        // Sized so that both schemes need three parts: 150 characters are 300 octets of UCS-2,
        // over 2 x 140, and 400 characters are 400 septets, over 2 x 160.
        const std::string text(dcs == EMS_DCS_UCS2 ? 150 : 400, 'q');
        SMSMessage out;
        out.m_DestAddr.SetNumber("+491701234", 0);
        EMSMessageData* rec = NewRecord(dcs);
        const std::string ucs2 = Ucs2Of(text);
        // The length counts characters, half the number of bytes in ucs2.
        ASSERT_EQ(AddString(rec, ucs2.data(), static_cast<uint16_t>(text.size()), nullptr), EMS_OK);
        // From here on out owns rec; the raw pointer stays good until out ends with this pass of
        // the loop.
        out.SetEmsData(rec);
        const std::vector<std::string> segs = PackSegments(rec);
        ASSERT_EQ(segs.size(), 3u) << int(dcs);
        ASSERT_TRUE(rec->udhi);

        std::vector<std::string> received;
        for (size_t i = 0; i < segs.size(); ++i) {
            // The list is replaced, not extended, so each PDU carries a single segment.
            out.m_TPUD_list = {segs[i]};
            std::string hex;
            ASSERT_TRUE(out.EncodeSubmitPdu(hex)) << int(dcs) << " segment " << i;
            SMSMessage in;
            ASSERT_TRUE(in.DecodePdu(hex));
            uint8_t key[4];
            ASSERT_TRUE(in.GetConcatInfo(key));
            // key[2] is the number of parts, key[3] the place of this part counted from 1.
            EXPECT_EQ(key[2], 3);
            EXPECT_EQ(key[3], i + 1);
            ASSERT_EQ(in.m_TPUD_list.size(), 1u);
            EXPECT_EQ(in.m_TPUD_list.front(), segs[i]) << "the part comes back as it was packed";
            received.push_back(in.m_TPUD_list.front());
        }

        EMSMessageData* back = NewRecord(dcs);
        // These pointers lead into the strings of received, so that vector must stay unchanged
        // until EMSUnPack returns.
        std::vector<uint8_t*> ptrs;
        std::vector<uint8_t> lens;
        for (auto& s : received) {
            ptrs.push_back(reinterpret_cast<uint8_t*>(s.data()));
            lens.push_back(static_cast<uint8_t>(s.size()));
        }
        ASSERT_EQ(EMSUnPack(back, 1, static_cast<uint8_t>(ptrs.size()), ptrs.data(), lens.data()),
                  EMS_OK);
        // textBuffer holds two bytes a character for the seven-bit scheme too, and textLength
        // counts bytes, so both schemes compare with the same ucs2.
        EXPECT_EQ(std::string(back->textBuffer, back->textLength), ucs2);
        // Takes over back only to have it freed at the end of the pass.
        SMSMessage holder;
        holder.SetEmsData(back);
    }
}

TEST(EmsGlue, PartWithoutHeaderWhenTheRecordHasNone) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    EMSMessageData* rec = NewRecord(EMS_DCS_DEFAULT);
    m.SetEmsData(rec);
    m.userdataheader = Bytes("0003 2A0201");  // replaced: the part has no header
    m.m_TPUD_list = {"hello"};
    // The counter is global; at 0 the reference octet of the expected PDU is known.
    g_smsMessageRef = 0;
    std::string hex;
    ASSERT_TRUE(m.EncodeSubmitPdu(hex));
    // The first octet after the empty service centre is 0x15: submit, duplicates rejected,
    // relative validity. The header bit 0x40 is absent, and the length 05 counts only the septets
    // of "hello".
    EXPECT_EQ(hex, NoSpaces("00 15 00 0381 21F3 00 00 A7 05 E8329BFD06"));
    EXPECT_TRUE(m.userdataheader.empty());
}

// A character of the extension table takes two septets in the PDU (escape and code), so a
// segment full of characters still has to fit 160 septets once they are escaped.
TEST(EmsGlue, EscapedCharactersStillFitTheirSegments) {
    struct Case {
        // Each case needs more than 160 septets: 159 + 2 x 1 = 161, 150 + 2 x 10 = 170, 2 x 160 =
        // 320 and 300 + 2 x 20 = 340.
        size_t plain, escaped;
    } cases[] = {{159, 1}, {150, 10}, {0, 160}, {300, 20}};
    for (const Case& c : cases) {
        std::string text(c.plain, 'a');
        // Steps of seven spread the brackets over the text, so that some may fall near the end of
        // a part. The + 1 allows the end as a position and keeps the divisor above zero while the
        // text is still empty.
        for (size_t i = 0; i < c.escaped; ++i) text.insert(i * 7 % (text.size() + 1), 1, '[');
        SMSMessage out;
        out.m_DestAddr.SetNumber("123", 0);
        EMSMessageData* rec = NewRecord(EMS_DCS_DEFAULT);
        const std::string ucs2 = Ucs2Of(text);
        ASSERT_EQ(AddString(rec, ucs2.data(), static_cast<uint16_t>(text.size()), nullptr), EMS_OK);
        out.SetEmsData(rec);
        const std::vector<std::string> segs = PackSegments(rec);
        std::string joined;
        for (size_t i = 0; i < segs.size(); ++i) {
            out.m_TPUD_list = {segs[i]};
            std::string hex;
            ASSERT_TRUE(out.EncodeSubmitPdu(hex)) << c.plain << "+" << c.escaped << " part " << i;
            SMSMessage in;
            ASSERT_TRUE(in.DecodePdu(hex));
            joined += in.message_text;
        }
        // The number of parts is left open; equal text shows that no character was lost and no
        // escape was parted from its code.
        EXPECT_EQ(joined, text);
    }
}

}  // namespace

// The Greek capitals belong to the default seven-bit table, the euro sign and the brackets to its
// extension table, so both tables are used on every leg of the trip.
TEST(EmsGlue, SevenBitTextKeepsGreekCapitalsAndTheEuroSign) {
    // Decoded from a PDU, unpacked into a record, packed and sent again.
    const std::wstring text = L"\x394\x3A3 5\x20AC [\x3A9]";
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    m.SetWText(text, false);
    // Has to hold first: in UCS-2 the text would survive without the seven-bit tables being used
    // at all.
    ASSERT_EQ(m.GetAlphabet(), 0);
    std::string hex;
    ASSERT_TRUE(m.EncodeDeliverPdu(hex));
    SMSMessage in;
    ASSERT_TRUE(in.DecodePdu(hex));
    ASSERT_TRUE(in.UnpackEms());
    EMSMessageData* rec = nullptr;
    // The record still belongs to in, which must therefore outlive the packing below.
    in.GetEmsData(&rec);
    ASSERT_NE(rec, nullptr);
    std::wstring shown;
    // Read as unsigned: the low byte 0xAC of the euro sign would otherwise be sign-extended and
    // overwrite the high byte 0x20.
    const auto* t = reinterpret_cast<const uint8_t*>(rec->textBuffer);
    for (int i = 0; i + 1 < rec->textLength; i += 2) shown += static_cast<wchar_t>(t[i] << 8 | t[i + 1]);
    EXPECT_EQ(shown, text);

    const auto segments = PackSegments(rec);
    ASSERT_EQ(segments.size(), 1u);
    SMSMessage out;
    out.m_DestAddr.SetNumber("123", 0);
    out.m_TPUD_list.push_back(segments.front());
    std::string again;
    ASSERT_TRUE(out.EncodeDeliverPdu(again));
    SMSMessage back;
    ASSERT_TRUE(back.DecodePdu(again));
    EXPECT_EQ(back.GetWText(), text);
}
