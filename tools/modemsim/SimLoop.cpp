/*
 * Runs one poll(2) loop that serves descriptors, posted tasks and timers in turn on a single
 * thread, and builds pseudo-terminal ports on top of it. A turn polls the wake descriptor and the
 * watches, calls the ready ones, then runs tasks, due timers and the after-turn hook. Other
 * threads come in through the locked task list; the watch and timer maps have no lock and belong
 * to the loop thread. A port feeds the loop its master and an inotify descriptor, whose open count
 * decides whether output is kept and the master polled. Port callbacks may destroy the port, so
 * its code checks m_master again after calling them.
 */
#include "SimLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace modemsim {

EventLoop::EventLoop() {
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

EventLoop::~EventLoop() {
    if (m_wakeFd >= 0) close(m_wakeFd);
}

// An eventfd adds up its writes, so several wakes before a turn end as one readable event. The
// result can be ignored: a write that fails because the counter is full leaves the descriptor
// readable anyway.
void EventLoop::wake() {
    uint64_t one = 1;
    ssize_t r = ::write(m_wakeFd, &one, sizeof one);
    (void)r;
}

void EventLoop::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> g(m_taskLock);
        m_tasks.push_back(std::move(task));
    }
    // The task must be in the list before the wake, or the loop could wake, find nothing and sleep
    // again.
    wake();
}

void EventLoop::stop() {
    // Setting the flag from a task keeps m_stop on the loop thread, so it needs no lock. The
    // current turn still finishes its timers and after-turn hook.
    post([this] { m_stop = true; });
}

uint64_t EventLoop::after(int ms, std::function<void()> fn) {
    return at(Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms), std::move(fn));
}

// The id in the key keeps timers with equal times apart and fires them in order of creation. Ids
// start at 1, which leaves 0 free to mean "no timer".
uint64_t EventLoop::at(Clock::time_point when, std::function<void()> fn) {
    uint64_t id = ++m_seq;
    m_timers.emplace(std::make_pair(when, id), std::move(fn));
    m_timerIds.emplace(id, when);
    return id;
}

void EventLoop::cancel(uint64_t id) {
    auto it = m_timerIds.find(id);
    // A timer that has fired is already out of both maps, so a late cancel does nothing.
    if (it == m_timerIds.end()) return;
    m_timers.erase(std::make_pair(it->second, id));
    m_timerIds.erase(it);
}

void EventLoop::watch(int fd, short events, std::function<void(short)> fn) {
    // Watching a descriptor again replaces its entry, and the new generation makes events polled
    // for the old entry stale.
    m_watches[fd] = Watch{events, ++m_gen, std::move(fn)};
}

void EventLoop::setEvents(int fd, short events) {
    auto it = m_watches.find(fd);
    if (it != m_watches.end()) it->second.events = events;
}

void EventLoop::unwatch(int fd) {
    m_watches.erase(fd);
}

void EventLoop::runTasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> g(m_taskLock);
        // Swapping the list out lets tasks run without the lock, so a task may post another; that
        // one waits for the next turn.
        tasks.swap(m_tasks);
    }
    for (auto& t : tasks) t();
}

