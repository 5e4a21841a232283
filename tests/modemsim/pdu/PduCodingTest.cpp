// The simulator's own PDU coding against published examples of TS 23.038 / TS 23.040 and the
// field layout of TS 23.041.
#include <gtest/gtest.h>

#include "SimPdu.h"
#include "SimText.h"

using namespace modemsim;

TEST(PduCoding, SeptetPackingOfTheStandardExample) {
    // TS 23.038: "hellohello" packs into nine octets.
    auto septets = toGsmSeptets(u"hellohello");
    ASSERT_TRUE(septets);
    EXPECT_EQ(toHex(packSeptets(*septets)), "E8329BFD4697D9EC37");
    auto back = unpackSeptets(*fromHex("E8329BFD4697D9EC37"), 10);
    EXPECT_EQ(fromGsmSeptets(back), u"hellohello");
}

TEST(PduCoding, DeliverMatchesThePublishedExample) {
    // The widely published SMS-DELIVER of "hellohello" from 27838890001 (type C8) through the
    // centre +27381000015, stamped 99-03-29 15:16:59 +02:00.
    SmsDeliver m;
    m.sca = "+27381000015";
    m.sender = "27838890001";
    m.senderToa = 0xC8;
    m.text = u"hellohello";
    m.time = SmsTime{99, 3, 29, 15, 16, 59, 8};
    auto e = encodeDeliver(m);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hex, "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
    EXPECT_EQ(e->tpduLength, 28);
}

TEST(PduCoding, SubmitOfThePublishedExampleIsRead) {
    std::string why;
    auto info = parseSmsPdu("0011000B916407281553F80000AA0AE8329BFD4697D9EC37", 23, &why);
    ASSERT_TRUE(info) << why;
    EXPECT_EQ(info->mti, 1);
    EXPECT_EQ(info->address, "+46708251358");
    EXPECT_EQ(info->text, u"hellohello");
    EXPECT_FALSE(parseSmsPdu("0011000B916407281553F80000AA0AE8329BFD4697D9EC37", 24, &why));
    EXPECT_FALSE(parseSmsPdu("0011000B916407281553F80000AA0AE8329B", 16, &why));
    EXPECT_FALSE(parseSmsPdu("00ZZ", 1, &why));
}

TEST(PduCoding, UcsTwoAndEightBitBodies) {
    SmsDeliver m;
    m.sender = "+4915112345";
    m.dcs = kDcsUcs2;
    m.text = u"\u041F\u0440\u0438";
    auto e = encodeDeliver(m);
    ASSERT_TRUE(e);
    // Service centre 00, first octet 04, address, PID, DCS 08, time, UDL 06, three UCS-2 units.
    EXPECT_EQ(e->hex.substr(0, 4), "0004");
    EXPECT_EQ(e->hex.substr(e->hex.size() - 14), "06041F04400438");
    auto info = parseSmsPdu(e->hex, e->tpduLength, nullptr);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text, m.text);
    EXPECT_EQ(info->address, "+4915112345");

    m.dcs = kDcs8bit;
    m.data = {0x01, 0x02, 0xFF};
    e = encodeDeliver(m);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hex.substr(e->hex.size() - 8), "030102FF");
}

TEST(PduCoding, ConcatenatedPartsCarryTheHeaderAndFillBits) {
    // 23.040 9.2.3.24.1: element 00, length 3, reference, total, sequence; with a six-octet
    // header the 7-bit text starts after one fill bit.
    SmsDeliver one;
    one.sender = "123";
    one.text = u"A";
    one.udh = {0x00, 0x03, 0xCC, 0x02, 0x01};
    auto e = encodeDeliver(one);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hex.substr(e->hex.size() - 16), "08050003CC020182");
    EXPECT_EQ(e->hex.substr(2, 2), "44");  // header indicator set

    SmsDeliver longText;
    longText.sender = "+15550123";
    longText.text = std::u16string(161, u'x');
    auto parts = splitDeliver(longText, 7);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text.size(), 153u);
    EXPECT_EQ(parts[1].text.size(), 8u);
    EXPECT_EQ(parts[1].udh, (std::vector<uint8_t>{0x00, 0x03, 7, 2, 2}));
    for (auto& p : parts) {
        auto pe = encodeDeliver(p);
        ASSERT_TRUE(pe);
        auto info = parseSmsPdu(pe->hex, pe->tpduLength, nullptr);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->concatRef, 7);
        EXPECT_EQ(info->concatTotal, 2);
        EXPECT_EQ(info->text, p.text);
    }
    // Exactly 160 septets need no header; a UCS-2 text of 71 characters needs two parts.
    longText.text = std::u16string(160, u'x');
    EXPECT_EQ(splitDeliver(longText, 1).size(), 1u);
    longText.dcs = kDcsUcs2;
    longText.text = std::u16string(71, u'\u00E9');
    EXPECT_EQ(splitDeliver(longText, 1).size(), 2u);
}

TEST(PduCoding, AddressForms) {
    EXPECT_EQ(toHex(encodeAddress("+491721234567")), "0C91947112325476");
    EXPECT_EQ(toHex(encodeAddress("12345")), "05812143F5");
    // Alphanumeric: TON 5, length in semi-octets of the packed septets.
    EXPECT_EQ(toHex(encodeAddress("Info")), "07D049B7F90D");
    EXPECT_EQ(toHex(encodeSca("")), "00");
}

TEST(PduCoding, CellBroadcastPageLayout) {
    CbPage p;
    p.geographicalScope = 3;
    p.messageCode = 0x123;
    p.updateNumber = 2;
    p.messageId = 50;
    p.text = u"hellohello";
    auto hex = encodeCbPage(p);
    ASSERT_TRUE(hex);
    ASSERT_EQ(hex->size(), 176u);  // 88 octets
    EXPECT_EQ(hex->substr(0, 12), "D23200320F11");
    EXPECT_EQ(hex->substr(12, 16), "E8329BFD4697D9EC");
    // The rest of the 93 septets is carriage returns.
    auto body = unpackSeptets(*fromHex(hex->substr(12)), 93);
    EXPECT_EQ(body[10], 0x0D);
    EXPECT_EQ(body[92], 0x0D);

    p.text = std::u16string(100, u'a');
    auto pages = splitCb(p);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(encodeCbPage(pages[1])->substr(10, 2), "22");  // page 2 of 2
    p.text = u"\u4E2D";
    EXPECT_FALSE(encodeCbPage(p));
}

TEST(PduCoding, StatusReport) {
    StatusReport r;
    r.messageReference = 0x2A;
    r.recipient = "+15550123";
    auto e = encodeStatusReport(r);
    EXPECT_EQ(e.hex.substr(0, 6), "00062A");
    EXPECT_EQ(e.tpduLength, int(e.hex.size() / 2) - 1);
}
