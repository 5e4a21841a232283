// The simulator's single event loop (poll(2) on every descriptor, timers, tasks posted from
// other threads) and its pseudo-terminal ports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace modemsim {

using Clock = std::chrono::steady_clock;

class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs on the calling thread until stop().
    void run();
    void stop();                            // any thread
    void post(std::function<void()> task);  // any thread
    bool inLoop() const { return std::this_thread::get_id() == m_loopThread.load(); }

    // Loop thread only.
    uint64_t after(int ms, std::function<void()> fn);
    uint64_t at(Clock::time_point when, std::function<void()> fn);
    void cancel(uint64_t id);
    void watch(int fd, short events, std::function<void(short)> fn);
    void setEvents(int fd, short events);
    void unwatch(int fd);
    // Runs at the end of every turn of the loop (after its events, tasks and timers). Set it
    // before run() or from the loop thread.
    void setAfterTurn(std::function<void()> fn) { m_afterTurn = std::move(fn); }

private:
    struct Timer {
        Clock::time_point when;
        uint64_t seq;
        std::function<void()> fn;
    };
    struct Watch {
        short events;
        uint64_t gen;
        std::function<void(short)> fn;
    };
    void wake();
    void runTasks();
    int nextTimeoutMs();
    void runTimers();

    int m_wakeFd = -1;
    bool m_stop = false;
    std::function<void()> m_afterTurn;
    std::atomic<std::thread::id> m_loopThread;
    std::mutex m_taskLock;
    std::vector<std::function<void()>> m_tasks;
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> m_timers;
    std::map<uint64_t, Clock::time_point> m_timerIds;
    uint64_t m_seq = 0;
    std::map<int, Watch> m_watches;
    uint64_t m_gen = 0;
};

// One pseudo-terminal: the master side stays with the simulator, the slave path is what the
// application opens. Opens and closes of the slave are followed with inotify, so a closed
// slave is waited for (no POLLHUP spinning) and output meant for a closed port is dropped,
// as a real device's would be.
class PtyPort {
public:
    using DataFn = std::function<void(std::string_view)>;
    using PeerFn = std::function<void(bool open)>;
    PtyPort(EventLoop& loop, DataFn onData, PeerFn onPeer);
    ~PtyPort();

    bool create(std::string* error);
    void destroy();
    bool exists() const { return m_master >= 0; }
    const std::string& path() const { return m_path; }
    bool peerOpen() const { return m_opens > 0; }
    // Counts the application's closes: output scheduled before a close is not for the next opener.
    unsigned long session() const { return m_session; }

    void write(std::string_view bytes);
    // While not reading, the application's writes fill the terminal buffer and then block.
    void setReading(bool on);
    bool reading() const { return m_reading; }
    size_t pendingOutput() const { return m_out.size(); }

private:
    void updateWatch();
    void onMaster(short revents);
    void onNotify();
    void flushOut();

    EventLoop& m_loop;
    DataFn m_onData;
    PeerFn m_onPeer;
    int m_master = -1;
    int m_notify = -1;
    std::string m_path;
    int m_opens = 0;
    unsigned long m_session = 0;
    bool m_hup = false;
    bool m_reading = true;
    bool m_watched = false;
    std::string m_out;
};

}  // namespace modemsim
