/*
 * Checks SMSMessage by turning filled-in messages into hex PDUs, decoding hex PDUs back into
 * fields, and comparing both with literal octet strings. Encode tests set a destination, a coding
 * scheme and a text, then run the encoder, often through Submit or Deliver; decode tests feed
 * literal hex or the encoder's own output to DecodePdu and read the fields it filled. Submitted
 * messages draw their reference from the global g_smsMessageRef, so a test that compares that
 * octet sets the counter first. Later groups cover the concatenation header that ties the parts of
 * a long text together, and the defaults, status values and accessors of the record itself.
 */
#include "SMSMessage.h"

#include <gtest/gtest.h>

#include "TextConv.h"
#include "coding_hex.h"

namespace {

// The year has two digits and the zone is in minutes. The last argument goes straight into
// negativeTimezone, which is true for UTC and zones east of it and false for zones to the west.
// Stamp(9, 12, 31, 23, 59, 58, 60, true) travels as 90211332958540: the digits of each pair are
// swapped, and 60 minutes become 4 quarter hours, 04, swapped to 40.
GSMTimeStamp Stamp(int y, int mo, int d, int h, int mi, int s, int zone, bool eastOrUtc) {
    GSMTimeStamp ts;
    ts.Year = static_cast<uint16_t>(y);
    ts.Month = static_cast<uint8_t>(mo);
    ts.Day = static_cast<uint8_t>(d);
    ts.Hour = static_cast<uint8_t>(h);
    ts.Minute = static_cast<uint8_t>(mi);
    ts.Second = static_cast<uint8_t>(s);
    ts.Timezone = static_cast<uint16_t>(zone);
    ts.negativeTimezone = eastOrUtc;
    return ts;
}

// Resets the global reference counter first, so the third octet of the result is 00 whichever test
// ran before. A refused message marks the test as failed but does not end it; the caller still
// compares the string that came back.
std::string Submit(SMSMessage& m) {
    g_smsMessageRef = 0;
    std::string out;
    EXPECT_TRUE(m.EncodeSubmitPdu(out));
    return out;
}

// No counter is reset here because an SMS-DELIVER carries no message reference. The message is
// taken by non-const reference since encoding also updates its fields, such as the type indicator.
std::string Deliver(SMSMessage& m) {
    std::string out;
    EXPECT_TRUE(m.EncodeDeliverPdu(out));
    return out;
}

// --- SMS-SUBMIT encoding ------------------------------------------------------------------

TEST(SubmitEncode, DefaultMessage) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    // In order: no service centre, first octet, reference, three digits of type 81, protocol,
    // coding scheme, validity and an empty text. The first octet 0x15 is type 1 plus
    // reject-duplicates (0x04) plus relative validity (0x10), and A7 is the default period 167.
    EXPECT_EQ(Submit(m), NoSpaces("00 15 00 0381 21F3 00 00 A7 00"));
    EXPECT_EQ(m.m_Msg_Type_Indicator, 1);
}

TEST(SubmitEncode, SevenBitToAnInternationalNumber) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("+4915212345678", 0);
    m.m_RejectDuplicates = false;
    m.m_ValidRelativePeriod = 0xAA;
    m.message_text = "hellohello";
    // Without reject-duplicates the first octet drops from 0x15 to 0x11. The 13 digits fill seven
    // octets, the odd last one padded with F. Ten septets take 70 bits and so nine octets, yet the
    // length octet 0A counts septets.
    EXPECT_EQ(Submit(m), NoSpaces("00 11 00 0D91 945112325476F8 00 00 AA 0A E8329BFD4697D9EC37"));
}

TEST(SubmitEncode, ServiceCentreIsNeverSent) {
    SMSMessage m;
    m.m_SCAddress.SetNumber("+491710760000", 0);
    m.m_DestAddr.SetNumber("123", 0);
    // The leading 00 is an empty service centre field. Encoding empties the address in the message
    // too, so a caller that needs it later must keep a copy.
    EXPECT_EQ(Submit(m).substr(0, 4), "0015");
    EXPECT_TRUE(m.m_SCAddress.num_str.empty());
}

// The format occupies bits 0x18 of the first octet: 0x05 has no period, 0x15 a relative one and
// 0x1D an absolute one. The encoder stores the format it really used back in the message, which is
// how 1 becomes 0.
TEST(SubmitEncode, EveryValidityPeriodFormat) {
    struct Case {
        int vpf;
        int wantVpf;
        const char* hex;
    };
    const Case cases[] = {
        {0, 0, "00 05 00 0381 21F3 00 00 05 E8329BFD06"},
        {1, 0, "00 05 00 0381 21F3 00 00 05 E8329BFD06"},  // enhanced is not sent
        {2, 2, "00 15 00 0381 21F3 00 00 8F 05 E8329BFD06"},
        {3, 3, "00 1D 00 0381 21F3 00 00 90211332958540 05 E8329BFD06"},
    };
    for (const auto& c : cases) {
        SMSMessage m;
        m.m_DestAddr.SetNumber("123", 0);
        m.message_text = "hello";
        m.m_ValidPeriodFormat = c.vpf;
        // Both period fields are filled in every case, so the format alone decides which of them,
        // if either, reaches the PDU. Relative values up to 143 count steps of five minutes: (143
        // + 1) * 5 = 720 minutes.
        m.m_ValidRelativePeriod = 0x8F;  // 12 hours
        m.m_ValidOrScaTimeStamp = Stamp(9, 12, 31, 23, 59, 58, 60, true);
        EXPECT_EQ(Submit(m), NoSpaces(c.hex)) << c.vpf;
        EXPECT_EQ(m.m_ValidPeriodFormat, c.wantVpf);
    }
}

