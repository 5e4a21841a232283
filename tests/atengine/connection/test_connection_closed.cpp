// A Connection without a port: every operation answers 100 and nothing is opened or written.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Connection.h"

namespace {

TEST(ConnectionClosed, LifeCycleWithoutAPort) {
    Connection c;
    EXPECT_FALSE(c.IsOpen());
    EXPECT_TRUE(c.Close());  // nothing to close
    EXPECT_FALSE(c.AbortCommand());
    EXPECT_FALSE(c.Open("/nonexistent/tty-for-test", nullptr));
    EXPECT_EQ(c.m_comm, nullptr);
    EXPECT_EQ(c.m_medrv, nullptr);
    EXPECT_FALSE(c.AttachVoicePort("/nonexistent/voice-for-test", nullptr, nullptr));
    EXPECT_EQ(c.m_voice, nullptr);
    c.WriteVoice("abc", 3);  // no voice port: nothing happens
    EXPECT_TRUE(c.ReleaseVoicePort());
    EXPECT_TRUE(c.Shutdown());
    EXPECT_FALSE(c.m_b0x81CharSet);
}

TEST(ConnectionClosed, EveryOperationAnswers100) {
    Connection c;
    int i = 0, j = 0, k = 0, l = 0;
    signed char sc = 0;
    char flags[3] = {};
    unsigned u = 0;
    CString s, s2;
    std::string bs;
    std::vector<int> vi;
    std::vector<CString> vs;
    std::vector<OPERINFOEX> ops;
    std::vector<CALL> calls;
    CFSTRUCT cf;
    CBCONFIG cb;
    ATRESULT r;
    int info[4] = {};
    const std::vector<std::function<int()>> ops100 = {
        [&] { return c.Ping(); },
        [&] { return c.SelectSmsStorage("SM", ""); },
        [&] { return c.GetSmsStorage(1, s); },
        [&] { return c.GetSmsStorageUsage("SM", &i, &j); },
        [&] { return c.CountSms("SM", vi); },
        [&] { return c.GetSmsc(s); },
        [&] { return c.SetSmsc("+123"); },
        [&] { return c.SetSmsFormat(0); },
        [&] { return c.SetSmsIndication(2, 1, 2, 1, 0); },
        [&] { return c.ReadSms(1, &r); },
        [&] { return c.SendSmsPdu(3, "0011000391", &r); },
        [&] { return c.DeleteSms(1, &r); },
        [&] { return c.WriteSmsPdu(3, 2, "0011000391", &r); },
        [&] { return c.SelectPbStorage("SM"); },
        [&] { return c.CountPbk("SM", info, 255); },
        [&] { return c.ListPbStorages(vs); },
        [&] { return c.ReadPbEntry(1, &r); },
        [&] { return c.WritePbEntry(5, std::string(), &r); },
        [&] { return c.SetCharset("UCS2"); },
        [&] { return c.QuerySim(&i); },
        [&] { return c.QueryPin(bs); },
        [&] { return c.QueryPinCount(&i, 1); },
        [&] { return c.PinValidate("1234", ""); },
        [&] { return c.GetSimLock(&sc); },
        [&] { return c.GetIMSI(s); },
        [&] { return c.GetIMEI(s); },
        [&] { return c.PowerOn(1); },
        [&] { return c.PowerOff(); },
        [&] { return c.SetRegReport(2, 2); },
        [&] { return c.GetRegStatus(&i); },
        [&] { return c.GetOperator(2, &i, s); },
        [&] { return c.ListOperator(ops); },
        [&] { return c.SetOperator(0, "", -1); },
        [&] { return c.QueryRatPs(&i, &j, &k, &l); },
        [&] { return c.SetNetWorkType(2); },
        [&] { return c.SetAPN("internet"); },
        [&] { return c.GetFacLock(&i, "AO", 1); },
        [&] { return c.ReadCF(&cf); },
        [&] { return c.ReadCW(&i, 0); },
        [&] { return c.GetClir(&i, &j); },
        [&] { return c.SendUssd(1, "*100#"); },
        [&] { return c.MakeCall("5551234"); },
        [&] { return c.EndCall(); },
        [&] { return c.HoldCall(1, 0); },
        [&] { return c.QueryCall(calls); },
        [&] { return c.SendDtmf('5'); },
        [&] { return c.ExtErr(&u, s); },
        [&] { return c.GetAoc(&i); },
        [&] { return c.GetPuc(s, s2); },
        [&] { return c.GetMute(&i); },
        [&] { return c.StkRespond(CString("810301")); },
        [&] { return c.StkCall(1); },
        [&] { return c.GetCbConfig(cb); },
        [&] { return c.SetCbConfig(true, false, "", ""); },
        [&] { return c.GetEtwsMode(flags); },
        [&] { return c.SimReadBinary(0x6F07, bs); },
    };
    for (size_t n = 0; n < ops100.size(); ++n) EXPECT_EQ(ops100[n](), AT_RC_ERROR) << "row " << n;
    EXPECT_EQ(c.QueryInd(&i), AT_RC_OK);            // a failed query leaves the value and answers 0
    EXPECT_EQ(c.SetOperator(3, "", -1), AT_RC_OK);  // no such mode: nothing to do
}

}  // namespace
