// The serial port on a pseudo-terminal: configuration, the reader thread, writes and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "ChannelProbe.h"
#include "CommModule.h"
#include "Connection.h"
#include "PtyPair.h"

namespace {

struct Chunks {
    std::mutex lock;
    std::condition_variable cond;
    std::vector<std::string> chunks;
    size_t total = 0;
    bool terminated = true;  // every chunk arrived with a NUL after it

    static int Receive(int event, const char* data, unsigned length, void* user) {
        Chunks* self = (Chunks*)user;
        std::lock_guard<std::mutex> lk(self->lock);
        EXPECT_EQ(event, 1);
        self->terminated = self->terminated && data[length] == 0;
        self->chunks.emplace_back(data, length);
        self->total += length;
        self->cond.notify_all();
        return 0;
    }
    bool WaitTotal(size_t n) {
        std::unique_lock<std::mutex> lk(lock);
        return cond.wait_for(lk, std::chrono::seconds(10), [&] { return total >= n; });
    }
};

TEST(CommModule, MissingPathFailsWithoutAThread) {
    probe::LogCapture log;
    CommModule port;
    EXPECT_EQ(port.Open("/dev/nonexistent-modem-port"), -1);
    EXPECT_EQ(port.GetFd(), -1);
    std::string text = probe::LogCapture::Text();
    EXPECT_NE(text.find("[error] opening serial port /dev/nonexistent-modem-port"),
              std::string::npos);
    port.Close();
}

TEST(CommModule, OpensAPseudoTerminalAndHandsOverChunksOfAtMost511) {
    probe::LogCapture log;
    PtyPair pty;
    CommModule port;
    Chunks got;
    ASSERT_GE(port.Open(pty.slavePath.c_str()), 0);
    port.SetReceiveCallback(Chunks::Receive, &got);
    // A pseudo-terminal has no modem lines: refused, logged, tolerated.
    EXPECT_NE(probe::LogCapture::Text().find("Handshake lines currently set to"),
              std::string::npos);

    std::string burst(1500, 'x');
    pty.Send(burst);
    ASSERT_TRUE(got.WaitTotal(burst.size()));
    std::lock_guard<std::mutex> lk(got.lock);
    EXPECT_EQ(got.total, burst.size());
    for (const std::string& c : got.chunks) EXPECT_LE(c.size(), 511u);
    EXPECT_GE(got.chunks.size(), 3u);
    EXPECT_TRUE(got.terminated);
    port.Close();
}

TEST(CommModule, WriteLogsCommandsButNoSecrets) {
    PtyPair pty;
    CommModule port;
    ASSERT_GE(port.Open(pty.slavePath.c_str()), 0);
    struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"AT+CPIN=\"1234\"\r", "[txd] AT+CPIN=\r\n"},
        {"AT+EPIN2=\"1234\",\"5678\"\r", "[txd] AT+EPIN2=\r\n"},
        {"AT+CPWD=\"SC\",\"1111\",\"2222\"\r", "[txd] AT+CPWD=\r\n"},
        {"AT+CLCK=\"SC\",1,\"1234\"\r", "[txd] AT+CLCK=\r\n"},
        {"AT+ECUSD=1,1,\"**04*1234*5678*5678#\"\r", "[txd] AT+ECUSD=\r\n"},
        {"at+cpin=\"1234\"\r", "[txd] at+cpin=\r\n"},
        // the user name and password of a packet context, and of a connection profile
        {"AT+CGPRCO=1,\"user\",\"1234\",\"10.0.0.1\", \"10.0.0.2\",0\r", "[txd] AT+CGPRCO=\r\n"},
        {"AT+MBPC=1,1,0,3,\"Quorvel\",\"internet\",\"1234\",0,0,\"user\"\r", "[txd] AT+MBPC=\r\n"},
        {"AT+CSQ\r", "[txd] AT+CSQ\r\r\n"},
    };
    for (const auto& c : cases) {
        probe::LogCapture log;
        ASSERT_TRUE(port.Write(c.text, (unsigned)strlen(c.text), 0));
        EXPECT_EQ(pty.ReadUntil(c.text), c.text);  // the modem gets every byte
        std::string text = probe::LogCapture::Text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(text.find("1234"), std::string::npos) << text;
    }
    probe::LogCapture log;
    ASSERT_TRUE(port.Write("\x01\x02", 2, 1));  // voice data is never logged
    EXPECT_EQ(probe::LogCapture::Text(), "");
    port.Close();
}

TEST(CommModule, FullBufferWaitsForRoomWithinItsBound) {
    probe::LogCapture log(false);
    PtyPair pty;
    CommModule port;
    ASSERT_GE(port.Open(pty.slavePath.c_str()), 0);
    std::string big(1 << 20, 'v');

    // Someone drains the other side: the write waits for room and delivers every byte.
    std::thread drain([&] { EXPECT_EQ(pty.ReadUntil(big, 20000).size(), big.size()); });
    EXPECT_TRUE(port.Write(big.data(), (unsigned)big.size(), 1));
    drain.join();
    EXPECT_FALSE(port.PortEnded());

    // Nobody reads: the write gives up after its bound and reports the loss.
    int saved = CommModule::s_nWriteWaitMs;
    CommModule::s_nWriteWaitMs = 50;
    probe::LogCapture keep;
    EXPECT_FALSE(port.Write(big.data(), (unsigned)big.size(), 1));
    CommModule::s_nWriteWaitMs = saved;
    std::string text = probe::LogCapture::Text();
    EXPECT_NE(text.find("[Error] write failed"), std::string::npos);
    EXPECT_NE(text.find("[Error] data lost"), std::string::npos);
    EXPECT_TRUE(port.PortEnded()) << "a failed write ends the port";
    port.Close();
}