TEST(SubmitEncode, ExtensionCharactersGoAsEscapePairs) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    m.message_text = "a[b";
    // '[' goes out as the escape 1B followed by 3C, so three characters make four septets and the
    // length octet reads 04.
    EXPECT_EQ(Submit(m), NoSpaces("00 15 00 0381 21F3 00 00 A7 04 E10D4F0C"));

    // Escapes count toward the 160 septets.
    SMSMessage full;
    full.m_DestAddr.SetNumber("123", 0);
    // 158 plain characters and two septets for '{' reach exactly 160. The '}' added below brings
    // the count to 162 septets, so the text is refused although it has only 160 characters.
    full.message_text = std::string(158, 'x') + "{";
    std::string out;
    EXPECT_TRUE(full.EncodeSubmitPdu(out));
    full.message_text += "}";
    EXPECT_FALSE(full.EncodeSubmitPdu(out));
}

TEST(SubmitEncode, SevenBitAfterAHeaderGetsItsFillBit) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    m.userdataheader = Bytes("0003 2A0201");
    m.message_text = "hello";
    // The header and its length octet take 6 octets, 48 bits, and the next septet boundary is at
    // bit 49, hence one fill bit before the text. The length counts all of it in septets: 7 for
    // header and fill plus 5 for "hello" gives 0C. The header also adds 0x40 to the first octet.
    EXPECT_EQ(Submit(m), NoSpaces("00 55 00 0381 21F3 00 00 A7 0C 05 0003 2A0201 D06536FB0D"));
    EXPECT_TRUE(m.m_UserDataHeaderIndicator);
}

TEST(SubmitEncode, SixteenBitReferenceWithoutFill) {
    // Seven header octets are exactly eight septets: no fill bit.
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    m.userdataheader = Bytes("0804 1234 0201");
    m.message_text = "test";
    // Eight septets of header and four of text give the length 0C. The text starts on an octet
    // boundary, so F4F29C0E is what "test" packs to without a header as well.
    EXPECT_EQ(Submit(m), NoSpaces("00 55 00 0381 21F3 00 00 A7 0C 06 0804 1234 0201 F4F29C0E"));
}

TEST(SubmitEncode, Ucs2AndEightBit) {
    SMSMessage u;
    u.m_DestAddr.SetNumber("123", 0);
    u.m_DataCodingScheme = 8;
    u.message_wtext = L"Hi\u20AC";
    // For UCS-2 the length octet counts octets, not characters, so three characters give 06.
    EXPECT_EQ(Submit(u), NoSpaces("00 15 00 0381 21F3 00 08 A7 06 0048 0069 20AC"));

    SMSMessage w;  // the narrow text is widened when there is no wide text
    w.m_DestAddr.SetNumber("123", 0);
    w.m_DataCodingScheme = 8;
    w.userdataheader = Bytes("0804 1234 0201");
    w.message_text = "Hi";
    // The length 0B is one octet for the header length, six for the header and four for the two
    // widened characters.
    EXPECT_EQ(Submit(w), NoSpaces("00 55 00 0381 21F3 00 08 A7 0B 06 0804 1234 0201 0048 0069"));

    SMSMessage e;
    e.m_DestAddr.SetNumber("123", 0);
    e.m_DataCodingScheme = 4;
    e.message_text = Bytes("0102FF");
    // Eight-bit data is passed through octet by octet, with no character conversion, so FF
    // survives.
    EXPECT_EQ(Submit(e), NoSpaces("00 15 00 0381 21F3 00 04 A7 03 0102FF"));
}

// The user data holds 160 septets or 140 octets, header included. A five-octet header costs 7
// septets, leaving 160 - 7 = 153 characters, or 6 octets, leaving 134 octets and so 67 UCS-2
// characters. With 135 octets of data the total is 141, one too many.
TEST(SubmitEncode, FullPartsAndWhatNoLongerFits) {
    struct Case {
        int dcs;
        size_t chars;
        bool header;
        bool ok;
        const char* udl;
    };
    const Case cases[] = {
        {0, 160, false, true, "A0"}, {0, 161, false, false, ""}, {0, 153, true, true, "A0"},
        {0, 154, true, false, ""},   {8, 70, false, true, "8C"}, {8, 71, false, false, ""},
        {8, 67, true, true, "8C"},   {8, 68, true, false, ""},   {4, 140, false, true, "8C"},
        {4, 135, true, false, ""},
    };
    for (const auto& c : cases) {
        SMSMessage m;
        m.m_DestAddr.SetNumber("123", 0);
        m.m_DataCodingScheme = c.dcs;
        if (c.dcs == 8)
            m.message_wtext.assign(c.chars, L'x');
        else
            m.message_text.assign(c.chars, 'x');
        if (c.header) m.userdataheader = Bytes("0003 2A0201");
        // A known nonzero value makes it visible whether a refused message moved the counter.
        g_smsMessageRef = 7;
        std::string out;
        EXPECT_EQ(m.EncodeSubmitPdu(out), c.ok) << c.dcs << "/" << c.chars;
        if (c.ok) {
            // The user data length follows ten octets: the empty service centre, first octet,
            // reference, digit count, address type, two octets of digits, protocol, coding scheme
            // and validity. That puts it at hex digit 20; a longer destination would shift it.
            EXPECT_EQ(out.substr(20, 2), c.udl) << c.dcs << "/" << c.chars;
        } else {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(g_smsMessageRef, 7) << "a refused message takes no reference";
        }
    }
}

