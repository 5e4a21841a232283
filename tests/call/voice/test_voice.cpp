// Call audio with a sound device of the test's own, ticked by the test (one tick is one 80 ms
// period), and a pseudo-terminal as the modem's voice port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "../TickedAudio.h"
#include "AppPaths.h"
#include "VoiceMgr.h"

namespace {

// The sound device of the tests, ticked one period at a time.
using FakeBackend = TickedBackend;

// Byte i of the test's sound.
char Pattern(size_t i) {
    // Since 2560 is a multiple of 256, the first term repeats from block to block and the second
    // adds one for each block. Byte 0 is 0 and byte 2560 is 1, so blocks played out of order do
    // not compare equal.
    return static_cast<char>((i * 7 + i / 2560) & 0xFF);
}

class VoiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Borrowed: the manager owns the backend, so this pointer is good only after Make and while
    // that manager lives.
    FakeBackend* backend = nullptr;
    std::unique_ptr<VoiceMgr> mgr;
    std::mutex lock;
    std::condition_variable pushed;

    void Make(VoiceOptions opt = {}) {
        AppPaths::SetProfileDir(dir.path());
        auto b = std::make_unique<FakeBackend>();
        backend = b.get();
        mgr = std::make_unique<VoiceMgr>(opt, std::move(b));
        ASSERT_TRUE(mgr->Prepare());
        // Taking the lock before notifying keeps a push from slipping in between a waiter's look
        // at the queue and its going to sleep.
        mgr->SetPushHook([this] {
            std::lock_guard<std::mutex> l(lock);
            pushed.notify_all();
        });
    }
    // The profile directory is a static setting that outlives the fixture, while the temporary
    // directory is removed with it.
    void TearDown() override { AppPaths::SetProfileDir(QString()); }
    // Returns false if five seconds pass with fewer blocks queued, so a lost push fails the test
    // instead of hanging it.
    bool WaitQueued(size_t blocks) {
        std::unique_lock<std::mutex> l(lock);
        return pushed.wait_for(l, std::chrono::seconds(5),
                               [&] { return mgr->QueuedBlocks() >= blocks; });
    }
    std::vector<char> Play() {
        // The filler is not zero, so a callback that leaves the buffer untouched cannot pass for
        // silence.
        std::vector<char> out(mgr->BufferSize(), 'x');
        backend->play->Tick(out.data(), out.size());
        return out;
    }
    // Numbers blocks by their place in the pattern: PushBlocks(7, 1) sends bytes 17920 to 20479
    // when a block is 2560 bytes. IsBlock takes the same numbers.
    void PushBlocks(size_t first, size_t count) {
        std::vector<char> b(mgr->BufferSize());
        for (size_t k = first; k < first + count; ++k) {
            for (size_t i = 0; i < b.size(); ++i) b[i] = Pattern(k * b.size() + i);
            mgr->PushSoundData(b.data(), static_cast<unsigned>(b.size()));
        }
    }
    static bool IsBlock(const std::vector<char>& got, size_t k) {
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != Pattern(k * got.size() + i)) return false;
        return true;
    }
    static bool IsSilence(const std::vector<char>& got) {
        for (char c : got)
            if (c) return false;
        return true;
    }
};

