// Ejecting the modem's built-in CD-ROM medium, so that the user is not left with its installer
// disc mounted. The desktop's automounter mounts the medium some seconds after it appears; the
// eject waits for that, then tries again on a timer for a while, and gives up. Nothing else waits
// for it: the modem's ports are reported whatever becomes of the medium.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class EjectResult {
    Ejected,     // unmounted (when it was) and ejected
    NotMounted,  // nothing mounted from it yet: try again later
    Failed,      // the service refused (busy, not authorised, ...): try again later
    NoService,   // nobody on the bus to do it: give up
};

class VolumeEjector {
public:
    virtual ~VolumeEjector() = default;
    // Unmounts the medium of the block device (/dev/sr1) and ejects it. Blocks for the service's
    // answer; called on one thread only.
    virtual EjectResult Eject(const std::string& devnode) = 0;
};

// The timer for the tries, on a thread of its own so that a slow service holds nobody up.
class EjectQueue {
public:
    enum class Outcome { Ejected, GaveUp, NoService };
    using Listener = std::function<void(const std::string& devnode, Outcome, int tries)>;

    // The first try comes delay after Schedule, each further one delay after the last, at most
    // maxTries in all.
    EjectQueue(std::unique_ptr<VolumeEjector> ejector, std::chrono::milliseconds delay,
               int maxTries);
    ~EjectQueue();  // drops what is queued; waits for a running try
    EjectQueue(const EjectQueue&) = delete;
    EjectQueue& operator=(const EjectQueue&) = delete;

    // Queues a medium; one already queued keeps its place and count.
    void Schedule(const std::string& devnode);
    // Drops a medium (it has gone).
    void Cancel(const std::string& devnode);
    // Told of each medium's end, on the queue's thread; set before the first Schedule.
    void SetListener(Listener listener);

private:
    struct Job {
        std::string devnode;
        std::chrono::steady_clock::time_point due;
        int tries = 0;
    };
    void Run();

    std::unique_ptr<VolumeEjector> m_ejector;
    const std::chrono::milliseconds m_delay;
    const int m_maxTries;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Job> m_jobs;
    std::string m_running;  // the medium being tried, outside the lock
    bool m_stop = false;
    Listener m_listener;
    std::thread m_thread;
};