// The limit is 20 digits and the plus sign does not count: it is expressed by the address type.
// The same message encodes once the number is shortened, so a refusal leaves nothing behind that
// blocks a retry.
TEST(SubmitEncode, DestinationWithTooManyDigitsIsRefused) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("+123456789012345678901", 0);  // 21 digits
    std::string out;
    EXPECT_FALSE(m.EncodeSubmitPdu(out));
    m.m_DestAddr.SetNumber("+12345678901234567890", 0);
    EXPECT_TRUE(m.EncodeSubmitPdu(out));
}

TEST(SubmitEncode, MessageReferencesFollowEachOtherAndWrap) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    std::string a, b, c;
    // Starting at 254 puts the wrap inside three calls: 254, 255, then 0. Each call stores the
    // number it used in the message and advances the counter, so encoding the same object again
    // gives it a new reference.
    g_smsMessageRef = 254;
    m.EncodeSubmitPdu(a);
    EXPECT_EQ(m.m_MessageReference, 254);
    m.EncodeSubmitPdu(b);
    EXPECT_EQ(m.m_MessageReference, 255);
    m.EncodeSubmitPdu(c);
    EXPECT_EQ(m.m_MessageReference, 0);
    EXPECT_EQ(a.substr(4, 2), "FE");
    EXPECT_EQ(b.substr(4, 2), "FF");
    EXPECT_EQ(c.substr(4, 2), "00");
}

TEST(SubmitEncode, StatusReportIsNotRequested) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    m.m_StatusReportReqInd = true;
    m.m_ReplyPath = true;
    // The reply path would add 0x80 and the status report request 0x20, giving 0xB5. The encoder
    // drops both and clears the flags in the message, so the record agrees with what was sent.
    EXPECT_EQ(Submit(m).substr(2, 2), "15");
    EXPECT_FALSE(m.m_StatusReportReqInd);
    EXPECT_FALSE(m.m_ReplyPath);
}

TEST(SubmitEncode, SinglePackedPartCarriesItsOwnHeader) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    m.userdataheader = Bytes("0804 0000 0909");  // replaced by the part's header
    m.m_UserDataHeaderIndicator = true;
    // An entry of the list is a whole user data field with one octet per character: the header
    // length, the header, then text not yet packed. The encoder splits it at the length octet and
    // packs the rest, so the PDU equals that of a separate header and message_text.
    m.m_TPUD_list.push_back(Bytes("05 0003 2A0201") + "hello");
    EXPECT_EQ(Submit(m), NoSpaces("00 55 00 0381 21F3 00 00 A7 0C 05 0003 2A0201 D06536FB0D"));
    EXPECT_EQ(Hex(m.userdataheader), "00032A0201");
}

// --- SMS-DELIVER encoding -----------------------------------------------------------------

TEST(DeliverEncode, AlphanumericSenderWithStatusReportIndication) {
    SMSMessage m;
    m.m_SCAddress.SetNumber("+31624000000", 0);
    m.m_DestAddr.SetNumber("Service", 5);
    m.m_StatusReportReqInd = true;
    m.m_ValidOrScaTimeStamp = Stamp(9, 12, 31, 23, 59, 58, 60, true);
    m.message_text = "hello";
    // The service centre length 07 counts octets, the type included. The sender length counts used
    // half octets instead: seven characters of 7 bits are 49 bits, which need 13 of them, hence
    // 0D. D1 is address type 5 with numbering plan 1, and 0x20 is the status report indication.
    EXPECT_EQ(Deliver(m), NoSpaces("07 91 1326040000F0 20 0DD1 D3B2DC9E1E9701 00 00 "
                                   "90211332958540 05 E8329BFD06"));
    EXPECT_EQ(m.m_Msg_Type_Indicator, 0);
}

TEST(DeliverEncode, ReplyPathAndMoreMessages) {
    SMSMessage m;
    m.m_DestAddr.SetNumber("123", 0);
    m.m_ReplyPath = true;
    m.m_ValidOrScaTimeStamp = Stamp(9, 12, 31, 23, 59, 58, 300, false);
    // 300 minutes are 20 quarter hours. The digits 20 swap to 02, and the sign bit 0x08 of a zone
    // west of UTC makes that 0A.
    EXPECT_EQ(Deliver(m), NoSpaces("00 80 0381 21F3 00 00 9021133295850A 00"));
    m.m_ReplyPath = false;
    m.m_MoreMessagesToSend = true;
    m.userdataheader = Bytes("0003 2A0201");
    // The header adds 0x40, and m_MoreMessagesToSend sets bit 0x04.
    EXPECT_EQ(Deliver(m).substr(0, 4), "0044");
}

// --- Decoding -----------------------------------------------------------------------------

