// The item record of a message inside an "MFOL" folder record: round trips of every kind of
// message, the header flag as the stored parts need it, a fixed byte image, damaged records.
#include <gtest/gtest.h>

#include "ByteStream.h"
#include "CodePages.h"
#include "ItemHelpers.h"

namespace {

class SmsRecord : public ::testing::Test {
protected:
    // Messages need a pool slot for their content record, so the pool comes before anything a test
    // builds or loads.
    void SetUp() override { EnsureEmsPool(); }
};

// Everything a load must give back.
void ExpectSameMessage(const SMSMessage& a, const SMSMessage& b) {
    // Parameter a is the message that was saved and b the one loaded from its record.
    EXPECT_EQ(a.message_text, b.message_text);
    EXPECT_EQ(a.message_wtext, b.message_wtext);
    EXPECT_EQ(a.userdataheader, b.userdataheader);
    EXPECT_EQ(a.memtype_str, b.memtype_str);
    EXPECT_EQ(a.msgstatus, b.msgstatus);
    EXPECT_EQ(a.m_MsgSendStatus, b.m_MsgSendStatus);
    EXPECT_EQ(a.m_MsgDeleteOrigin, b.m_MsgDeleteOrigin);
    EXPECT_EQ(a.m_index, b.m_index);
    EXPECT_EQ(a.m_SCAddress, b.m_SCAddress);
    EXPECT_EQ(a.m_DestAddr, b.m_DestAddr);
    EXPECT_EQ(a.m_SMSTimeStamp, b.m_SMSTimeStamp);
    EXPECT_EQ(a.m_ValidOrScaTimeStamp, b.m_ValidOrScaTimeStamp);
    EXPECT_EQ(a.m_Msg_Type_Indicator, b.m_Msg_Type_Indicator);
    EXPECT_EQ(a.m_RejectDuplicates, b.m_RejectDuplicates);
    EXPECT_EQ(a.m_ReplyPath, b.m_ReplyPath);
    EXPECT_EQ(a.m_StatusReportReqInd, b.m_StatusReportReqInd);
    EXPECT_EQ(a.m_MessageReference, b.m_MessageReference);
    EXPECT_EQ(a.m_ProtocolID, b.m_ProtocolID);
    EXPECT_EQ(a.m_ValidPeriodFormat, b.m_ValidPeriodFormat);
    EXPECT_EQ(a.m_DataCodingScheme, b.m_DataCodingScheme);
    EXPECT_EQ(a.m_ValidRelativePeriod, b.m_ValidRelativePeriod);
    EXPECT_EQ(a.m_MoreMessagesToSend, b.m_MoreMessagesToSend);
    // A failed ASSERT returns from this helper alone; the calling test goes on. It stands before
    // EmsText(b) so that the text is not read without a record.
    ASSERT_NE(b.m_pEmsData, nullptr);
    EXPECT_EQ(EmsText(a), EmsText(b));
    EXPECT_TRUE(b.m_TPUD_list.empty());
}

// The coding decides which text counts: wtext for dcs 8, text for the other values. The header is
// used only when parts is 0, since concatenated parts get their own.
struct RecordCase {
    const char* name;
    int dcs;
    std::string text;    // 7-bit and 8-bit parts
    std::wstring wtext;  // UCS-2 parts
    int parts;           // received in this many concatenated parts; 0: one plain message
    std::string header;  // extra header of a single message
};

std::vector<SMSMessage*> Parts(const RecordCase& c) {
    std::vector<SMSMessage*> out;
    if (c.parts == 0) {
        out.push_back(ReceivedPart("+4915550100", c.dcs, c.text, c.wtext, c.header, 3));
        return out;
    }
    const size_t n = c.dcs == 8 ? c.wtext.size() : c.text.size();
    // Rounded up, so the last part takes what remains: 400 characters in 3 parts give (400 + 2) /
    // 3 = 134, that is 134, 134 and 132. Rounding down to 133 would lose the last character.
    const size_t per = (n + c.parts - 1) / c.parts;
    for (int s = 0; s < c.parts; ++s) {
        const std::string t = c.dcs == 8 ? "" : c.text.substr(s * per, per);
        const std::wstring w = c.dcs == 8 ? c.wtext.substr(s * per, per) : L"";
        // Sequence numbers start at 1 and storage indexes at 10. All parts share reference 0x42,
        // which lets the merge join them.
        out.push_back(
            ReceivedPart("+4915550100", c.dcs, t, w, Concat8(0x42, c.parts, s + 1), 10 + s));
    }
    return out;
}

TEST_F(SmsRecord, EveryCodingWithAndWithoutHeaderSurvivesTheFolderRecord) {
    const std::string port = "\x05\x04\x0B\x84\x23\xF0";
    const RecordCase cases[] = {
        {"7-bit plain", 0, "Hello, world {x}", L"", 0, ""},
        {"7-bit with port header", 0, "ping", L"", 0, port},
        {"7-bit in three parts", 0, Latin(400), L"", 3, ""},
        {"UCS-2 plain", 8, "", Cyrillic(70), 0, ""},
        {"UCS-2 in two parts", 8, "", Cyrillic(120), 2, ""},
        {"8-bit data", 4, "\x01\x02\x7f data", L"", 0, ""},
        {"empty 7-bit", 0, "", L"", 0, ""},
        // Part text: the Greek capitals and the euro sign in the C1 positions.
        {"7-bit Greek and euro in two parts", 0, "\x90\x98 " + Latin(200) + " 5\x80", L"", 2, ""},
        {"7-bit of class 1", 0x11, "flash", L"", 0, ""},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedFolder<SMSMessage> saved;
        for (SMSMessage* p : Parts(c)) saved.folder.AddItem(p);
        // Run for single messages as well, so each case reaches the save as exactly one merged
        // item.
        ASSERT_TRUE(saved.folder.MergeConcatenated());
        ASSERT_EQ(saved.folder.GetItemCount(), 1);
        SMSMessage& before = *saved.folder.item_list.front();
        // Set by hand to values that must come back from the record, where a load that skipped the
        // fields would leave its defaults.
        before.m_MsgSendStatus = 0;
        before.m_MsgDeleteOrigin = 3;
        // The expected text comes from the case and not from the merged message, so an error in
        // merging cannot hide. 8-bit octets widen one for one, and those used here are at most
        // 0x7F. 7-bit text goes through PartTextToCString, because its C1 positions stand for
        // Greek capitals and the euro sign.
        const std::wstring whole =
            c.dcs == 8 ? c.wtext
            : c.dcs == 4 ? std::wstring(c.text.begin(), c.text.end())
                         : std::wstring(PartTextToCString(c.text).GetString());
        EXPECT_EQ(EmsText(before), whole);

        OwnedFolder<SMSMessage> loaded;
        ASSERT_TRUE(LoadFolder(FolderBytes(saved.folder), loaded));
        ASSERT_EQ(loaded.folder.GetItemCount(), 1);
        ExpectSameMessage(before, *loaded.folder.item_list.front());
    }
}

// A received message keeps its "header present" flag, but once its content is rebuilt from the
// text alone (objects and header dropped) it packs into one segment without a header. The
// record must say so, or the first octets of the text are taken for a header on loading.
TEST_F(SmsRecord, StrippedHeaderIsStoredAsAbsent) {
    const std::string port = "\x05\x04\x0B\x84\x23\xF0";
    OwnedFolder<SMSMessage> saved;
    saved.folder.AddItem(ReceivedPart("5550100", 0, "Meet at noon", L"", port, 4));
    ASSERT_TRUE(saved.folder.MergeConcatenated());
    SMSMessage& m = *saved.folder.item_list.front();
    // Makes sure that the flag is still set before the content is replaced; otherwise the test
    // would prove nothing.
    ASSERT_TRUE(m.m_UserDataHeaderIndicator);
    EmsFromText(m, L"Meet at noon");

    OwnedFolder<SMSMessage> loaded;
    ASSERT_TRUE(LoadFolder(FolderBytes(saved.folder), loaded));
    const SMSMessage& back = *loaded.folder.item_list.front();
    EXPECT_EQ(EmsText(back), L"Meet at noon");
    // The loaded flag describes the stored part, which has no header, while the header octets
    // themselves survive in userdataheader as a field of their own.
    EXPECT_FALSE(back.m_UserDataHeaderIndicator);
    EXPECT_EQ(back.userdataheader, port);
}

// More parts than a message may be packed into: 11 and 23 UCS-2 parts.
TEST_F(SmsRecord, LongReceivedUcs2MessageKeepsItsWholeText) {
    // A concatenated UCS-2 part holds 67 characters: 140 octets less 6 of header, divided by 2. So
    // 10 * 67 + 5 = 675 characters need 11 parts, and 22 * 67 + 16 = 1490 need 23.
    for (size_t chars : {10 * 67 + 5, 22 * 67 + 16}) {
        SCOPED_TRACE(chars);
        const std::wstring text = Cyrillic(chars, 7);
        OwnedFolder<SMSMessage> saved;
        for (SMSMessage* p : LongUcs2Parts("+4915550100", text, 0x77, 1)) saved.folder.AddItem(p);
        ASSERT_TRUE(saved.folder.MergeConcatenated());
        ASSERT_EQ(saved.folder.GetItemCount(), 1);
        const SMSMessage& before = *saved.folder.item_list.front();
        // Checks the merge first, so a difference after loading can be put down to the record.
        ASSERT_EQ(EmsText(before), text);
        EXPECT_EQ(before.message_wtext, text);

        const std::string bytes = FolderBytes(saved.folder);
        OwnedFolder<SMSMessage> loaded;
        ASSERT_TRUE(LoadFolder(bytes, loaded));
        const SMSMessage& back = *loaded.folder.item_list.front();
        EXPECT_EQ(EmsText(back), text);
        EXPECT_EQ(back.message_wtext, text);

        // Saving the loaded folder again gives the same record.
        EXPECT_EQ(FolderBytes(loaded.folder), bytes);
    }
}

// Lowest octet first. The cast to unsigned keeps the shift well defined for negative values: -5
// becomes FB FF FF FF.
std::string Le32(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// The stored form, octet for octet, so that profile files of earlier runs stay readable.
TEST_F(SmsRecord, SmallRecordMatchesItsFixedImage) {
    // Fields not set below enter the image with their default values, the service centre address
    // for one. Changing a default in SMSMessage therefore breaks this test.
    SMSMessage m;
    m.message_wtext = L"Hi";
    m.m_DataCodingScheme = 8;
    m.memtype_str = "PC";
    m.msgstatus = 2;
    m.m_MsgSendStatus = 2;
    m.m_MsgDeleteOrigin = 7;
    m.m_index = 5;
    m.m_DestAddr = GSMAddress(0, 1, "123");
    m.m_SMSTimeStamp = GSMTimeStamp{};
    m.m_SMSTimeStamp.Year = 24;
    m.m_SMSTimeStamp.Month = 1;
    m.m_SMSTimeStamp.Day = 2;
    m.m_ValidOrScaTimeStamp = m.m_SMSTimeStamp;
    // The second time stamp is a copy of the first, so their images differ in two places: the
    // leading 3c, which is 60, and the trailing 01 for the negative sign.
    m.m_ValidOrScaTimeStamp.Timezone = 60;
    m.m_ValidOrScaTimeStamp.negativeTimezone = true;
    m.m_Msg_Type_Indicator = 0;
    EmsFromText(m, L"Hi");

    std::ostringstream out(std::ios::binary);
    out << m;
    // String lengths count characters including the terminator, but the width differs: "Hi" is 3
    // characters of 2 octets, 6 in all, while the storage "PC" is 3 characters of 4 octets, 12 in
    // all. The part at the end holds the text in big-endian order. Literals with zero octets need
    // their explicit length, or they would end at the first zero.
    const std::string expected = Le32(1) + std::string(1, '\0')            // message_text
                                 + Le32(3) + std::string("H\0i\0\0\0", 6)  // message_wtext
                                 + Le32(1) + std::string(1, '\0')          // userdataheader
                                 + Le32(3) + std::string("P\0\0\0C\0\0\0\0\0\0\0", 12) + Le32(2) +
                                 Le32(2) + Le32(7) + Le32(5)  // status .. index
                                 + Le32(0) + Le32(1) + Le32(1) + std::string(1, '\0')  // SC
                                 + Le32(0) + Le32(1) + Le32(4) + std::string("123\0", 4) +
                                 std::string("\0\0\x18\0\x01\x02\0\0\0\0", 10) +
                                 std::string("\x3c\0\x18\0\x01\x02\0\0\0\x01", 10) + Le32(0) +
                                 std::string("\x01\0\0\0\0", 5)  // reject dup .. PID
                                 + Le32(2) + Le32(8) + std::string("\xa7\0", 2) +
                                 std::string(1, '\0')    // more messages
                                 + std::string(1, '\0')  // no header in the stored part
                                 + Le32(1) + Le32(4) + std::string("\0H\0i", 4);
    EXPECT_EQ(out.str(), expected);

    // Reads the fixed image rather than the output just written, so the reader is tied to the
    // stored form by itself.
    std::istringstream in(expected, std::ios::binary);
    SMSMessage back;
    in >> back;
    ASSERT_TRUE(in);
    ExpectSameMessage(m, back);
}

// Damaged lengths fail the stream before anything is allocated from them.
TEST_F(SmsRecord, DamagedLengthsFailTheRecord) {
    SMSMessage m;
    m.message_text = "abc";
    EmsFromText(m, L"abc");
    std::ostringstream out(std::ios::binary);
    out << m;
    const std::string good = out.str();
    // Offsets of the length fields. "abc" takes 4 octets of length and 4 of text, so the wide
    // length is at 8. The empty wide text takes 4 + 2, so the header length is at 14. From the end
    // count back 3 octets of packed "abc" (21 bits), 4 of part length and 4 of part count. A
    // change to the record's layout has to be followed here.
    const size_t wlenAt = 4 + 4, hlenAt = wlenAt + 4 + 2, partsAt = good.size() - 4 - 3 - 4;
    struct Damage {
        const char* name;
        size_t at;
        int32_t value;
    } damages[] = {
        {"text length beyond the record", 0, 1 << 30},
        {"negative text length", 0, -5},
        {"wide length beyond the record", wlenAt, 0x7fffffff},
        {"header length beyond the record", hlenAt, 100000},
        {"negative part count", partsAt, -1},
        {"part count beyond the record", partsAt, 200},
        {"part length beyond the record", partsAt + 4, 1 << 20},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::string bad = good;
        // Four octets replace four, so the record keeps its size and just the one field is wrong.
        bad.replace(d.at, 4, Le32(d.value));
        std::istringstream in(bad, std::ios::binary);
        SMSMessage back;
        in >> back;
        EXPECT_FALSE(in);
    }
    // Cut short anywhere: the stream fails.
    for (size_t n = 0; n < good.size(); n += 7) {
        std::istringstream in(good.substr(0, n), std::ios::binary);
        SMSMessage back;
        in >> back;
        EXPECT_FALSE(in) << n;
    }
}

TEST_F(SmsRecord, CopiesOwnTheirContent) {
    SMSMessage a;
    a.m_DataCodingScheme = 8;
    a.message_wtext = L"copy me";
    a.m_index_list = {4, 5};
    EmsFromText(a, L"copy me");

    SMSMessage b(a);
    ASSERT_NE(b.m_pEmsData, nullptr);
    // Each copy needs a record of its own. With a shared one, changing or deleting either message
    // would affect the other.
    EXPECT_NE(b.m_pEmsData, a.m_pEmsData);
    EXPECT_EQ(EmsText(b), L"copy me");
    EXPECT_EQ(b.m_index_list, a.m_index_list);

    SMSMessage c;
    c = a;
    EXPECT_NE(c.m_pEmsData, a.m_pEmsData);
    EXPECT_EQ(EmsText(c), L"copy me");

    SMSMessage& self = c;
    // Assigning a message to itself must not release its record before the content has been copied
    // from it.
    c = self;
    EXPECT_EQ(EmsText(c), L"copy me");
    EXPECT_EQ(c.message_wtext, L"copy me");

    SMSMessage plain;
    // Assigning a message without a record also has to drop the one c holds; keeping it would
    // leave the old text in place.
    c = plain;
    EXPECT_EQ(c.m_pEmsData, nullptr);
}

}  // namespace