// A pseudo-terminal pair: the manager opens the slave by name, and the test reads and writes the
// master as if it were the modem.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave must be granted and unlocked before it can be opened by name.
        grantpt(master);
        unlockpt(master);
        slave = ptsname(master);
    }
    ~Pty() { ::close(master); }
    // Collects at least the wanted bytes, and may return more, as a read takes whatever is there.
    // Five seconds without data ends it with a short result, which then fails the caller's
    // comparison.
    std::string Read(size_t want) {
        std::string got;
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

TEST_F(VoiceTest, PortReadsBecomeWholeBlocksInOrder) {
    Make();
    Pty pty;
    ASSERT_TRUE(mgr->AttachPort(pty.slave.c_str()));
    ASSERT_TRUE(mgr->StartPlay());
    // Ten reads of 511 bytes, as the port delivers them: two whole blocks and 30 bytes more.
    std::string bytes;
    for (size_t i = 0; i < 5110; ++i) bytes += Pattern(i);
    // Reads do not line up with blocks: five of them give 2555 bytes, so the sixth supplies the
    // last five bytes of block 0 and the start of block 1.
    for (size_t off = 0; off < bytes.size(); off += 511)
        ASSERT_EQ(::write(pty.master, bytes.data() + off, 511), 511);
    // The 5110 bytes fill one block of 2560 and leave 2550, ten short of a second, so one block is
    // all there is to wait for.
    ASSERT_TRUE(WaitQueued(1));
    EXPECT_TRUE(IsBlock(Play(), 0));
    // The block pushed is the next period's sound: no delay of our own beyond one block.
    EXPECT_TRUE(IsSilence(Play()));
    mgr->ReleasePort();
}

TEST_F(VoiceTest, MicrophoneBlocksGoToTheModemUnchanged) {
    Make();
    Pty pty;
    ASSERT_TRUE(mgr->AttachPort(pty.slave.c_str()));
    ASSERT_TRUE(mgr->StartCapture());
    std::vector<char> b(mgr->BufferSize());
    // Multiplying by 7 runs through all 256 byte values, newline and control characters included,
    // so terminal translation on the port would show up in the comparison.
    for (size_t i = 0; i < b.size(); ++i) b[i] = Pattern(i);
    backend->capture->Tick(b.data(), b.size());
    EXPECT_EQ(pty.Read(b.size()), std::string(b.begin(), b.end()));
    mgr->StopCapture();
    mgr->ReleasePort();
}

TEST_F(VoiceTest, QueueRules) {
    Make();
    PushBlocks(0, 3);  // playback stopped: dropped
    EXPECT_EQ(mgr->QueuedBlocks(), 0u);
    ASSERT_TRUE(mgr->StartPlay());
    EXPECT_TRUE(IsSilence(Play()));  // starved: silence, and it keeps playing
    PushBlocks(0, VoiceMgr::kMaxQueued + 2);
    EXPECT_EQ(mgr->QueuedBlocks(), VoiceMgr::kMaxQueued);
    EXPECT_TRUE(IsBlock(Play(), 2));  // the two oldest went
    mgr->StopPlay();
    // Stopping discards what was still waiting, so old sound cannot open the next call.
    EXPECT_EQ(mgr->QueuedBlocks(), 0u);
    ASSERT_TRUE(mgr->StartPlay());
    // Block 3 was next in line before the stop, and block 7 has different bytes, so a leftover
    // would be noticed.
    PushBlocks(7, 1);
    EXPECT_TRUE(IsBlock(Play(), 7));
}

TEST_F(VoiceTest, RecordingsAreNewFilesOfEachCall) {
    VoiceOptions opt;
    opt.saveAudioFile = true;
    Make(opt);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());  // nothing at start-up
    std::vector<std::string> plays;
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(mgr->StartPlay());
        ASSERT_TRUE(mgr->StartCapture());
        // Both paths are taken while the streams run, and the files are opened after both have
        // stopped.
        plays.push_back(mgr->PlayFilePath());
        const std::string record = mgr->RecordFilePath();
        EXPECT_EQ(record.substr(record.size() - 4), ".caf");
        PushBlocks(0, 2);
        std::vector<char> mic(mgr->BufferSize(), 1);
        backend->capture->Tick(mic.data(), mic.size());
        mgr->StopCapture();
        mgr->StopPlay();
        SF_INFO info{};
        SNDFILE* f = sf_open(record.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_CAF);
        // One microphone block of 2560 bytes gives 1280 frames, two bytes each.
        EXPECT_EQ(info.frames, 1280);
        sf_close(f);
        f = sf_open(plays.back().c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        // Playback is not ticked in this loop, so the two blocks are recorded because they were
        // pushed, not because the device took them.
        EXPECT_EQ(info.frames, 2560);
        sf_close(f);
    }
    EXPECT_NE(plays[0], plays[1]);  // same second: a new name, the first call's file kept
    // Two calls with a playback and a microphone file each, and nothing else left in the
    // directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

// Builds its own manager because Make insists that Prepare succeeds.
TEST_F(VoiceTest, NoSoundDeviceLeavesCallsWithoutAudio) {
    AppPaths::SetProfileDir(dir.path());
    auto b = std::make_unique<FakeBackend>();
    b->fail = true;
    VoiceMgr m({}, std::move(b));
    EXPECT_FALSE(m.Prepare());
    EXPECT_FALSE(m.IsPlaybackAvailable());
    EXPECT_FALSE(m.StartPlay());
    EXPECT_FALSE(m.StartCapture());
    // Without a device a push still reports success, so the reader of the port has no error to
    // handle.
    EXPECT_TRUE(m.PushSoundData("ab", 2));
}

// Pushes race with start and stop from another thread. The 511-byte pieces leave part of a block
// pending at most stops.
TEST_F(VoiceTest, StopWhileTheReaderPushes) {
    Make();
    std::atomic<bool> run{true};
    std::thread reader([&] {
        std::vector<char> b(511, 3);
        while (run) mgr->PushSoundData(b.data(), static_cast<unsigned>(b.size()));
    });
    std::vector<char> out(mgr->BufferSize());
    for (int i = 0; i < 200; ++i) {
        mgr->StartPlay();
        backend->play->Tick(out.data(), out.size());
        mgr->StopPlay();
    }
    run = false;
    reader.join();
    // Checked after the join, so no push can still be under way. Pushes made after the last stop
    // must have been dropped.
    EXPECT_EQ(mgr->QueuedBlocks(), 0u);
}

TEST(AlsaAudio, NullDeviceRunsAndStops) {
    auto alsa = CreateAlsaBackend("null");
    std::string error;
    std::mutex m;
    std::condition_variable cv;
    int fills = 0;
    // The callback uses the mutex, condition and counter by reference. They are declared before
    // the stream, so they outlive it.
    auto s = alsa->OpenPlayback(AudioFormat{}, 2560,
                                [&](char* d, size_t n) {
                                    std::memset(d, 0, n);
                                    std::lock_guard<std::mutex> l(m);
                                    ++fills;
                                    cv.notify_all();
                                },
                                &error);
    if (!s) GTEST_SKIP() << "no ALSA null device here: " << error;
    ASSERT_TRUE(s->Start());
    {
        std::unique_lock<std::mutex> l(m);
        // Three fills show that the device keeps asking for sound, beyond a first fill at the
        // start.
        EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return fills >= 3; }));
    }
    s->Stop(false);
    EXPECT_FALSE(s->IsRunning());
}

}  // namespace
