// What the encoder writes, the decoder reads back: texts in each coding scheme across the
// septet boundaries, and addresses with every kind of digit.
#include "StkEncoder.h"
#include "StkTestData.h"

namespace {

// A DISPLAY TEXT, or any command, around the given objects.
std::string CommandHex(uint8_t type, uint8_t dest, const StkBytes& objects) {
    StkBytes value = StkTlv(0x81, {0x01, type, 0x00});
    StkAppend(value, StkEncodeDeviceIds(0x81, dest));
    StkAppend(value, objects);
    return StkBytesToHex(StkTlv(0xD0, value));
}

TEST(StkRoundTrip, TextStringsInEachCodingScheme) {
    struct Case {
        const char* utf8;
        bool defaultAlphabet;  // the text fits the 7-bit default alphabet
    } cases[] = {
        {"", true},
        {"A", true},
        {"1234567", true},
        {"12345678", true},
        {"123456789012345", true},
        {"Hello @ $ _", true},
        {"\xE2\x82\xAC[]{}", true},
        {"\xC3\x84\xC3\xA9\xC3\xB1", true},
        {"\xD0\x94\xD1\x83", false},
        {"\xF0\x9F\x98\x80!", false},
    };
    for (const Case& c : cases) {
        const CString text = FromUtf8(c.utf8);
        for (uint8_t dcs : {0x00, 0x04, 0x08}) {
            if (dcs != 0x08 && !c.defaultAlphabet) continue;
            const StkDecodeOutcome o =
                DecodeFresh(CommandHex(0x21, 0x02, StkEncodeTextString(dcs, text)));
            ASSERT_EQ(o.result, STK_OK) << c.utf8 << " dcs " << int(dcs);
            ASSERT_TRUE(o.appended);
            EXPECT_EQ(Utf8(StkTextToCString(g_stkCmdList.Newest()->record.text)), c.utf8)
                << "dcs " << int(dcs);
        }
    }
}

TEST(StkRoundTrip, AddressDigits) {
    for (const char* number : {"1", "12", "12345", "*21*0123456789#", "0c1c2", "+"}) {
        const std::string digits = number[0] == '+' ? "" : number;
        const std::string hex = CommandHex(0x10, 0x83, StkEncodeAddress(0x86, 0x91, digits));
        const StkDecodeOutcome o = DecodeFresh(hex);
        ASSERT_EQ(o.result, STK_OK) << number;
        const StkAddress& a = g_stkCmdList.Newest()->record.address;
        EXPECT_EQ(StkDigitsToString(a.digits), digits);
        EXPECT_EQ(a.tonNpi, 0x91);
    }
}

}  // namespace