TEST(DeliverDecode, NationalSenderWithAnEscapedCharacter) {
    SMSMessage m;
    // The sender length 0A counts digits, so all five octets are used and no F is stripped. A1
    // splits into type 2 and plan 1; a number of type 2 gets no plus sign, unlike the service
    // centre with type 1.
    ASSERT_TRUE(m.DecodePdu(
        NoSpaces("07 91 9471016700F0 04 0AA1 3010325476 00 00 90211332958540 04 E10D4F0C")));
    EXPECT_EQ(m.m_SCAddress, (GSMAddress{1, 1, "+49171076000"}));
    EXPECT_EQ(m.m_Msg_Type_Indicator, 0);
    EXPECT_TRUE(m.m_MoreMessagesToSend);
    EXPECT_FALSE(m.m_StatusReportReqInd);
    EXPECT_FALSE(m.m_UserDataHeaderIndicator);
    EXPECT_FALSE(m.m_ReplyPath);
    EXPECT_EQ(m.m_DestAddr, (GSMAddress{2, 1, "0301234567"}));
    EXPECT_EQ(m.m_DataCodingScheme, 0);
    EXPECT_EQ(m.m_SMSTimeStamp, Stamp(9, 12, 31, 23, 59, 58, 60, true));
    // The service centre's time stamp is stored in both fields, so code reading either one sees
    // the same time after a DELIVER.
    EXPECT_EQ(m.m_ValidOrScaTimeStamp, m.m_SMSTimeStamp);
    EXPECT_EQ(m.message_text, "a[b");
    ASSERT_EQ(m.m_TPUD_list.size(), 1u);
    // For 7-bit text the list holds unpacked characters with the escape pair already resolved, not
    // the packed octets.
    EXPECT_EQ(m.m_TPUD_list.front(), "a[b");
}

TEST(DeliverDecode, Ucs2) {
    SMSMessage m;
    ASSERT_TRUE(m.DecodePdu(NoSpaces("00 24 0B91 4421436587F9 00 08 9021133295850A 04 00480069")));
    EXPECT_EQ(m.m_DestAddr, (GSMAddress{1, 1, "+44123456789"}));
    EXPECT_TRUE(m.m_StatusReportReqInd);
    EXPECT_EQ(m.m_DataCodingScheme, 8);
    EXPECT_EQ(m.message_wtext, L"Hi");
    EXPECT_TRUE(m.message_text.empty());
    EXPECT_FALSE(m.m_ValidOrScaTimeStamp.negativeTimezone);
    EXPECT_EQ(m.m_ValidOrScaTimeStamp.Timezone, 300);
    ASSERT_EQ(m.m_TPUD_list.size(), 1u);
    // For UCS-2 the list keeps the raw big-endian octets, while the converted characters go to
    // message_wtext only.
    EXPECT_EQ(Hex(m.m_TPUD_list.front()), "00480069");
}

TEST(DeliverDecode, EightBitAndUcs2WithHeaders) {
    SMSMessage e;
    ASSERT_TRUE(e.DecodePdu(NoSpaces(
        "00 40 0381 21F3 00 F6 90211332958540 09 05 0003 7F0302 41 00 42")));  // class 2 data
    EXPECT_EQ(e.m_DataCodingScheme, 0xF6) << "the coding scheme is kept whole";
    EXPECT_EQ(e.GetAlphabet(), 4);
    EXPECT_EQ(e.GetMessageClass(), 2);
    EXPECT_EQ(Hex(e.userdataheader), "00037F0302");
    // message_text stops at the zero, but the list entry below still holds all nine octets, header
    // length included. Binary content has to be read from the list.
    EXPECT_EQ(e.message_text, "A") << "8-bit text ends at the first 0 octet";
    ASSERT_EQ(e.m_TPUD_list.size(), 1u);
    EXPECT_EQ(Hex(e.m_TPUD_list.front()), "0500037F0302410042");

    SMSMessage u;
    ASSERT_TRUE(u.DecodePdu(
        NoSpaces("00 40 0381 21F3 00 08 90211332958540 0B 06 0804 BEEF 0202 D83D DE00")));
    EXPECT_EQ(Hex(u.userdataheader), "0804BEEF0202");
    // The surrogate pair is joined into one character: 0x3D shifted left by 10 is 0xF400, plus
    // 0x200 and 0x10000 gives 0x1F600. The expected value needs a wchar_t wider than 16 bits.
    EXPECT_EQ(u.message_wtext, std::wstring(1, static_cast<wchar_t>(0x1F600)));
}

TEST(DeliverDecode, SevenBitAfterHeaderAndConcatenationKey) {
    SMSMessage m;
    ASSERT_TRUE(m.DecodePdu(
        NoSpaces("07 91 1326040000F0 44 0DD0 D3B2DC9E1E9701 00 00 90211332958540 0C 05 0003 2A0201 "
                 "D06536FB0D")));
    // The type octet D0 carries plan 0, and the decoder keeps that rather than the plan 1 that
    // SetNumber assigns to a name.
    EXPECT_EQ(m.m_DestAddr, (GSMAddress{5, 0, "Service"}));
    EXPECT_TRUE(m.m_UserDataHeaderIndicator);
    EXPECT_EQ(m.message_text, "hello");
    EXPECT_EQ(Hex(m.userdataheader), "00032A0201");
    ASSERT_EQ(m.m_TPUD_list.size(), 1u);
    EXPECT_EQ(m.m_TPUD_list.front(), Bytes("05 0003 2A0201") + "hello");
    uint8_t key[4];
    m.msgstatus = SMSMessage::kStatusUnread;
    ASSERT_TRUE(m.GetConcatInfo(key));
    // An 8-bit reference fills the first key octet and leaves the second 0; the total and the
    // sequence number follow.
    EXPECT_EQ(Hex(std::string(key, key + 4)), "2A000201");
}