int EventLoop::nextTimeoutMs() {
    if (m_timers.empty()) return -1;
    auto d = m_timers.begin()->first.first - Clock::now();
    if (d <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    // The cast rounds down, so one is added: with 1.4 ms left the wait is 2 ms. Waiting 1 ms would
    // wake too early and then spin on zero time-outs.
    return int(ms) + 1;
}

void EventLoop::runTimers() {
    // The time is read once, so a callback that re-arms itself with a positive delay cannot hold
    // the loop here.
    auto now = Clock::now();
    while (!m_timers.empty() && m_timers.begin()->first.first <= now) {
        auto it = m_timers.begin();
        auto fn = std::move(it->second);
        // Both entries go before the call, so the callback may add timers or cancel its own id.
        m_timerIds.erase(it->first.second);
        m_timers.erase(it);
        fn();
    }
}

void EventLoop::run() {
    m_loopThread = std::this_thread::get_id();
    while (!m_stop) {
        std::vector<pollfd> fds;
        std::vector<uint64_t> gens;
        // Slot 0 is the wake descriptor; fds and gens stay parallel, and the dispatch below starts
        // at 1.
        fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
        gens.push_back(0);
        for (auto& [fd, w] : m_watches) {
            fds.push_back(pollfd{fd, w.events, 0});
            gens.push_back(w.gen);
        }
        int n = ::poll(fds.data(), fds.size(), nextTimeoutMs());
        if (n < 0 && errno != EINTR) break;
        if (n > 0) {
            if (fds[0].revents) {
                uint64_t v;
                while (::read(m_wakeFd, &v, sizeof v) > 0) {
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                auto it = m_watches.find(fds[i].fd);
                // An earlier callback in this turn may have unwatched the descriptor, or closed it
                // and watched a new one with the same number. The generation shows that these
                // events belong to the old one.
                if (it == m_watches.end() || it->second.gen != gens[i]) continue;
                auto fn = it->second.fn;  // the callback may unwatch itself
                fn(fds[i].revents);
            }
        }
        runTasks();
        runTimers();
        if (m_afterTurn) m_afterTurn();
    }
    // Tasks posted after the last turn took its list still run.
    runTasks();
}

PtyPort::PtyPort(EventLoop& loop, DataFn onData, PeerFn onPeer)
    : m_loop(loop), m_onData(std::move(onData)), m_onPeer(std::move(onPeer)) {}

PtyPort::~PtyPort() {
    destroy();
}

bool PtyPort::create(std::string* error) {
    destroy();
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        if (error) *error = std::string("posix_openpt: ") + std::strerror(errno);
        if (m >= 0) close(m);
        return false;
    }
    char name[128];
    if (ptsname_r(m, name, sizeof name) != 0) {
        if (error) *error = "ptsname failed";
        close(m);
        return false;
    }
    // Raw from the start: the terminal settings outlive later opens and closes of the slave.
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s >= 0) {
        termios t{};
        if (tcgetattr(s, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B115200);
            cfsetospeed(&t, B115200);
            tcsetattr(s, TCSANOW, &t);
        }
        // Closing before the inotify watch is added keeps this open and close out of m_opens.
        close(s);
    }
    // The loop thread does the reads and writes, so neither may block.
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    m_master = m;
    m_path = name;
    m_opens = 0;
    m_hup = true;  // nobody has the slave open yet
    m_out.clear();
    m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify >= 0 &&
        inotify_add_watch(m_notify, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) >= 0) {
        m_loop.watch(m_notify, POLLIN, [this](short) { onNotify(); });
    } else {
        // Without inotify the port is treated as always open.
        if (m_notify >= 0) close(m_notify);
        m_notify = -1;
        m_opens = 1;
        m_hup = false;
    }
    updateWatch();
    return true;
}

// Can be called repeatedly: a second call finds no descriptors and no open peer, and reports
// nothing. The peer callback comes last, when the port's state is already cleared.
void PtyPort::destroy() {
    if (m_notify >= 0) {
        m_loop.unwatch(m_notify);
        close(m_notify);
        m_notify = -1;
    }
    if (m_master >= 0) {
        m_loop.unwatch(m_master);
        close(m_master);
        m_master = -1;
        // The kernel may drop the slave's device node a moment after the close when it was
        // being watched; an unplugged port must be gone when unplug returns.
        struct stat st;
        // Waits at most 200 times 0.5 ms, about 100 ms, and blocks the calling thread meanwhile.
        for (int i = 0; i < 200 && !m_path.empty() && ::stat(m_path.c_str(), &st) == 0; ++i) {
            timespec ts{0, 500000};
            nanosleep(&ts, nullptr);
        }
    }
    m_watched = false;
    bool wasOpen = m_opens > 0;
    m_opens = 0;
    m_out.clear();
    m_path.clear();
    if (wasOpen && m_onPeer) m_onPeer(false);
}

