#include "PDUBitStream.h"

#include <gtest/gtest.h>

#include "coding_hex.h"

namespace {

std::string TPAddressHex(const GSMAddress& a) {
    PDUBitStream bs;
    bs.PutTPAddress(a);
    return bs.ToHex();
}

GSMAddress ReadTPAddress(const std::string& hex) {
    auto o = Octets(hex);
    PDUBitStream bs(o.data(), static_cast<unsigned>(o.size()));
    return bs.GetTPAddress();
}

TEST(PDUBitStream, BitsAndOctetsGoLeastSignificantFirst) {
    PDUBitStream bs;
    bs.PutBit(1);
    bs.PutBits(0x5, 3);  // 101
    bs.PutOctet(0xAB);   // starts a new octet
    bs.PutBits(0x3, 2);
    EXPECT_EQ(bs.ToHex(), "0BAB03");

    auto o = Octets("0BAB03");
    PDUBitStream rd(o.data(), 3);
    EXPECT_EQ(rd.GetBit(), 1);
    EXPECT_EQ(rd.GetBits(3), 5u);
    EXPECT_EQ(rd.GetOctet(), 0xAB);
    EXPECT_EQ(rd.GetBits(2), 3u);
    EXPECT_EQ(rd.GetLength(), 3);
    EXPECT_FALSE(rd.Overrun());
}

TEST(PDUBitStream, ToHexIsUpperCase) {
    PDUBitStream bs;
    bs.PutOctet(0x0A);
    bs.PutOctet(0xFF);
    EXPECT_EQ(bs.ToHex(), "0AFF");
}

TEST(PDUBitStream, TPAddressEncodings) {
    struct Case {
        GSMAddress addr;
        const char* hex;
    };
    const Case cases[] = {
        {{1, 1, "+491"}, "0391 94F1"},
        {{1, 1, "+49"}, "0291 94"},
        {{0, 1, "123"}, "0381 21F3"},
        {{0, 1, ""}, "0081"},
        {{2, 1, "0301234567"}, "0AA1 3010325476"},  // national
        {{0, 1, "*#06#p1w+"}, "0981 BA60CBD1FE"},   // every dialling character
        {{5, 1, "ABC"}, "06D1 41E110"},
        {{5, 1, "Service"}, "0DD1 D3B2DC9E1E9701"},
        {{5, 1, "ABCDEFGH"}, "0ED1 41E19058341E91"},
        // A type-1 number held without its "+" keeps its first digit.
        {{1, 1, "491"}, "0391 94F1"},
        // A name longer than the ten octets of an address value is cut to eleven characters.
        {{5, 1, "ABCDEFGHIJKLMN"}, "14D1 41E19058341E9149E512"},
    };
    for (const auto& c : cases) EXPECT_EQ(TPAddressHex(c.addr), NoSpaces(c.hex)) << c.addr.num_str;
}

TEST(PDUBitStream, TPAddressDecodings) {
    struct Case {
        const char* hex;
        GSMAddress want;
    };
    const Case cases[] = {
        {"0391 94F1", {1, 1, "+491"}},
        {"0B91 4421436587F9", {1, 1, "+44123456789"}},
        {"0AA1 3010325476", {2, 1, "0301234567"}},
        {"0381 21F3", {0, 1, "123"}},
        {"0081", {0, 1, ""}},
        {"06D1 41E110", {5, 1, "ABC"}},
        {"0DD1 D3B2DC9E1E9701", {5, 1, "Service"}},
        {"0ED1 41E19058341E91", {5, 1, "ABCDEFGH"}},
        {"14D0 41E19058341E9149E512", {5, 0, "ABCDEFGHIJK"}},
        // An escape inside a name reads through the extension table: "a[b".
        {"07D0 E10D4F0C", {5, 0, "a[b"}},
    };
    for (const auto& c : cases) {
        GSMAddress got = ReadTPAddress(c.hex);
        EXPECT_EQ(got, c.want) << c.hex << " -> " << got.num_str;
    }
}

TEST(PDUBitStream, AlphanumericValueTakesItsWholeLength) {
    // Length 3 is no length an encoder writes for a name, yet the value still covers two
    // octets: the octet behind it must be read as the next field.
    auto o = Octets("03D0 4100 7F");
    PDUBitStream bs(o.data(), static_cast<unsigned>(o.size()));
    bs.GetTPAddress();
    EXPECT_EQ(bs.GetOctet(), 0x7F);
}

TEST(PDUBitStream, SCAddress) {
    PDUBitStream empty;
    empty.PutSCAddress(GSMAddress());
    EXPECT_EQ(empty.ToHex(), "00");

    PDUBitStream bs;
    bs.PutSCAddress({1, 1, "+491"});
    EXPECT_EQ(bs.ToHex(), "039194F1");
    PDUBitStream sc2;
    sc2.PutSCAddress({1, 1, "31624000000"});  // type 1 without "+": no digit lost
    EXPECT_EQ(sc2.ToHex(), "07911326040000F0");

    auto o = Octets("039194F1");
    PDUBitStream rd(o.data(), 4);
    EXPECT_EQ(rd.GetSCAddress(), (GSMAddress{1, 1, "+491"}));
    auto z = Octets("00");
    PDUBitStream rz(z.data(), 1);
    EXPECT_EQ(rz.GetSCAddress(), GSMAddress());
}

TEST(PDUBitStream, TimeStamp) {
    GSMTimeStamp ts;
    ts.Year = 9;
    ts.Month = 12;
    ts.Day = 31;
    ts.Hour = 23;
    ts.Minute = 59;
    ts.Second = 58;
    ts.Timezone = 60;
    ts.negativeTimezone = true;
    PDUBitStream east;
    east.PutTimeStamp(ts);
    EXPECT_EQ(east.ToHex(), "90211332958540");

    ts.Timezone = 300;
    ts.negativeTimezone = false;
    PDUBitStream west;
    west.PutTimeStamp(ts);
    EXPECT_EQ(west.ToHex(), "9021133295850A");

    auto o = Octets("9021133295850A");
    PDUBitStream rd(o.data(), 7);
    GSMTimeStamp back = rd.GetTimeStamp();
    EXPECT_EQ(back, ts);
}

TEST(PDUBitStream, TimeStampFieldsNeverOutgrowTwoDigits) {
    GSMTimeStamp ts;
    ts.Year = 109;  // years since 1900: 2009
    ts.Month = 1;
    ts.Day = 2;
    ts.Hour = 3;
    ts.Minute = 4;
    ts.Second = 5;
    ts.Timezone = 30 * 60;  // 120 quarter hours, beyond the three bits of the tens digit
    ts.negativeTimezone = true;
    PDUBitStream bs;
    bs.PutTimeStamp(ts);
    EXPECT_EQ(bs.ToHex(), "90102030405097");
    EXPECT_EQ(bs.GetLength(), 7);

    ts.Year = 2009;
    ts.Day = 200;
    PDUBitStream bs2;
    bs2.PutTimeStamp(ts);
    EXPECT_EQ(bs2.ToHex(), "90109930405097");
}

TEST(PDUBitStream, DCSAlphabet) {
    const std::pair<uint8_t, int> cases[] = {
        {0x00, 0}, {0x04, 4}, {0x08, 8}, {0x18, 8}, {0x0C, 0}, {0x48, 8}, {0xC8, 0},
        {0xD0, 0}, {0xE0, 8}, {0xF0, 0}, {0xF4, 4}, {0xF6, 4}, {0x80, 0}, {0xB4, 0},
    };
    for (auto [dcs, want] : cases) {
        PDUBitStream bs(&dcs, 1);
        EXPECT_EQ(bs.GetDCSAlphabet(), want) << int(dcs);
    }
}

TEST(PDUBitStream, SeptetsAfterAHeaderStartOnASeptetBoundary) {
    PDUBitStream bs;
    bs.MarkUserData();
    for (uint8_t o : Octets("050003 2A0201")) bs.PutOctet(o);
    bs.PutSeptets("hello");
    // 49 bits are the header and one fill bit.
    EXPECT_EQ(bs.ToHex(), NoSpaces("050003 2A0201 D06536FB0D"));

    auto o = Octets("050003 2A0201 D06536FB0D");
    PDUBitStream rd(o.data(), static_cast<unsigned>(o.size()));
    rd.MarkUserData();
    for (int i = 0; i < 6; ++i) rd.GetOctet();
    EXPECT_EQ(rd.GetSeptets(5), "hello");
    EXPECT_FALSE(rd.Overrun());
}

// Septets packed a word at a time give the octets, and leave the stream where, the bit-wise
// coding does: after headers of every length (so every fill), for runs across word edges.
TEST(PDUBitStream, SeptetRunsMatchTheBitWiseCoding) {
    for (int header = 0; header <= 7; ++header) {
        for (int count : {1, 3, 4, 5, 8, 9, 31, 32, 33, 140, 152, 160}) {
            std::string codes;
            for (int i = 0; i < count; ++i) codes += static_cast<char>((i * 37 + header) & 0x7F);
            PDUBitStream fast, slow;
            for (PDUBitStream* bs : {&fast, &slow}) {
                bs->MarkUserData();
                if (header) bs->PutOctet(static_cast<uint8_t>(header));
                for (int i = 0; i < header; ++i) bs->PutOctet(0xA5);
            }
            fast.PutSeptets(codes);
            slow.AlignSeptet();
            for (char c : codes) slow.PutBits(static_cast<unsigned char>(c), 7);
            slow.PutBit(1);
            fast.PutBit(1);  // the next field starts where the septets ended
            ASSERT_EQ(fast.ToHex(), slow.ToHex()) << header << " " << count;

            const std::string hex = fast.ToHex();
            auto o = Octets(hex);
            PDUBitStream rd(o.data(), static_cast<unsigned>(o.size()));
            rd.MarkUserData();
            for (int i = 0; i < (header ? header + 1 : 0); ++i) rd.GetOctet();
            EXPECT_EQ(rd.GetSeptets(count), codes) << header << " " << count;
            EXPECT_EQ(rd.GetBit(), 1) << header << " " << count;
            EXPECT_FALSE(rd.Overrun());
        }
    }
}

TEST(PDUBitStream, DigitsAndDecimals) {
    PDUBitStream bs;
    bs.PutAddressDigits("123");
    bs.PutDecimal(7, 2);
    EXPECT_EQ(bs.ToHex(), "21F370");

    auto o = Octets("9021F3");
    PDUBitStream rd(o.data(), 3);
    EXPECT_EQ(rd.GetDecimal(2), 9);
    EXPECT_EQ(rd.GetDecimal(1), 1);  // the other half is passed over with the octet
    EXPECT_EQ(rd.GetDigits(2), "3");
}

TEST(PDUBitStream, ReadsStopAtTheEnd) {
    auto o = Octets("E832");
    PDUBitStream rd(o.data(), 2);
    EXPECT_EQ(rd.GetSeptets(0), "");
    EXPECT_EQ(rd.GetLength(), 0) << "no septets, no alignment";
    EXPECT_EQ(rd.GetSeptets(5), "he");
    EXPECT_TRUE(rd.Overrun());
    EXPECT_EQ(rd.GetOctet(), 0);
    rd.AlignSeptet();  // at the limit: must not loop
    EXPECT_EQ(rd.GetLength(), 2);
}

TEST(PDUBitStream, WritesStopAtTheLimit) {
    PDUBitStream bs;
    for (unsigned i = 0; i < PDUBitStream::kSize + 10; ++i) bs.PutOctet(0x11);
    bs.PutBit(1);
    EXPECT_TRUE(bs.Overrun());
    EXPECT_EQ(bs.GetLength(), static_cast<int>(PDUBitStream::kSize));

    std::vector<uint8_t> big(600, 0x22);
    PDUBitStream rd(big.data(), static_cast<unsigned>(big.size()));
    for (unsigned i = 0; i < PDUBitStream::kSize; ++i) rd.GetOctet();
    EXPECT_FALSE(rd.Overrun());
    EXPECT_EQ(rd.GetOctet(), 0);
    EXPECT_TRUE(rd.Overrun());
}

TEST(PDUBitStream, NamesWithExtensionCharactersAreCutWhole) {
    // "[" takes two septets; eleven septets would split the last pair, so it goes whole.
    EXPECT_EQ(TPAddressHex({5, 1, "ABCDEFGHIJ["}), NoSpaces("12D1 41E19058341E914925"));
    EXPECT_EQ(ReadTPAddress("12D1 41E19058341E914925"), (GSMAddress{5, 1, "ABCDEFGHIJ"}));
    EXPECT_EQ(TPAddressHex({5, 1, "ABCDEFGHI["}), NoSpaces("14D1 41E19058341E91C90D0F"));
    EXPECT_EQ(ReadTPAddress("14D1 41E19058341E91C90D0F"), (GSMAddress{5, 1, "ABCDEFGHI["}));
}

}  // namespace