TEST(SubmitDecode, StatusReportRequestAndEveryValidityFormat) {
    struct Case {
        const char* hex;
        int vpf;
        int relative;
    };
    // The first octets 21, 29, 31 and 39 differ only in the format bits 0x18. The enhanced form
    // takes seven octets that have to be skipped, or the text length would be read from inside
    // them. Only the relative form changes m_ValidRelativePeriod; the others show the default 167.
    const Case cases[] = {
        {"00 21 7F 0391 94F1 00 00 05 E8329BFD06", 0, 167},
        {"00 29 7F 0391 94F1 00 00 01020304050607 05 E8329BFD06", 1, 167},
        {"00 31 7F 0391 94F1 00 00 AA 05 E8329BFD06", 2, 0xAA},
        {"00 39 7F 0391 94F1 00 00 90211332958540 05 E8329BFD06", 3, 167},
    };
    for (const auto& c : cases) {
        SMSMessage m;
        ASSERT_TRUE(m.DecodePdu(NoSpaces(c.hex))) << c.hex;
        EXPECT_EQ(m.m_Msg_Type_Indicator, 1);
        // The default is true, so this shows that the flag comes from the PDU, where bit 0x04 is
        // clear.
        EXPECT_FALSE(m.m_RejectDuplicates);
        EXPECT_TRUE(m.m_StatusReportReqInd);
        EXPECT_EQ(m.m_MessageReference, 0x7F);
        EXPECT_EQ(m.m_DestAddr, (GSMAddress{1, 1, "+491"}));
        EXPECT_EQ(m.m_ValidPeriodFormat, c.vpf);
        EXPECT_EQ(m.m_ValidRelativePeriod, c.relative);
        EXPECT_EQ(m.message_text, "hello") << c.hex;
        if (c.vpf == 3) {
            EXPECT_EQ(m.m_ValidOrScaTimeStamp, Stamp(9, 12, 31, 23, 59, 58, 60, true));
        }
    }
}

TEST(Decode, RoundTripsOfBothDirections) {
    SMSMessage a;
    a.m_DestAddr.SetNumber("+491234", 0);
    a.m_DataCodingScheme = 8;
    a.message_wtext = L"\u4F60\u597D";
    a.m_ValidPeriodFormat = 3;
    a.m_ValidOrScaTimeStamp = Stamp(24, 2, 29, 12, 0, 1, 0, true);
    a.userdataheader = Bytes("0804 0102 0201");
    std::string hex = Submit(a);
    SMSMessage b;
    ASSERT_TRUE(b.DecodePdu(hex));
    EXPECT_EQ(b.m_DestAddr, a.m_DestAddr);
    EXPECT_EQ(b.message_wtext, a.message_wtext);
    EXPECT_EQ(b.userdataheader, a.userdataheader);
    EXPECT_EQ(b.m_ValidOrScaTimeStamp, a.m_ValidOrScaTimeStamp);
    uint8_t key[4];
    ASSERT_TRUE(b.GetConcatInfo(key));
    EXPECT_EQ(Hex(std::string(key, key + 4)), "01020201");

    SMSMessage d;
    d.m_SCAddress.SetNumber("+4917", 0);
    d.m_DestAddr.SetNumber("Info 24", 5);
    // 79 quarter hours is the largest zone the field can express, because the tens digit shares
    // its half octet with the sign bit and cannot exceed 7.
    d.m_ValidOrScaTimeStamp = Stamp(99, 1, 1, 0, 0, 0, 15 * 79, false);
    // '@' is septet 0 in the 7-bit alphabet, so a zero value must survive here as a character,
    // unlike in 8-bit text.
    d.message_text = "caf\xE9 @ 10$";
    std::string dh = Deliver(d);
    SMSMessage e;
    ASSERT_TRUE(e.DecodePdu(dh));
    EXPECT_EQ(e.m_SCAddress, d.m_SCAddress);
    // The space in a name is dropped when the address is set, so only "Info24" was ever encoded.
    EXPECT_EQ(e.m_DestAddr.num_str, "Info24");
    EXPECT_EQ(e.message_text, d.message_text);
    EXPECT_EQ(e.m_SMSTimeStamp, d.m_ValidOrScaTimeStamp);
}

TEST(Decode, SevenBitTextsKeepTheWholeAlphabet) {
    struct Case {
        const wchar_t* text;
        int alphabet;        // what SetWText chooses
        const char* narrow;  // the Latin-1 form; '_' where Latin-1 has no such character
    } cases[] = {
        {L"\x394\x3A6\x393\x39B\x3A9\x3A0\x3A8\x3A3\x398\x39E", 0, "__________"},
        {L"5\x20AC [x]", 0, "5_ [x]"},
        {L"page\fbreak", 0, "page\fbreak"},
        {L"caf\xE9", 0, "caf\xE9"},
        {L"\x4F60 \x394", 8, ""},  // the alphabet cannot hold it: UCS-2, nothing lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        SMSMessage m;
        m.m_DestAddr.SetNumber("123", 0);
        m.SetWText(c.text, false);
        EXPECT_EQ(m.GetAlphabet(), c.alphabet);
        // For a 7-bit text the narrow form keeps one character for each wide one, with '_' as a
        // substitute. Text that needs UCS-2 has no narrow form and gives an empty string.
        EXPECT_EQ(m.GetText(), c.narrow);
        std::string hex;
        ASSERT_TRUE(m.EncodeDeliverPdu(hex));
        SMSMessage d;
        ASSERT_TRUE(d.DecodePdu(hex));
        // The wide form must come back without loss even where the narrow one shows '_', so a
        // reader that wants the real text uses GetWText.
        EXPECT_EQ(d.GetWText(), c.text);
        EXPECT_EQ(d.GetText(), c.narrow);
    }
    // A wide text the alphabet cannot hold, forced into 7-bit, is refused instead of sent empty.
    SMSMessage bad;
    bad.m_DestAddr.SetNumber("123", 0);
    bad.message_wtext = L"\x4F60";
    std::string out;
    EXPECT_FALSE(bad.EncodeSubmitPdu(out));
    EXPECT_TRUE(out.empty());
}

