// Records of the modem operations and their pure helpers: forwarding record, control strings,
// comma lists and SIM image decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ConnectionTypes.h"
#include "TextConv.h"

namespace {

std::string Narrow(const CString& s) {
    return CStringToStdString(s);
}

TEST(ForwardingRecord, NoReplyTimeSlotsAreReplacedAndClamped) {
    CFSTRUCT cf;
    cf.SetNoReplyTime(45, 1);  // above 30 s
    EXPECT_EQ(cf.nTime & 0xF, 6u);
    EXPECT_EQ(cf.GetNoReplyTime(1), 30);
    cf.SetNoReplyTime(10, 1);  // a second time replaces the first, it does not mix with it
    EXPECT_EQ(cf.GetNoReplyTime(1), 10);
    cf.SetNoReplyTime(-5, 4);
    EXPECT_EQ(cf.GetNoReplyTime(4), 0);
    cf.SetNoReplyTime(25, 2 | 8);
    EXPECT_EQ(cf.GetNoReplyTime(8), 25);
    EXPECT_EQ(cf.GetNoReplyTime(2 | 8), 25);  // lowest class of the mask
    EXPECT_EQ(cf.GetNoReplyTime(1), 10);
    EXPECT_EQ(cf.GetNoReplyTime(0), 0);
}

TEST(ForwardingRecord, NumbersPerClass) {
    CFSTRUCT cf;
    EXPECT_EQ(Narrow(cf.GetNumber(1)), "");
    cf.SetNumber(CString("+123"), 1 | 4);
    EXPECT_EQ(cf.nType, 145);
    cf.SetNumber(CString("456"), 2);
    EXPECT_EQ(cf.nType, 129);
    EXPECT_EQ(Narrow(cf.strNumbers), "+123;456;+123;;;;;;");
    EXPECT_EQ(Narrow(cf.GetNumber(4)), "+123");
    EXPECT_EQ(Narrow(cf.GetNumber(2 | 4)), "456");
    EXPECT_EQ(Narrow(cf.GetNumber(8)), "");
    cf.SetNumber(CString("7;8"), 8);  // the separator cannot be part of a number
    EXPECT_EQ(Narrow(cf.GetNumber(8)), "78");
    EXPECT_EQ(Narrow(cf.GetNumber(1)), "+123");
}

TEST(ForwardingRecord, ClassMask) {
    CFSTRUCT cf;
    EXPECT_EQ(cf.GetClassMask(), 0);
    cf.bStatus = 1;
    EXPECT_EQ(cf.GetClassMask(), 7);
    cf.nClass = 1;
    EXPECT_EQ(cf.GetClassMask(), 1);
}

struct BarringCase {
    const char* facility;
    int op;
    int cls;
    const char* password;
    const char* expect;  // null: no command
};

TEST(ControlStrings, Barring) {
    const BarringCase cases[] = {
        {"AO", 2, 1, "", "AT+ECUSD=1,1,\"*#33*4827*1#\"\r"},
        {"AI", 1, 0, "1111", "AT+ECUSD=1,1,\"*35*1111#\"\r"},
        {"AB", 0, 0, "", "AT+ECUSD=1,1,\"#330#\"\r"},
        {"OX", 1, 4, "0000", "AT+ECUSD=1,1,\"*332*0000*4#\"\r"},
        {"AC", 2, 0, "", "AT+ECUSD=1,1,\"*#353#\"\r"},
        {"SC", 2, 0, "", nullptr},  // a lock facility without a service code
        {"P2", 1, 1, "", nullptr},
        {"XX", 2, 0, "", nullptr},
        {nullptr, 2, 0, "", nullptr},
        {"AO", 3, 0, "", nullptr},      // no such operation
        {"AO", 1, 0, "12*4", nullptr},  // would open another field of the string
        {"AO", 1, 0, "1#", nullptr},
    };
    for (const BarringCase& c : cases) {
        std::string out = "stale";
        bool ok = BuildBarringCommand(out, c.facility, c.op, c.cls, c.password, "4827");
        SCOPED_TRACE(c.facility ? c.facility : "(null)");
        if (c.expect) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(out, c.expect);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, "");
        }
    }
    std::string out;
    EXPECT_TRUE(BuildBarringCommand(out, "AO", 2, 1, "", "9999"));
    EXPECT_EQ(out, "AT+ECUSD=1,1,\"*#33*9999*1#\"\r");
}

