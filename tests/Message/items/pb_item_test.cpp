// Contacts on the computer: defaults, the item record, the AT+CPBW parameter text, the half
// pages of the 0x81 form, free record numbers and the row objects.
#include <gtest/gtest.h>

#include <sstream>

#include "ItemHelpers.h"
#include "PhoneBookItem.h"
#include "Str2IntList.h"
#include "pbCocoa.h"
#include "smsCocoa.h"

namespace {

// Takes contacts through their two outward forms, the binary folder record and the parameter text
// of a write command, and checks the small helpers around them. FullContact supplies a filled
// entry that the round-trip and copy tests compare field by field. Le32 and Wide build the
// expected record bytes independently of the stream operators, so a change made alike to writer
// and reader still shows up. The sort mode is static and shared by all entries, so the test that
// changes it sets it back to 0.
TEST(PbItem, DefaultEntry) {
    PhoneBookItem p;
    EXPECT_EQ(p.m_addr.AddrType, 0);
    EXPECT_EQ(p.m_addr.AddrPlane, 1);
    EXPECT_EQ(p.GetIndex(), 1);
    EXPECT_TRUE(*p.GetMemType() == CString("PC"));
    EXPECT_EQ(p.m_bCharSet, 1);
    EXPECT_EQ(p.m_CHTimeStamp, GSMTimeStamp());
    EXPECT_EQ(p.m_adv_pb_item, Advanced_PBItem_Struct());
}

// Only name and charset vary. The fixed texts include non-Latin letters, a line break and quotes,
// which a stored record has to carry unchanged.
PhoneBookItem FullContact(const wchar_t* name, int charset) {
    PhoneBookItem p;
    p.SetNameAndNumber(name, "+4915550100", charset);
    p.m_index = 17;
    p.SetMemType("SM");
    Advanced_PBItem_Struct& a = p.m_adv_pb_item;
    a.m_home_num = L"030 1234";
    a.m_company_name = L"Ф & Co";
    a.m_email = L"anna@example.org";
    a.m_office_num = L"+49301111";
    a.m_fax_num = L"+49302222";
    a.m_title = L"Dr.";
    a.m_url = L"http://example.org/~anna";
    a.m_address = L"Hauptstraße 1\n10115 Berlin";
    a.m_note = L"note with \"quotes\"";
    a.m_birth_year = 1984;
    a.m_birth_month = 12;
    a.m_birth_day = 31;
    return p;
}

TEST(PbItem, RecordRoundTripsEveryFieldInEachCharset) {
    struct {
        const wchar_t* name;
        int charset;
    } cases[] = {{L"Anna", 0}, {L"Анна Ж", 1}, {L"Анна", 2}, {L"", 1}, {L"\U0001F600 x", 1}};
    OwnedFolder<PhoneBookItem> saved;
    for (const auto& c : cases)
        saved.folder.AddItem(new PhoneBookItem(FullContact(c.name, c.charset)));
    // An untouched entry goes through too, so empty texts and a blank birthday are covered.
    saved.folder.AddItem(new PhoneBookItem);

    OwnedFolder<PhoneBookItem> loaded;
    ASSERT_TRUE(LoadFolder(FolderBytes(saved.folder), loaded));
    const auto a = saved.Items(), b = loaded.Items();
    // Has to stop the test on a mismatch, since the loop indexes both lists by the size of the
    // first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i]->m_addr, b[i]->m_addr);
        EXPECT_TRUE(a[i]->m_name == b[i]->m_name);
        EXPECT_EQ(a[i]->m_index, b[i]->m_index);
        EXPECT_TRUE(a[i]->memtype_str == b[i]->memtype_str);
        EXPECT_EQ(a[i]->m_bCharSet, b[i]->m_bCharSet);
        EXPECT_EQ(a[i]->m_adv_pb_item, b[i]->m_adv_pb_item);
    }
}