TEST(CommModule, ReaderEndsWhenTheOtherSideCloses) {
    probe::LogCapture log;
    auto pty = std::make_unique<PtyPair>();
    CommModule port;
    ASSERT_GE(port.Open(pty->slavePath.c_str()), 0);
    EXPECT_FALSE(port.ReaderEnded());
    port.StopReader();
    EXPECT_FALSE(port.PortEnded()) << "a reader stopped by its owner is no end of the port";
    ASSERT_TRUE(port.StartReader());
    pty->CloseMaster();
    EXPECT_TRUE(PollFor([&] { return port.ReaderEnded(); }));
    EXPECT_TRUE(port.PortEnded());
    // The hung-up slave answers read() with 0: the reader ends instead of spinning.
    EXPECT_NE(probe::LogCapture::Text().find("[error]reading com port - end of file"),
              std::string::npos);
    port.Close();
}

TEST(CommModule, ClosedPortCanBeOpenedAgain) {
    probe::LogCapture log(false);
    PtyPair pty;
    for (int i = 0; i < 3; ++i) {
        CommModule port;
        ASSERT_GE(port.Open(pty.slavePath.c_str()), 0) << i;
        ASSERT_TRUE(port.Write("AT\r", 3, 0));
        EXPECT_EQ(pty.ReadUntil("AT\r"), "AT\r");
        port.Close();
    }
}

TEST(RxdLogFilter, CutsEchoedSecretsInEveryChunkSplit) {
    struct {
        std::string received;
        std::string shown;
    } cases[] = {
        {"AT+CPIN=\"1234\"\r\r\nOK\r\n", "AT+CPIN=\r\r\nOK\r\n"},
        {"at+clck=\"SC\",1,\"1234\"\r\r\n+CME ERROR: 16\r\n", "at+clck=\r\r\n+CME ERROR: 16\r\n"},
        {"\r\nOK\r\nAT+CGPRCO=1,\"user\",\"1234\"\r", "\r\nOK\r\nAT+CGPRCO=\r"},
        {"AT+ECUSD=1,1,\"**04*1234*5678*5678#\"\n", "AT+ECUSD=\n"},
        // Only at the start of a line: an answer that holds the text keeps it.
        {"+X: AT+CPIN=\"1234\"\r\n", "+X: AT+CPIN=\"1234\"\r\n"},
        {"AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n", "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n"},
        {"AT+CSQ\r", "AT+CSQ\r"},
    };
    for (const auto& c : cases) {
        // Every split into two chunks, and one byte at a time.
        for (size_t cut = 0; cut <= c.received.size(); ++cut) {
            SCOPED_TRACE(c.received + " cut at " + std::to_string(cut));
            RxdLogFilter f;
            std::string shown = f.Filter(c.received.data(), (unsigned)cut);
            shown += f.Filter(c.received.data() + cut, (unsigned)(c.received.size() - cut));
            EXPECT_EQ(shown, c.shown);
        }
        RxdLogFilter f;
        std::string shown;
        for (char ch : c.received) shown += f.Filter(&ch, 1);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(RxdLogFilter, ReportsEachRawLineWithItsHead) {
    RxdLogFilter f;
    std::vector<std::pair<std::string, bool>> lines;
    auto note = [&](std::string_view head, bool whole) { lines.emplace_back(head, whole); };
    const std::string longLine(40, 'x');
    f.Filter("A", 1, note);
    f.Filter("T\r\r\nOK\r\n", 8, note);
    const std::string rest = longLine + "\r\n";
    f.Filter(rest.data(), (unsigned)rest.size(), note);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::make_pair(std::string("AT"), true));
    EXPECT_EQ(lines[1], std::make_pair(std::string("OK"), true));
    EXPECT_EQ(lines[2], std::make_pair(longLine.substr(0, RxdLogFilter::kHeadSize), false));
}

}  // namespace

// Voice data that the port does not take is dropped after one audio block's time: the audio
// thread that writes it is never held for the port's full write bound.
TEST(CommModule, VoiceWriteNeverWaitsForTheFullBound) {
    probe::LogCapture log(false);
    PtyPair pty;  // nobody reads the other side
    Connection c;
    ASSERT_TRUE(c.AttachVoicePort(pty.slavePath.c_str(), nullptr, nullptr));
    const int saved = CommModule::s_nWriteWaitMs;
    CommModule::s_nWriteWaitMs = 3600 * 1000;
    const std::string block(1 << 20, 'v');
    auto writer = std::async(std::launch::async, [&] { c.WriteVoice(block.data(), (unsigned)block.size()); });
    const bool ended = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    CommModule::s_nWriteWaitMs = saved;
    EXPECT_TRUE(ended);
    if (!ended) pty.CloseMaster();  // lets the writer go before the test ends
    writer.wait();
    c.ReleaseVoicePort();
}