TEST(ControlStrings, Forwarding) {
    struct Case {
        int reason, op, cls, seconds;
        const char* number;
        const char* expect;
    };
    const Case cases[] = {
        {2, 3, 1, 20, "+123", "AT+ECUSD=1,1,\"**61*+123*1*20#\"\r"},
        {0, 2, 0, 0, "", "AT+ECUSD=1,1,\"*#21#\"\r"},
        {0, 4, 1, 0, "", "AT+ECUSD=1,1,\"##21**1#\"\r"},
        {2, 3, 0, 20, "+123", "AT+ECUSD=1,1,\"**61*+123**20#\"\r"},
        {1, 1, 0, 0, "5551234", "AT+ECUSD=1,1,\"*67*5551234#\"\r"},
        {4, 0, 0, 0, "", "AT+ECUSD=1,1,\"#002#\"\r"},
        {5, 2, 0, 0, "", "AT+ECUSD=1,1,\"*#004#\"\r"},
        {6, 2, 0, 0, "", nullptr},
        {-1, 2, 0, 0, "", nullptr},
        {0, 5, 0, 0, "", nullptr},
        {0, 3, 1, 0, "12#3", nullptr},
        {0, 3, 1, 0, "1+2", nullptr},
    };
    for (const Case& c : cases) {
        CFSTRUCT cf;
        cf.nReason = c.reason;
        cf.nClass = static_cast<uint8_t>(c.cls);
        if (*c.number) cf.SetNumber(CString(c.number), 1);
        if (c.seconds) cf.SetNoReplyTime(c.seconds, 1);
        std::string out;
        bool ok = BuildForwardingCommand(out, c.op, cf);
        SCOPED_TRACE(c.expect ? c.expect : "refused");
        EXPECT_EQ(ok, c.expect != nullptr);
        EXPECT_EQ(out, c.expect ? c.expect : "");
    }
}

TEST(CommaList, SplitsAfterTheFirstCharacterAndAppends) {
    std::vector<CString> out;
    SplitCommaList(out, CString("1,2,3"));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(Narrow(out[2]), "3");
    SplitCommaList(out, CString(",1,2"));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(Narrow(out[3]), ",1,2");
    SplitCommaList(out, CString("0-1000"));
    SplitCommaList(out, CString(""));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(Narrow(out[4]), "0-1000");
    std::vector<CString> tail;
    SplitCommaList(tail, CString("4,"));
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(Narrow(tail[0]), "4");
}

std::vector<uint32_t> Pixels(const std::vector<uint8_t>& bytes, int n) {
    std::vector<uint32_t> p(n);
    std::memcpy(p.data(), bytes.data(), 4 * n);
    return p;
}

TEST(SimImages, BasicImageBitsBecomePixels) {
    std::vector<uint8_t> out(8 * 4 + 1, 0xEE);
    EXPECT_TRUE(DecodeBasicImage("A0", out.data(), 8 * 4));
    EXPECT_EQ(Pixels(out, 8), (std::vector<uint32_t>{0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0, 0, 0}));
    EXPECT_EQ(out[32], 0);

    std::vector<uint8_t> small(3 * 4 + 1, 0xEE);  // output full before the text ends
    EXPECT_TRUE(DecodeBasicImage("FF", small.data(), 3 * 4));
    EXPECT_EQ(small[12], 0);

    std::vector<uint8_t> big(16 * 4 + 1, 0xEE);  // text ends first
    EXPECT_FALSE(DecodeBasicImage("FF", big.data(), 16 * 4));
    EXPECT_EQ(big[32], 0);
    EXPECT_EQ(big[33], 0xEE);  // nothing written past the closing zero byte

    std::vector<uint8_t> bad(8 * 4 + 1, 0xEE);
    EXPECT_FALSE(DecodeBasicImage("F", bad.data(), 8 * 4));  // half a byte is no byte
    EXPECT_EQ(bad[0], 0);
}

TEST(SimImages, ColourImage) {
    // bits per point 2, four colours, table at offset 7 of the instance (after width, height,
    // the four header bytes and one body byte), body 00 01 10 11.
    const char* text =
        "02040007"
        "1B"
        "000000"
        "FF0000"
        "00FF00"
        "0000FF";
    std::vector<uint8_t> out(4 * 4 + 1, 0xEE);
    ASSERT_TRUE(DecodeColourImage(text, out.data(), 16));
    const uint8_t expect[16] = {0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
    EXPECT_EQ(std::memcmp(out.data(), expect, 16), 0);
    EXPECT_EQ(out[16], 0);

    std::vector<uint8_t> o(64, 0xEE);
    EXPECT_FALSE(
        DecodeColourImage("02040006"
                          "1B"
                          "000000FF000000FF000000FF",
                          o.data(), 16));
    EXPECT_FALSE(
        DecodeColourImage("02000007"
                          "1B"
                          "000000",
                          o.data(), 16));  // 256 colours
    EXPECT_FALSE(
        DecodeColourImage("00040007"
                          "1B"
                          "000000FF000000FF000000FF",
                          o.data(), 16));
    EXPECT_FALSE(
        DecodeColourImage("09040007"
                          "1B"
                          "000000FF000000FF000000FF",
                          o.data(), 16));
    // Index 3 with a table of two colours: no colour to read.
    EXPECT_FALSE(
        DecodeColourImage("02020007"
                          "1B"
                          "000000FF0000",
                          o.data(), 16));
    EXPECT_FALSE(DecodeColourImage("0204", o.data(), 16));

    uint8_t rgb[4] = {9, 9, 9, 9};
    EXPECT_EQ(PackRgbEntry(rgb, 1, 2, 3), 4);
    EXPECT_EQ(rgb[3], 0);
}

}  // namespace