std::string Le32(int32_t v) {
    std::string s;
    // Lowest byte first, whatever the host's byte order: 3 gives 03 00 00 00. The cast to unsigned
    // keeps the shift well defined for negative values.
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

std::string Wide(const std::string& ascii) {
    // The count includes the terminator, and each character takes four bytes: "Al" gives the count
    // 3 and 12 bytes, 16 in all, and an empty text takes 8.
    std::string s = Le32(static_cast<int32_t>(ascii.size() + 1));
    for (char c : ascii) s += std::string{c, 0, 0, 0};
    return s + std::string(4, '\0');
}

TEST(PbItem, CopiesCarryEveryFieldAndSelfAssignmentKeepsThem) {
    PhoneBookItem a = FullContact(L"Анна", 2);
    // FullContact leaves the time stamp at its default, so without this a copy that dropped it
    // would still pass.
    a.m_CHTimeStamp.Year = 9;
    PhoneBookItem b;
    b = a;
    EXPECT_TRUE(b.m_name == a.m_name);
    EXPECT_EQ(b.m_CHTimeStamp, a.m_CHTimeStamp);
    EXPECT_EQ(b.m_adv_pb_item, a.m_adv_pb_item);
    // Assigning through a reference makes source and target the same object; the name and details
    // must survive it.
    PhoneBookItem& self = b;
    b = self;
    EXPECT_TRUE(b.m_name == CString(L"Анна"));
    EXPECT_EQ(b.m_adv_pb_item, a.m_adv_pb_item);
}

TEST(PbItem, SmallRecordMatchesItsFixedImage) {
    PhoneBookItem p;
    p.SetNameAndNumber(L"Al", "+12", 0);
    p.m_index = 3;
    p.SetMemType("SM");
    p.m_adv_pb_item.m_birth_year = 2000;
    p.m_adv_pb_item.m_birth_month = 2;
    p.m_adv_pb_item.m_birth_day = 29;
    std::ostringstream out(std::ios::binary);
    out << p;
    // The number's length 4 counts the plus sign and the terminating zero of "+12".
    std::string expected =
        Le32(1) + Le32(1) + Le32(4) + std::string("+12\0", 4) + Wide("Al") + Le32(3) + Wide("SM");
    // One empty text for each of the nine text details that FullContact fills.
    for (int i = 0; i < 9; ++i) expected += Wide("");
    // The year 2000 is 0x07D0, stored low byte first, then month 2, day 29 as 0x1D, and the
    // charset 0.
    expected += std::string("\xd0\x07\x02\x1d\x00", 5);
    EXPECT_EQ(out.str(), expected);

    std::istringstream in(expected, std::ios::binary);
    PhoneBookItem back;
    in >> back;
    ASSERT_TRUE(in);
    EXPECT_EQ(back.m_addr, p.m_addr);
    EXPECT_EQ(back.m_adv_pb_item, p.m_adv_pb_item);
    EXPECT_EQ(back.m_bCharSet, 0);

    // Cut short anywhere, the record fails and the entry is left as it was.
    for (size_t n = 0; n < expected.size(); ++n) {
        std::istringstream cut(expected.substr(0, n), std::ios::binary);
        PhoneBookItem e;
        cut >> e;
        EXPECT_FALSE(cut) << n;
        // The record holds index 3 and a new entry has 1, so a value of 1 shows that nothing was
        // taken over from the partial read.
        EXPECT_EQ(e.m_index, 1) << n;
    }
}

TEST(PbItem, WriteParameterText) {
    struct {
        const char* name;
        int index;
        const char* number;
        std::string nameText;
        int year;
        // A leading plus is dropped from the number and turns the type from 129 into 145. An index
        // of 0 or less leaves the first field empty. Quote, backslash and CR become a backslash
        // and their two hex digits, since a raw quote would end the name early.
        const char* expected;
    } cases[] = {
        {"index and international number", 5, "+491", "Anna", 0, "5,\"491\",145,\"Anna\""},
        {"modem chooses the record", 0, "5550100", "Bo", 0, ",\"5550100\",129,\"Bo\""},
        {"negative index", -3, "5550100", "Bo", 0, ",\"5550100\",129,\"Bo\""},
        {"call record time", 2, "5550100", "0042", 9,
         "2,\"5550100\",129,\"0042\",\"09/12/31,10:20:30\""},
        {"year counted from 1900", 2, "5550100", "0042", 109,
         "2,\"5550100\",129,\"0042\",\"09/12/31,10:20:30\""},
        {"quote, backslash and CR in a name", 1, "5550100", "a\"b\\c\rd", 0,
         "1,\"5550100\",129,\"a\\22b\\5Cc\\0Dd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneBookItem p;
        p.m_addr.SetNumber(c.number, 0);
        p.m_index = c.index;
        // Year 0 leaves the time stamp blank, and the text then ends after the name. Years 9 and
        // 109 both print as "09".
        if (c.year) {
            p.m_CHTimeStamp.Year = static_cast<uint16_t>(c.year);
            p.m_CHTimeStamp.Month = 12;
            p.m_CHTimeStamp.Day = 31;
            p.m_CHTimeStamp.Hour = 10;
            p.m_CHTimeStamp.Minute = 20;
            p.m_CHTimeStamp.Second = 30;
        }
        char buffer[PhoneBookItem::kWriteParamsSize];
        ASSERT_TRUE(p.FormatWriteParams(buffer, c.nameText));
        EXPECT_STREQ(buffer, c.expected);
    }
    PhoneBookItem p;
    char buffer[PhoneBookItem::kWriteParamsSize];
    // A text that does not fit is refused whole: the buffer ends up empty rather than holding a
    // cut-off command.
    EXPECT_FALSE(p.FormatWriteParams(buffer, std::string(600, 'x')));
    EXPECT_STREQ(buffer, "");
}

TEST(PbItem, HalfPagesOfThe0x81Form) {
    // A base is the character with its low seven bits cleared, so 0x01FF gives 0x0180. 0 means
    // that no half page applies, as for ASCII or 0x4E2D. Masking alone is not enough: 0x0E5F and
    // 0x0E60 both mask to 0x0E00, but only the first is accepted.
    const std::pair<int, int> cases[] = {
        {0x0041, 0},      {0x007F, 0},      {0x0080, 0x0080}, {0x00E9, 0x0080}, {0x0100, 0x0100},
        {0x01FF, 0x0180}, {0x0200, 0},      {0x0416, 0x0400}, {0x047F, 0x0400}, {0x0480, 0},
        {0x0500, 0},      {0x0627, 0x0600}, {0x0995, 0x0980}, {0x0A05, 0x0A00}, {0x0B05, 0x0B00},
        {0x0B85, 0x0B80}, {0x0C05, 0x0C00}, {0x0E01, 0x0E00}, {0x0E5F, 0x0E00}, {0x0E60, 0},
        {0x4E2D, 0},
    };
    for (auto [ch, base] : cases) EXPECT_EQ(GetUcs2HalfPageBase(ch), base) << std::hex << ch;
}

TEST(PbItem, FreeRecordNumbersComeBackInTheirOrder) {
    Str2IntList free;
    int idx = 0;
    EXPECT_FALSE(free.GetFreeIdx("SM", &idx));
    free.InsertFreeIdx("SM", 7);
    free.InsertFreeIdx("SM", 3);
    free.InsertFreeIdx("ME", 40);
    ASSERT_TRUE(free.GetFreeIdx("SM", &idx));
    // 7 went in before 3, so the order is that of insertion and not of size. Each call also takes
    // the number out, and the ME entry is untouched when SM runs dry.
    EXPECT_EQ(idx, 7);
    ASSERT_TRUE(free.GetFreeIdx("SM", &idx));
    EXPECT_EQ(idx, 3);
    EXPECT_FALSE(free.GetFreeIdx("SM", &idx));
    ASSERT_TRUE(free.GetFreeIdx("ME", &idx));
    EXPECT_EQ(idx, 40);
    free.clear();
    EXPECT_FALSE(free.GetFreeIdx("ME", &idx));
}

TEST(PbItem, RowObjectsPointAtTheirItems) {
    PhoneBookItem entry;
    pbCocoa row;
    EXPECT_EQ(row.initWithPbk(&entry), &row);
    // The row keeps the address it was given, not a copy, so the entry has to live as long as the
    // row uses it.
    EXPECT_EQ(row.contact, &entry);
    pbCocoa fresh;
    fresh.init();
    ASSERT_NE(fresh.contact, nullptr);
    EXPECT_TRUE(*fresh.contact->GetMemType() == CString("PC"));
    // init allocated this contact, and here the caller deletes it.
    delete fresh.contact;

    SMSMessage message;
    smsCocoa smsRow;
    EXPECT_EQ(smsRow.initWithMsg(&message), &smsRow);
    EXPECT_EQ(smsRow.msg, &message);
}

TEST(PbItem, SortByNameOnTheCommonLengthOrByNumber) {
    PhoneBookItem a, b;
    a.SetNameAndNumber(L"Ann", "200", 1);
    b.SetNameAndNumber(L"Anna", "100", 1);
    PhoneBookItem::SetSortMode(0);
    // Only the first three characters are compared, the length of the shorter name, so "Ann" and
    // "Anna" are equal and neither sorts before the other.
    EXPECT_FALSE(PhoneBookItem::SortCompare(&a, &b));
    EXPECT_FALSE(PhoneBookItem::SortCompare(&b, &a));
    b.m_name = L"Bert";
    EXPECT_TRUE(PhoneBookItem::SortCompare(&a, &b));
    // Mode 2 compares numbers, which reverses the pair: "100" of b comes before "200" of a,
    // although "Ann" precedes "Bert".
    PhoneBookItem::SetSortMode(2);
    EXPECT_TRUE(PhoneBookItem::SortCompare(&b, &a));
    PhoneBookItem::SetSortMode(0);
}

}  // namespace