void PtyPort::updateWatch() {
    if (m_master < 0) return;
    // A master whose slave is closed reports POLLHUP whatever is asked, so it leaves the
    // poll set until inotify reports the next open.
    bool want = !m_hup || m_opens > 0;
    // After the last close m_hup is still false, so the master stays polled until the hang-up
    // arrives and bytes written just before the close are still read.
    if (!want) {
        if (m_watched) m_loop.unwatch(m_master);
        m_watched = false;
        return;
    }
    short ev = 0;
    if (m_reading) ev |= POLLIN;
    if (!m_out.empty()) ev |= POLLOUT;
    // An existing watch has just its events changed, since a new one would get a new generation
    // and lose events already polled.
    if (!m_watched) {
        m_loop.watch(m_master, ev, [this](short r) { onMaster(r); });
        m_watched = true;
    } else {
        m_loop.setEvents(m_master, ev);
    }
}

void PtyPort::onNotify() {
    alignas(inotify_event) char buf[4096];
    bool changed = false;
    while (true) {
        ssize_t n = ::read(m_notify, buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->mask & IN_OPEN) {
                ++m_opens;
                m_hup = false;
                changed = true;
                // Reported on the step from 0 to 1 opens; a second opener raises the count
                // silently.
                if (m_opens == 1 && m_onPeer) m_onPeer(true);
            }
            if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (m_opens > 0) --m_opens;
                changed = true;
                if (m_opens == 0) {
                    // Counted before the callback, so the callback already sees the new session
                    // number.
                    ++m_session;
                    m_out.clear();
                    // What the last reader left unread is not for the next one.
                    if (m_master >= 0) tcflush(m_master, TCOFLUSH);
                    if (m_onPeer) m_onPeer(false);
                }
            }
            p += sizeof(inotify_event) + e->len;
        }
        if (m_master < 0) return;  // a callback destroyed the port
    }
    if (changed) updateWatch();
}

void PtyPort::onMaster(short revents) {
    // Opens and closes first, so bytes are always taken with the right peer in mind.
    if (m_notify >= 0) {
        onNotify();
        if (m_master < 0) return;
    }
    if (revents & POLLIN) {
        // One read a turn is enough: poll reports what is left again next time.
        char buf[4096];
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            if (m_onData) m_onData(std::string_view(buf, size_t(n)));
            if (m_master < 0) return;
        }
    }
    if ((revents & POLLOUT) && !m_out.empty()) flushOut();
    // A hang-up together with POLLIN means bytes are still waiting, so it is not acted on until it
    // comes alone.
    if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) {
        m_hup = true;
        if (m_notify < 0) {
            // No way to learn of the next open: keep polling, but not in a tight loop.
            m_loop.unwatch(m_master);
            m_watched = false;
            m_loop.after(50, [this] {
                m_hup = false;
                updateWatch();
            });
            return;
        }
    }
    updateWatch();
}

void PtyPort::flushOut() {
    while (!m_out.empty() && m_master >= 0) {
        ssize_t n = ::write(m_master, m_out.data(), m_out.size());
        // A full terminal buffer ends the loop with the unsent tail kept in order; updateWatch
        // then asks for POLLOUT while it remains.
        if (n <= 0) break;
        m_out.erase(0, size_t(n));
    }
}

void PtyPort::write(std::string_view bytes) {
    if (m_master < 0 || m_opens <= 0) return;  // nobody listens: lost, as on a real port
    m_out.append(bytes);
    flushOut();
    updateWatch();
}

void PtyPort::setReading(bool on) {
    m_reading = on;
    updateWatch();
}

}  // namespace modemsim