TEST(Decode, AlphanumericSenderWithGreekCapitals) {
    // Delta, sigma and "Bank": 6 septets.
    SMSMessage d;
    d.m_DestAddr.AddrType = 5;
    // In a stored name a septet that Latin-1 cannot show is held as 0x80 plus its code: Delta is
    // 0x10 and becomes 0x90, Sigma 0x18 becomes 0x98. The literal is split because "Ba" would
    // otherwise be read as further hex digits of the escape.
    d.m_DestAddr.num_str = "\x90\x98" "Bank";
    std::string hex;
    ASSERT_TRUE(d.EncodeDeliverPdu(hex));
    SMSMessage e;
    ASSERT_TRUE(e.DecodePdu(hex));
    CString shown;
    e.GetAddress(shown);
    EXPECT_EQ(std::wstring(shown.GetString()), L"\x394\x3A3" L"Bank");
}

// The alphabet and class are worked out from the octet on request, never stored in its place. 0x10
// and 0x00 both mean 7-bit, but only the first has bit 0x10 set and so declares class 0; -1 stands
// for no class. Writing back the whole octet is what keeps message waiting and similar schemes
// intact.
TEST(Decode, CodingSchemeIsKeptWholeAndWrittenBack) {
    struct Case {
        uint8_t dcs;
        int alphabet;
        int messageClass;
    } cases[] = {
        {0x10, 0, 0}, {0x11, 0, 1}, {0x16, 4, 2}, {0x1A, 8, 2}, {0x13, 0, 3}, {0x30, 0, 0},
        {0xC8, 0, -1},  // message waiting, discard, voicemail active
        {0xD0, 0, -1}, {0xE0, 8, -1}, {0xF1, 0, 1}, {0xF6, 4, 2}, {0x00, 0, -1}, {0x08, 8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dcs));
        SMSMessage m;
        m.m_DestAddr.SetNumber("123", 0);
        m.m_DataCodingScheme = c.dcs;
        m.message_text = "Hi";
        std::string hex;
        ASSERT_TRUE(m.EncodeDeliverPdu(hex));
        SMSMessage d;
        ASSERT_TRUE(d.DecodePdu(hex));
        EXPECT_EQ(d.m_DataCodingScheme, c.dcs);
        EXPECT_EQ(d.GetAlphabet(), c.alphabet);
        EXPECT_EQ(d.GetMessageClass(), c.messageClass);
        EXPECT_EQ(d.GetWText(), L"Hi");
        std::string again;
        ASSERT_TRUE(d.EncodeDeliverPdu(again));
        EXPECT_EQ(again, hex) << "a decoded message is written back unchanged";
    }
}

TEST(Decode, BadTextIsRefused) {
    // Each entry fails at a different point: digit check, message type, address, user data or
    // header. The one cut in its text announces five septets, which need five octets, and supplies
    // two.
    const char* bad[] = {
        "001500038121F30000A70G",                           // not a hex digit
        "0006 7F 0391 94F1",                                // a status report
        "0003",                                             // reserved type
        "",                                                 // nothing
        "0015000381",                                       // cut inside the address
        "00150003 8121F3 0000A7 05 E832",                   // user data cut short
        "00 40 0381 21F3 00 00 90211332958540 0C 05 0003",  // header cut short
    };
    for (const char* b : bad) {
        SMSMessage m;
        EXPECT_FALSE(m.DecodePdu(NoSpaces(b))) << b;
    }
    SMSMessage spaced;
    // DecodePdu does not skip blanks itself, which is why the other spaced literals go through
    // NoSpaces first.
    EXPECT_FALSE(spaced.DecodePdu("0015 00038121F30000A700"));
    SMSMessage lower;  // a modem answering in lower-case hex loses nothing
    ASSERT_TRUE(lower.DecodePdu("001500038121f30000a700"));
    SMSMessage upper;
    ASSERT_TRUE(upper.DecodePdu("001500038121F30000A700"));
    EXPECT_EQ(lower.m_DestAddr, upper.m_DestAddr);
    SMSMessage odd;  // an odd count makes the last digit the high half of a final octet
    // The trailing F becomes the octet F0 behind a complete message with an empty text, and
    // surplus octets there are ignored.
    EXPECT_TRUE(odd.DecodePdu("001500038121F30000A700F"));
}

