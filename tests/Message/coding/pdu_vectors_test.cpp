// SMS PDUs of real devices and conformance suites, one case per vector.
#include <gtest/gtest.h>

#include "SMSMessage.h"
#include "TestData.h"
#include "TextConv.h"
#include "coding_hex.h"

namespace {

// The lead byte gives the sequence length n, and 0x3F >> (n - 1) strips its length marker: for E2
// 82 AC, n is 3, the mask is 0x0F, and the result is 0x20AC. A sequence cut off at the end of the
// text stops there; malformed bytes are not detected.
std::wstring FromUtf8(const std::string& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        // One wchar_t per code point, without surrogates, so characters above 0xFFFF need a
        // wchar_t wider than 16 bits.
        out += static_cast<wchar_t>(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

// The year is taken modulo 100 because a stamp may hold 2009 as 9 or as 109; both print as "09".
// The zone is left out.
std::string Scts(const GSMTimeStamp& t) {
    char buf[32];
    snprintf(buf, sizeof buf, "%02u/%02u/%02u,%02u:%02u:%02u", t.Year % 100u, t.Month, t.Day,
             t.Hour, t.Minute, t.Second);
    return buf;
}

}  // namespace

// A vector names only the fields it knows, and each check runs only if its key is there. Vectors
// marked as errors must be refused, and nothing more is asked of them.
TEST(PduVectors, DecodeEachVector) {
    nlohmann::json cases;
    QDIAL_LOAD_TESTDATA(cases, "modem/pdus.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value("name", ""));
        // A TPDU carried by a SIM Toolkit object has no service-centre field.
        const std::string pdu =
            (c.value("tpdu_only", false) ? "00" : "") + c["pdu"].get<std::string>();
        SMSMessage m;
        const bool ok = m.DecodePdu(pdu);
        if (c.value("error", false)) {
            EXPECT_FALSE(ok);
            continue;
        }
        if (c.value("type", "") == "status-report") {
            // Status reports are read through +CDS into their own record, never as a message.
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(m.m_Msg_Type_Indicator, c["type"] == "deliver" ? 0 : 1);
        // Either key is compared with m_DestAddr, which holds the other party in both directions:
        // the sender of a deliver, the recipient of a submit.
        for (const char* key : {"sender", "recipient"}) {
            if (!c.contains(key)) continue;
            // Ours holds an international number with its "+"; these vectors give the type apart.
            std::string want = c[key].get<std::string>();
            std::string toa = key;
            toa += "_toa";
            if (c.value(toa, 0) == 0x91) want.insert(want.begin(), '+');
            EXPECT_EQ(m.m_DestAddr.num_str, want);
        }
        for (const char* key : {"sender_toa", "recipient_toa"})
            if (c.contains(key)) {
                // Puts the type-of-address octet together again: the top bit set, three bits of
                // type, four bits of plan. Type 1 with plan 1 gives 0x91.
                EXPECT_EQ(0x80 | (m.m_DestAddr.AddrType << 4) | m.m_DestAddr.AddrPlane,
                          c[key].get<int>());
            }
        if (c.contains("smsc") && !c["smsc"].is_null()) {
            EXPECT_EQ(m.m_SCAddress.num_str, c["smsc"].get<std::string>());
        }
        if (c.contains("scts")) {
            // Seventeen characters are "yy/mm/dd,hh:mm:ss"; whatever follows them in the vector is
            // cut off.
            EXPECT_EQ(Scts(m.m_SMSTimeStamp), c["scts"].get<std::string>().substr(0, 17));
        }
        if (c.contains("tz_quarters")) {
            // The PDU counts quarter hours and the stamp minutes, so 8 becomes 120. The sign flag
            // is not compared here.
            EXPECT_EQ(m.m_SMSTimeStamp.Timezone, c["tz_quarters"].get<int>() * 15);
        }
        if (c.contains("pid")) {
            EXPECT_EQ(m.m_ProtocolID, c["pid"].get<int>());
        }
        // The coding scheme is kept whole: class, groups and all.
        if (c.contains("dcs")) {
            EXPECT_EQ(m.m_DataCodingScheme, c["dcs"].get<int>());
        }
        if (c.contains("mr")) {
            EXPECT_EQ(m.m_MessageReference, c["mr"].get<int>());
        }
        if (c.contains("udhi")) {
            EXPECT_EQ(m.m_UserDataHeaderIndicator, c["udhi"].get<bool>());
        }
        if (c.contains("text")) {
            EXPECT_EQ(m.GetWText(), FromUtf8(c["text"].get<std::string>()));
        }
        if (c.contains("user_data")) {
            ASSERT_EQ(m.m_TPUD_list.size(), 1u);
            EXPECT_EQ(Hex(m.m_TPUD_list.front()), c["user_data"].get<std::string>());
        }
    }
}

TEST(PduVectors, EncodeGivesTheSameOctets) {
    nlohmann::json cases;
    QDIAL_LOAD_TESTDATA(cases, "modem/pdus.json");
    int encoded = 0;
    for (const auto& c : cases) {
        if (!c.contains("encode_input")) continue;
        SCOPED_TRACE(c.value("name", ""));
        const auto& in = c["encode_input"];
        SMSMessage m;
        m.m_DestAddr.SetNumber(in["number"].get<std::string>(), 0);
        // Switched off because it would set a bit in the first octet that the expected PDUs do not
        // have.
        m.m_RejectDuplicates = false;
        if (in["validity_minutes"].is_null()) {
            // Format 0 leaves the validity field out of the PDU altogether.
            m.m_ValidPeriodFormat = 0;
        } else {
            // Format 2 is the relative one-octet form; 60 minutes become 60 / 5 - 1 = 11.
            m.m_ValidPeriodFormat = 2;
            // Relative validity up to twelve hours: (value + 1) times five minutes.
            m.m_ValidRelativePeriod =
                static_cast<uint16_t>(in["validity_minutes"].get<int>() / 5 - 1);
        }
        m.SetWText(FromUtf8(in["text"].get<std::string>()), false);
        // Encoding uses this global counter for the reference octet, so it is reset for each
        // vector to keep the result independent of the cases before.
        g_smsMessageRef = 0;
        std::string out;
        ASSERT_TRUE(m.EncodeSubmitPdu(out));
        EXPECT_EQ(out, c["pdu"].get<std::string>());
        ++encoded;
    }
    // Without this the test would pass even if no vector had an encode_input.
    EXPECT_GT(encoded, 0);
}
