// Round trip of "AT" -> "OK" through the whole channel (port, reader thread, framing, dispatch,
// completion) next to a bare write/read on the same kind of pseudo-terminal pair, and the CPU
// time an idle open port costs. Logs are silenced: they measure the error stream, not the channel.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "CommModule.h"
#include "DebugPrint.h"
#include "medrv.h"
#if __has_include("ModemSim.h")
#include "ModemSim.h"
#endif

namespace {

// A modem that answers every CR-terminated command with OK at once.
struct InstantModem {
    int master = -1;
    // Run polls the read end and the destructor writes to the other, so the thread can be woken
    // from a poll that has no timeout.
    int wake[2] = {-1, -1};
    std::string slave;
    std::thread thread;

    InstantModem() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) || unlockpt(master)) throw std::runtime_error("pty");
        slave = ptsname(master);
        struct termios t;
        tcgetattr(master, &t);
        // Raw mode also stops the terminal from echoing the answer back to the master, where Run
        // would take each CR in it as another command.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        if (pipe(wake)) throw std::runtime_error("pipe");
        thread = std::thread([this] { Run(); });
    }
    // The byte on the pipe ends Run if it still waits. The join comes before the closes so that
    // the thread never polls a closed descriptor; it also returns at once if Run ended earlier.
    ~InstantModem() {
        char c = 0;
        if (write(wake[1], &c, 1) < 0) {
        }
        thread.join();
        close(wake[0]);
        close(wake[1]);
        close(master);
    }
    void Run() {
        static const char kOk[] = "\r\nOK\r\n";
        char buf[512];
        for (;;) {
            struct pollfd p[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0) continue;
            // Checked before the master, so a stop request wins over commands still unread.
            if (p[1].revents) return;
            ssize_t n = read(master, buf, sizeof buf);
            // On Linux the read fails once the last opener of the slave has closed it, which ends
            // the thread: one modem serves one opening.
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                // Counts CRs, not reads: "AT\r" split over two reads gets one answer, and two
                // commands in one read get two. The size less one leaves out the terminating zero,
                // so six bytes go out.
                if (buf[i] == '\r' && write(master, kOk, sizeof kOk - 1) < 0) return;
            }
        }
    }
};

// Declared first in each benchmark, so it is destroyed last and logging returns only after the
// port and the modem are gone.
struct Quiet {
    DebugSink previous = SetDebugSink([](std::string_view) {});
    ~Quiet() { SetDebugSink(previous); }
};

int OnFinal(ATCHANNEL* ch) {
    return medrv_on_line(ch, nullptr);
}

void BM_BarePtyRoundTrip(benchmark::State& state) {
    Quiet quiet;
    InstantModem modem;
    int fd = open(modem.slave.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    char buf[64];
    for (auto _ : state) {
        if (write(fd, "AT\r", 3) != 3) state.SkipWithError("write");
        size_t got = 0;
        // A read may return part of the answer; the trip ends when all six bytes of "\r\nOK\r\n"
        // are in.
        while (got < 6) {
            ssize_t n = read(fd, buf + got, sizeof buf - got);
            if (n <= 0) break;
            got += (size_t)n;
        }
    }
    close(fd);
}
BENCHMARK(BM_BarePtyRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ChannelRoundTrip(benchmark::State& state) {
    Quiet quiet;
    InstantModem modem;
    CommModule port;
    if (port.Open(modem.slave.c_str()) < 0) {
        state.SkipWithError("open");
        return;
    }
    ATCHANNEL* ch = medrv_create(&port);
    // From here the reader thread uses ch. In medrv_feed_char the answer's first CR LF leads to
    // state 2, "OK" is collected, the next CR gives state 3 and the last LF completes the line.
    port.SetReceiveCallback(medrv_on_receive, ch);
    ATRESULT res;
    for (auto _ : state) {
        res.Clear();
        if (medrv_submit(ch, &res, OnFinal, "AT\r", nullptr, 3000) != AT_RC_OK) {
            state.SkipWithError("answer");
            break;
        }
    }
    // The port's callback holds ch, so the port is closed before ch is freed.
    port.Close();
    medrv_free(ch);
}
BENCHMARK(BM_ChannelRoundTrip)->Unit(benchmark::kMicrosecond);

#if __has_include("ModemSim.h")
// The same round trip against the simulated modem, which parses and executes the command.
void BM_ChannelRoundTripSimulator(benchmark::State& state) {
    Quiet quiet;
    modemsim::Simulator sim("ready");
    if (!sim.start()) {
        state.SkipWithError("simulator");
        return;
    }
    sim.call([](modemsim::ModemCore&) {});
    CommModule port;
    if (port.Open(sim.atPath().c_str()) < 0) {
        state.SkipWithError("open");
        return;
    }
    ATCHANNEL* ch = medrv_create(&port);
    port.SetReceiveCallback(medrv_on_receive, ch);
    ATRESULT res;
    // Turns the command echo off before the timed loop, so the measured answers come without it.
    medrv_submit(ch, &res, OnFinal, "ATE0\r", nullptr, 3000);
    for (auto _ : state) {
        res.Clear();
        if (medrv_submit(ch, &res, OnFinal, "AT\r", nullptr, 3000) != AT_RC_OK) {
            state.SkipWithError("answer");
            break;
        }
    }
    port.Close();
    medrv_free(ch);
    sim.stop();
}
BENCHMARK(BM_ChannelRoundTripSimulator)->Unit(benchmark::kMicrosecond);
#endif

// Covers all threads of the process, so the channel's reader thread is counted although the main
// thread sleeps.
double ProcessCpuMs() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// An open port with its channel and nothing to do, for ten seconds of wall time.
void BM_IdleOpenPortCpu(benchmark::State& state) {
    Quiet quiet;
    InstantModem modem;
    CommModule port;
    if (port.Open(modem.slave.c_str()) < 0) {
        state.SkipWithError("open");
        return;
    }
    ATCHANNEL* ch = medrv_create(&port);
    port.SetReceiveCallback(medrv_on_receive, ch);
    double cpu = 0;
    for (auto _ : state) {
        double before = ProcessCpuMs();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        cpu = ProcessCpuMs() - before;
    }
    // In milliseconds per ten seconds: a value of 5 is 5 / 10000, or 0.05 % of a core.
    state.counters["cpu_ms_per_10s"] = cpu;
    port.Close();
    medrv_free(ch);
}
// One pass already takes ten seconds, and the counter keeps only the last pass.
BENCHMARK(BM_IdleOpenPortCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