TEST(Decode, FailureLeavesNothingOfTheEarlierMessage) {
    SMSMessage m;
    ASSERT_TRUE(m.DecodePdu(
        NoSpaces("07 91 1326040000F0 64 0DD0 D3B2DC9E1E9701 7F 00 90211332958540 0C 05 0003 2A0201 "
                 "D06536FB0D")));
    m.msgstatus = SMSMessage::kStatusRead;
    m.m_index = 12;
    // Type 2 in the low bits is refused. The message decoded before it had a header, flags, a name
    // and a nonzero protocol, so whatever the decoder forgot to reset would show below.
    ASSERT_FALSE(m.DecodePdu("00067F039194F1"));
    EXPECT_TRUE(m.message_text.empty());
    EXPECT_TRUE(m.userdataheader.empty());
    EXPECT_TRUE(m.m_TPUD_list.empty());
    EXPECT_EQ(m.m_SCAddress, GSMAddress());
    EXPECT_EQ(m.m_DestAddr, GSMAddress());
    EXPECT_FALSE(m.m_UserDataHeaderIndicator);
    EXPECT_FALSE(m.m_StatusReportReqInd);
    EXPECT_EQ(m.m_ProtocolID, 0);
    // Filled with 9 so that the zeros below can only come from GetConcatInfo, which clears the key
    // even when it fails.
    uint8_t key[4] = {9, 9, 9, 9};
    EXPECT_FALSE(m.GetConcatInfo(key));
    EXPECT_EQ(Hex(std::string(key, key + 4)), "00000000");
    EXPECT_EQ(m.msgstatus, SMSMessage::kStatusRead) << "storage fields are not the PDU's";
    EXPECT_EQ(m.m_index, 12);

    // A SUBMIT decoded after a DELIVER keeps none of the DELIVER's flags, and back.
    SMSMessage s;
    ASSERT_TRUE(s.DecodePdu(NoSpaces("00 24 0381 21F3 00 00 90211332958540 00")));
    ASSERT_TRUE(s.DecodePdu(NoSpaces("00 01 05 0381 21F3 00 00 00")));
    EXPECT_FALSE(s.m_MoreMessagesToSend);
    EXPECT_FALSE(s.m_StatusReportReqInd);
    EXPECT_EQ(s.m_MessageReference, 5);
}

// --- Concatenation header -----------------------------------------------------------------

TEST(Concat, GetConcatInfo) {
    struct Case {
        const char* header;
        int status;
        bool ok;
        const char* key;
    };
    // The key is the reference in two octets, then total and sequence. An 8-bit reference 2A
    // becomes 2A00, a 16-bit one is copied as it is. Elements are walked by their length octets:
    // an unusable one is passed over and the search goes on, but one that claims more octets than
    // remain ends it.
    const Case cases[] = {
        {"0003 2A0301", 1, true, "2A000301"},  // the read state is no part of the key
        {"0003 2A0301", 2, true, "2A000301"},
        {"0003 2A0304", 1, false, "00000000"},  // sequence above total
        {"0003 2A0000", 1, false, "00000000"},
        {"0804 0102 0201", 1, true, "01020201"},
        {"0A03 000000 0003 070201", 1, true, "07000201"},    // behind a text format element
        {"0003 2A03", 1, false, "00000000"},                 // short
        {"0005 2A030100FF", 1, false, "00000000"},           // wrong length for the identifier
        {"0003 2A0304 0804 01020201", 1, true, "01020201"},  // the first usable element
        {"0409 2A0301", 1, false, "00000000"},               // element runs past the header
    };
    for (const auto& c : cases) {
        SMSMessage m;
        m.msgstatus = c.status;
        m.userdataheader = Bytes(c.header);
        // The filler EE shows that a refusal overwrites the whole key with zeros.
        uint8_t key[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(m.GetConcatInfo(key), c.ok) << c.header;
        EXPECT_EQ(Hex(std::string(key, key + 4)), c.key) << c.header;
    }
}

// The new element takes the place of the first concatenation element, later ones are removed, and
// other elements keep their order. The header is held without its leading length octet, so
// replacing a six-octet element by a five-octet one needs no count corrected here.
TEST(Concat, SetConcatHeaderReplacesOnlyTheConcatenationElement) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "0003 550301"},
        {"0003 2A0201", "0003 550301"},
        {"0804 01020201", "0003 550301"},
        {"0A03 000500 0003 2A0201", "0A03 000500 0003 550301"},
        {"0003 2A0201 0A03 000500", "0003 550301 0A03 000500"},
        {"0A03 000500", "0003 550301 0A03 000500"},      // none yet: it goes first
        {"0003 2A0201 0804 01020201", "0003 550301"},    // one element only, not two
        {"0003 2A0201 0A05 00", "0003 550301 0A05 00"},  // a broken tail is kept as it was
    };
    const auto elem = Octets("0003 550301");
    for (const auto& c : cases) {
        SMSMessage m;
        m.userdataheader = Bytes(c.before);
        m.SetConcatHeader(elem.data(), static_cast<unsigned>(elem.size()));
        EXPECT_EQ(Hex(m.userdataheader), NoSpaces(c.after)) << c.before;
    }
}

