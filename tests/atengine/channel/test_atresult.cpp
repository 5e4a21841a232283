// Parsed answers and the line scanners the parsers are made of.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "ATResult.h"
#include "CString.h"

namespace {

// One row of three cells: the text +CREG put in by AddRow, the integer -1 and the text 1A2B. The
// -1 is chosen because it equals what GetInt answers for a missing cell.
ATRESULT ThreeCells() {
    ATRESULT r;
    ATROW& row = r.AddRow("+CREG");
    row.push_back(ATPARAM::MakeInt(-1));
    row.push_back(ATPARAM::MakeText("1A2B"));
    return r;
}

TEST(AtResult, AccessorsAnswerMissingAndWrongKindCells) {
    ATRESULT r = ThreeCells();
    EXPECT_EQ(r.GetInt(0, 5), -1);  // missing column
    EXPECT_EQ(r.GetInt(3, 0), -1);  // missing row
    EXPECT_EQ(r.GetInt(0, 2), -1);  // text cell
    EXPECT_EQ(r.GetInt(0, 1), -1);  // an integer cell holding -1 reads the same

    std::string out = "kept";
    // A failed read leaves the std::string as it was, unlike GetCString, which empties its output.
    EXPECT_FALSE(r.GetStdString(out, 0, 1));
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(r.GetStdString(out, 1, 0));
    EXPECT_TRUE(r.GetStdString(out, 0, 2));
    EXPECT_EQ(out, "1A2B");
}

TEST(AtResult, WideTextTakesEachByteAsOneCharacter) {
    ATRESULT r = ThreeCells();
    // The byte 0xE4 alone is not valid UTF-8; it has to come out as U+00E4, which shows that no
    // decoding takes place.
    r.rows[0][2].strText = "A\xe4";
    CString out(L"old");
    EXPECT_TRUE(r.GetCString(out, 0, 2));
    EXPECT_TRUE(out == L"A\u00e4");
    EXPECT_FALSE(r.GetCString(out, 0, 1));  // an integer cell: false and empty
    EXPECT_TRUE(out.IsEmpty());
}

TEST(AtResult, PrefixComparesRowZeroColumnZeroExactly) {
    ATRESULT r = ThreeCells();
    EXPECT_TRUE(r.HasPrefix("+CREG"));
    EXPECT_FALSE(r.HasPrefix("+CRE"));
    EXPECT_FALSE(r.HasPrefix("+CREGX"));
    EXPECT_FALSE(r.HasPrefix(nullptr));

    ATRESULT empty;
    EXPECT_FALSE(empty.HasPrefix("+CREG"));
    EXPECT_TRUE(empty.HasPrefix(""));  // an absent cell counts as the empty text

    ATRESULT intFirst;
    // A first cell that is not text compares like an absent one, as the empty text.
    intFirst.rows.push_back(ATROW{ATPARAM::MakeInt(3)});
    EXPECT_TRUE(intFirst.HasPrefix(""));
    EXPECT_FALSE(intFirst.HasPrefix("+X"));

    r.nResult = 10;
    r.Clear();
    EXPECT_EQ(r.nResult, 0);
    EXPECT_TRUE(r.rows.empty());
}

TEST(Scanners, FindNthCharAndCount) {
    const char* line = "+CREG: 2,1";
    // Occurrences count from 1 and positions from 0, so the first comma is at 8. An occurrence of
    // 0 or below answers -1, the same as one that is not found.
    EXPECT_EQ(medrv_find_nth_char(line, ',', 1), 8);
    EXPECT_EQ(medrv_find_nth_char(line, ',', 2), -1);
    EXPECT_EQ(medrv_find_nth_char(line, ',', 0), -1);
    EXPECT_EQ(medrv_find_nth_char(line, ',', -3), -1);
    EXPECT_EQ(medrv_find_nth_char(line, ':', 1), 5);
    EXPECT_EQ(medrv_count_char("a,b,,c", ','), 3);
    EXPECT_EQ(medrv_count_char("", ','), 0);
}

// Both positions are exclusive, so the results of medrv_find_nth_char can be passed straight in.
// In "+CREG: 2,1" the pair 5 and 8 (colon and comma) covers " 2" and gives 2. In the row with
// leading zeros, the 15 characters read are 14 zeros and a 1, hence 1.
TEST(Scanners, FieldIntCases) {
    struct Case {
        const char* line;
        int from, to, want;
    } cases[] = {
        {"+CREG: 2,1", 5, 8, 2},   // blank after ':' skipped
        {"+CREG: 2,1", 8, 10, 1},  // last field: the line's length
        {"+CREG: 2,1", 8, -1, 1},  // missing end: to the end of the line
        {"+CREG: 2,1", 8, 99, 1},  // end past the line is clipped
        {"12,3", -1, 2, 12},       // missing start: from the beginning
        {"+X: ,5", 3, 4, 0},       // empty field
        {"+X: abc", 3, -1, 0},     // no digits
        {"+X: -12x", 3, -1, -12},
        {"+X: 12345678901234567890", 3, -1, INT_MAX},  // 15 characters read, saturated
        {"+X: 000000000000001234", 3, -1, 1},          // only the first 15 characters count
        {"+X: 7", 10, 2, 0},                           // positions out of order or past the end
        {"+X: 7", 4, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(medrv_field_int(c.line, c.from, c.to), c.want)
            << c.line << " [" << c.from << "," << c.to << "]";
    }
}

TEST(Scanners, FieldTextIsBoundedAndTerminated) {
    const char* line = "+CMTI: \"SM\",3";
    // The quotes are at 7 and 10, so the field is characters 8 and 9.
    int q1 = medrv_find_nth_char(line, '"', 1), q2 = medrv_find_nth_char(line, '"', 2);
    char out[8];
    medrv_field_text(line, out, q1, q2, sizeof out);
    EXPECT_STREQ(out, "SM");
    EXPECT_EQ(medrv_field_string(line, q1, q2), "SM");

    char tiny[3];
    // Filled beforehand so that a missing terminator would show up in the comparison.
    memset(tiny, 'x', sizeof tiny);
    // Three bytes hold two characters and the terminator; the std::string form below returns all
    // eight characters.
    medrv_field_text("+X: \"ABCDEFGH\"", tiny, 4, 13, sizeof tiny);
    EXPECT_STREQ(tiny, "AB");
    EXPECT_EQ(medrv_field_string("+X: \"ABCDEFGH\"", 4, 13), "ABCDEFGH");

    medrv_field_text("+X: 1", out, 3, -1, sizeof out);
    EXPECT_STREQ(out, "1");
    medrv_field_text("+X: 1", out, 9, 2, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(Scanners, NameTrimAndRemove) {
    char name[8];
    // The name ends at the colon, or at the end of the line if there is none. Eight bytes leave
    // room for seven characters, so a longer name is cut and still answers true.
    EXPECT_TRUE(medrv_copy_name(name, "+CMTI: \"SM\",1", sizeof name));
    EXPECT_STREQ(name, "+CMTI");
    EXPECT_TRUE(medrv_copy_name(name, "+CCWV", sizeof name));
    EXPECT_STREQ(name, "+CCWV");
    EXPECT_TRUE(medrv_copy_name(name, "+VERYLONGNAME: 1", sizeof name));
    EXPECT_STREQ(name, "+VERYLO");
    EXPECT_FALSE(medrv_copy_name(name, "RING", sizeof name));

    char s[] = "text   ";
    // Trims in place and answers the new length.
    EXPECT_EQ(medrv_trim_right(s), 4);
    EXPECT_STREQ(s, "text");

    char dst[6];
    // Removed characters take no room: without its quotes the text is abcdefg, of which five
    // characters fit beside the terminator.
    medrv_remove_char('"', "\"ab\"cdefg", dst, sizeof dst);
    EXPECT_STREQ(dst, "abcde");
}

TEST(Scanners, StringFunctions) {
    EXPECT_EQ(medrv_atoi("-12x"), -12);
    EXPECT_EQ(medrv_atoi("+7"), 7);
    EXPECT_EQ(medrv_atoi("x"), 0);
    EXPECT_EQ(medrv_atoi("  42"), 42);
    EXPECT_EQ(medrv_atoi("-99999999999"), INT_MIN);

    EXPECT_EQ(medrv_strncmp("OKAY", "OK", 2), 0);
    EXPECT_NE(medrv_strncmp("O", "OK", 2), 0);  // the shorter text differs at its terminator
    EXPECT_EQ(medrv_strncmp("abc", "xyz", 0), 0);
    // As a signed char 0xC0 would be -64 and sort before 'A', which is 65.
    EXPECT_LT(medrv_strncmp("A", "\xC0", 1), 0);  // unsigned bytes

    const char* s = "+CMGS: 12";
    EXPECT_EQ(medrv_strstr(s, ""), s);
    EXPECT_EQ(medrv_strstr(s, "12"), s + 7);
    EXPECT_EQ(medrv_strstr(s, "13"), nullptr);

    char buf[4];
    // Answers the length of the source, 5, although only three characters fit; a result not below
    // the buffer size means the text was cut.
    EXPECT_EQ(medrv_strlcpy(buf, "+CMGS", sizeof buf), 5);
    EXPECT_STREQ(buf, "+CM");
    // Only the low byte of the value is stored: 0x141 becomes 0x41, 'A'.
    medrv_memset(buf, 0x141, 3);
    EXPECT_EQ(buf[0], 'A');
}

}  // namespace