TEST(Concat, SetsWithEightAndSixteenBitReferencesComeBackInOrder) {
    struct Case {
        int dcs;
        std::string element;  // without total and sequence
        std::string key01;    // the first two key octets of a received part
        // With a 16-bit reference the header and its length take 7 octets: 160 - 8 = 152 septets,
        // 140 - 7 = 133 octets, and 133 / 2 leaves 66 whole UCS-2 characters with one octet
        // unused.
        size_t full;          // characters of a full part
    };
    const Case cases[] = {
        {0, Bytes("0003 A7"), Bytes("A700"), 153},   {8, Bytes("0003 A7"), Bytes("A700"), 67},
        {0, Bytes("0804 F00D"), Bytes("F00D"), 152}, {8, Bytes("0804 F00D"), Bytes("F00D"), 66},
        {4, Bytes("0804 F00D"), Bytes("F00D"), 133},
    };
    for (const auto& c : cases) {
        const std::string texts[3] = {std::string(c.full, 'a'), std::string(c.full, 'b'), "tail"};
        std::string joined;
        for (int s = 1; s <= 3; ++s) {
            SMSMessage part;
            part.m_DestAddr.SetNumber("+4915212345678", 0);
            part.m_DataCodingScheme = c.dcs;
            const std::string& text = texts[s - 1];
            if (c.dcs == 8)
                part.message_wtext.assign(text.begin(), text.end());
            else
                part.message_text = text;
            // Total and sequence come last in both element forms, so the same two octets complete
            // either one.
            std::string elem = c.element + static_cast<char>(3) + static_cast<char>(s);
            part.SetConcatHeader(reinterpret_cast<const uint8_t*>(elem.data()),
                                 static_cast<unsigned>(elem.size()));
            std::string hex;
            ASSERT_TRUE(part.EncodeSubmitPdu(hex)) << c.dcs << " part " << s;

            SMSMessage got;
            ASSERT_TRUE(got.DecodePdu(hex));
            got.msgstatus = SMSMessage::kStatusUnread;
            uint8_t key[4];
            ASSERT_TRUE(got.GetConcatInfo(key));
            EXPECT_EQ(std::string(key, key + 2), c.key01);
            EXPECT_EQ(key[2], 3);
            EXPECT_EQ(key[3], s);
            joined += c.dcs == 8 ? std::string(got.message_wtext.begin(), got.message_wtext.end())
                                 : got.message_text;
        }
        // The first two texts fill their parts completely, so a character lost or doubled at a
        // part boundary would show in the joined text.
        EXPECT_EQ(joined, texts[0] + texts[1] + texts[2]) << c.dcs;

        // One character more no longer fits a part.
        SMSMessage over;
        over.m_DataCodingScheme = c.dcs;
        over.message_text.assign(c.full + 1, 'x');
        std::string elem = c.element + "\x03\x01";
        over.SetConcatHeader(reinterpret_cast<const uint8_t*>(elem.data()),
                             static_cast<unsigned>(elem.size()));
        std::string hex;
        EXPECT_FALSE(over.EncodeSubmitPdu(hex)) << c.dcs;
    }
}

// --- Record and accessors -----------------------------------------------------------------

TEST(Record, Defaults) {
    SMSMessage m;
    EXPECT_EQ(m.msgstatus, 64);
    EXPECT_EQ(m.m_MsgSendStatus, 2);
    EXPECT_EQ(m.m_MsgDeleteOrigin, 7);
    EXPECT_EQ(m.m_index, -1);
    EXPECT_EQ(m.m_Msg_Type_Indicator, 1);
    EXPECT_TRUE(m.m_RejectDuplicates);
    EXPECT_EQ(m.m_ValidPeriodFormat, 2);
    EXPECT_EQ(m.m_ValidRelativePeriod, 167);
    EXPECT_EQ(m.m_DestAddr, GSMAddress());
    EXPECT_GE(m.m_SMSTimeStamp.Month, 1) << "stamped now";
    EXPECT_EQ(m.m_pEmsData, nullptr);
}

TEST(Record, StatusMapping) {
    // 32 and 64 share the value 2 with 4, so the mapping cannot be reversed for them: 64 becomes
    // 2, and 2 comes back as 4.
    const std::pair<int, int> toStat[] = {{1, 0},  {2, 1},  {4, 2}, {8, 3},
                                          {16, 4}, {32, 2}, {64, 2}};
    for (auto [status, stat] : toStat) {
        SMSMessage m;
        m.SetStatus(status);
        EXPECT_EQ(m.GetStat(), stat) << status;
    }
    // A value outside 0 to 4 falls back to status 1, as the 9 shows.
    const std::pair<int, int> fromStat[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {9, 1}};
    for (auto [stat, status] : fromStat) {
        SMSMessage m;
        m.SetStatusFromStat(static_cast<uint8_t>(stat));
        EXPECT_EQ(m.GetStatus(), status) << stat;
    }
}

TEST(Record, Texts) {
    SMSMessage m;
    // A text that Latin-1 can hold is kept only in the narrow field, and GetWText widens it on
    // demand.
    m.SetWText(L"Gr\u00FC\u00DF", false);
    EXPECT_EQ(m.message_text, "Gr\xFC\xDF");
    EXPECT_TRUE(m.message_wtext.empty());
    EXPECT_EQ(m.GetWText(), L"Gr\u00FC\u00DF");
    m.SetWText(L"\u4F60", true);
    EXPECT_EQ(m.m_DataCodingScheme, 8);
    EXPECT_TRUE(m.message_text.empty());
    EXPECT_EQ(m.GetWText(), L"\u4F60");
    m.SetText(std::string(2000, 'a'), false);
    EXPECT_EQ(m.GetText().size(), 2000u);
    // With the narrow text gone GetText converts the wide one, and that route stops at 1599
    // characters, while the narrow text above came back whole.
    m.message_text.clear();
    m.message_wtext.assign(2000, L'b');
    EXPECT_EQ(m.GetText().size(), 1599u);
}

TEST(Record, AddressAndServiceCentre) {
    SMSMessage m;
    m.SetAddress(CString("+491701234"));
    EXPECT_EQ(m.m_DestAddr, (GSMAddress{1, 1, "+491701234"}));
    m.SetAddress(CString("0170 1234"));  // a space marks a name
    EXPECT_EQ(m.m_DestAddr, (GSMAddress{5, 1, "01701234"}));
    m.SetAddress(CString("+491701234"));
    CString out;
    m.GetAddress(out);
    EXPECT_EQ(CStringToStdString(out), "+491701234");
    m.m_SCAddress.SetNumber("+491710760000", 0);
    // Twelve digits take six octets, plus one for the type and one for the length. After
    // SetAsDeliver has emptied the address only the length octet remains.
    EXPECT_EQ(m.GetSCAddressLength(), 8);
    m.SetAsDeliver();
    EXPECT_EQ(m.m_Msg_Type_Indicator, 0);
    EXPECT_EQ(m.GetSCAddressLength(), 1);
}

}  // namespace
