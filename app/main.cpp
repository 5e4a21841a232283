// quorvel-dialer: the application's window on the modem whose ports a port source reports
// (the USB modem, fixed paths, or the built-in simulated modem). With --console it runs the
// modem agent alone on the standalone main loop instead and prints the agent's log. Either way
// Ctrl-C or SIGTERM powers the modem off, shuts the agent down and ends the run; signals that
// follow soon after change nothing, one 10 s or more after the end began ends it at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AgentDefs.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "MainLoop.h"
#include "PortSource.h"
#include "Response.h"
#include "SignalWatcher.h"
#include "UrcValue.h"
#include "WindowRun.h"

namespace {

constexpr UINT WM_EXIT_POWEROFF = 1031;  // the answer of the exit power-off
constexpr UINT_PTR kExitTimer = 1;       // bounds the wait for that answer
// The power-off may wait for a radio command (9 s) and the shutdown for the job thread (5 s).
constexpr UINT kExitBoundMs = 30000;

const char* StateText(int state) {
    switch (state) {
        case SYS_NODEV:
            return "no modem";
        case SYS_DISC:
            return "opening the modem's AT port";
        case SYS_CONN:
        case SYS_CMUX:
            return "port open, waiting for the modem";
        case SYS_ATREADY:
            return "the modem answers; powering it on";
        case SYS_NOSIM:
            return "no SIM card";
        case SYS_BADSIM:
            return "the SIM card cannot be used";
        case SYS_SIMOK:
            return "SIM present";
        case SYS_PINREQ:
            return "the SIM asks for its PIN";
        case SYS_PUKREQ:
            return "the SIM asks for its PUK";
        case SYS_PIN2REQ:
            return "the SIM asks for its PIN2";
        case SYS_PUK2REQ:
            return "the SIM asks for its PUK2";
        case SYS_PINREADY:
            return "SIM ready; looking for the network";
        case SYS_NONETWORK:
            return "no network";
        case SYS_NETSEARCH:
            return "searching for the network";
        case SYS_NETREADY:
            return "registered";
        case SYS_NETHOME:
            return "registered on the home network";
        case SYS_NETROAMING:
            return "registered, roaming";
    }
    return "unknown state";
}

// The console stand-in for the application delegate: port reports, the agent's state, the exit.
class ConsoleRun : public CWnd {
public:
    ConsoleRun(CMainLoop& loop, CComAgent& agent) : m_loop(loop), m_agent(agent) { Create(); }
    ~ConsoleRun() override { DetachTarget(); }

    const MSGMAP_ENTRY* GetMessageMap() const override {
        static const MSGMAP_ENTRY map[] = {
            MsgMapRow(WM_URC_MSG, &ConsoleRun::OnUrcMsg),
            MsgMapRow(WM_EXIT_POWEROFF, &ConsoleRun::OnExitPowerOff),
            MsgMapRow(WM_TIMER, &ConsoleRun::OnTimer),
            MsgMapEnd(),
        };
        return map;
    }

    // Any thread: the port source's report, handed to the main thread.
    void OnPortFound(const char* path, int kind) {
        const bool gone = path == nullptr;
        std::string p = gone ? std::string() : std::string(path);
        m_loop.PostTask(std::make_unique<CFnTask>(
            [this, gone, p = std::move(p), kind] { OnPort(gone, p, kind); }));
    }

    // Main thread: the first signal asks for the orderly end.
    void RequestExit() {
        if (m_exiting) return;
        m_exiting = true;
        DebugPrintA("[App]: ending: powering the modem off ...\n");
        SetTimer(kExitTimer, kExitBoundMs, nullptr);
        const int rc = m_agent.PostPowerOffAndShutdown(m_hWnd, WM_EXIT_POWEROFF, 0, nullptr, 0);
        if (rc != 0) PostMessage(m_hWnd, WM_EXIT_POWEROFF, MAKE_RSP_WPARAM(rc, 0), 0);
    }

    int ExitCode() const { return m_exitCode; }

private:
    void OnPort(bool gone, const std::string& path, int kind) {
        if (m_exiting) return;              // the agent is shutting down: no new start
        if (!gone && path.empty()) return;  // a port the modem lacks: nothing to learn
        switch (kind) {
            case PORT_AT:
                if (!gone && path != m_comPort) {
                    m_comPort = path;
                    DebugPrintA("[App]: AT port %s\n", path.c_str());
                    m_agent.Start(CString(path.c_str()));
                } else if (gone && !m_comPort.empty()) {
                    DebugPrintA("[App]: AT port %s removed\n", m_comPort.c_str());
                    m_comPort.clear();
                    m_agent.Stop();
                }
                break;
            case PORT_MODEM:
                Remember(m_modemPath, gone, path, "modem (dial-up)");
                break;
            case PORT_VOICE:
                Remember(m_voicePath, gone, path, "voice");
                break;
            default:
                break;
        }
    }

    static void Remember(std::string& stored, bool gone, const std::string& path,
                         const char* what) {
        if (gone) {
            if (!stored.empty()) DebugPrintA("[App]: %s port %s removed\n", what, stored.c_str());
            stored.clear();
        } else if (path != stored) {
            stored = path;
            DebugPrintA("[App]: %s port %s\n", what, path.c_str());
        }
    }

    void OnUrcMsg(WPARAM unit, LPARAM lParam) {
        const auto* value =
            dynamic_cast<const CUrcType<DualWord>*>(reinterpret_cast<CHeapObject*>(lParam));
        if (unit == URC_UNIT_SYSSTATE && value) {
            const int state = value->m_Value.wFirst;
            const int detail = value->m_Value.wSecond;
            if (state >= SYS_PINREQ && state <= SYS_PUK2REQ)
                DebugPrintA("[App]: %s (%d tries left); this console run cannot enter it\n",
                            StateText(state), detail);
            else
                DebugPrintA("[App]: %s\n", StateText(state));
        }
        ReleaseParam(lParam);
    }

    void OnExitPowerOff(WPARAM wParam, LPARAM lParam) {
        ReleaseParam(lParam);
        const int rc = RSP_RESULT(wParam);
        if (rc == 0)
            DebugPrintA("[App]: modem powered off; agent shut down\n");
        else
            DebugPrintA("[App]: power-off ended with %d; agent shut down\n", rc);
        KillTimer(kExitTimer);
        m_loop.Quit();
    }

    void OnTimer(WPARAM id) {
        KillTimer(id);
        if (id != kExitTimer) return;
        DebugPrintA("[App]: the power-off did not finish in %u ms; ending anyway\n", kExitBoundMs);
        m_exitCode = 1;
        m_loop.Quit();
    }

    CMainLoop& m_loop;
    CComAgent& m_agent;
    std::string m_comPort, m_modemPath, m_voicePath;
    bool m_exiting = false;
    int m_exitCode = 0;
};

// Watches the signal descriptor on a thread of the console run (the window main watches it from
// its own loop): the orderly end is asked of the main thread, an end at once happens here.
class SignalThread {
public:
    SignalThread(SignalWatcher& watcher, std::function<void()> beginEnd)
        : m_watcher(watcher), m_beginEnd(std::move(beginEnd)) {
        if (::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0) m_stop[0] = m_stop[1] = -1;
        m_thread = std::thread([this] { Watch(); });
    }
    ~SignalThread() {
        const char byte = 1;
        ssize_t n = ::write(m_stop[1], &byte, 1);
        (void)n;
        m_thread.join();
        for (int fd : m_stop)
            if (fd >= 0) ::close(fd);
    }

private:
    void Watch() {
        for (;;) {
            pollfd pfd[2] = {{m_watcher.Descriptor(), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(pfd, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (pfd[1].revents) return;
            switch (m_watcher.Take()) {
                case QuitRule::Decision::BeginOrderlyEnd:
                    m_beginEnd();
                    break;
                case QuitRule::Decision::EndNow:
                    EndAtOnceAfterSignal();
                case QuitRule::Decision::None:
                    NoteSignalWhileEnding();
                    break;
            }
        }
    }

    SignalWatcher& m_watcher;
    std::function<void()> m_beginEnd;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// The log's writer: the whole text to standard output, waiting as long as its reader does. It
// runs on the log queue's own thread, so only that thread ever waits on the reader.
void WriteOut(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the output is gone: nothing to wait for
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// How long the final flush may wait for a slow reader of the log.
constexpr std::chrono::seconds kFinalFlush(2);

// The console run: the agent's log, no window.
int RunConsole(const char* program, const PortOptions& options, std::unique_ptr<PortSource> source,
               SignalWatcher& signalWatcher) {
    std::string error;
    int code = 0;
    {
        CMainLoop loop;
        CComAgent agent;
        ConsoleRun run(loop, agent);
        agent.Start(CString());  // the agent's window part, so that subscriptions are taken
        agent.Subscribe(URC_UNIT_SYSSTATE, run.m_hWnd, WM_URC_MSG);

        SignalThread signals(signalWatcher, [&] {
            loop.PostTask(std::make_unique<CFnTask>([&] { run.RequestExit(); }));
        });

        std::atomic<bool> atPortSeen{false};
        if (!source->Start(
                [&](const char* path, int kind) {
                    if (kind == PORT_AT && path && *path) atPortSeen = true;
                    run.OnPortFound(path, kind);
                },
                &error)) {
            StopDebugQueue(kFinalFlush);
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
            return 1;
        }
        DebugPrintA("[App]: ports from the %s\n", source->Describe().c_str());
        if (options.source == PortOptions::Source::Devices && !atPortSeen)
            DebugPrintA(
                "[App]: waiting for the modem to be plugged in.\n"
                "[App]: to try the built-in simulated modem instead: %s --simulate\n",
                program);
        loop.Run();
        code = run.ExitCode();
        source->Stop();
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = "quorvel-dialer";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // --console anywhere: the run without the window.
    const auto consoleArg = std::find(args.begin(), args.end(), "--console");
    const bool console = consoleArg != args.end();
    if (console) args.erase(consoleArg);
    PortOptions options;
    std::string error;
    const std::string usage =
        PortOptionsUsage(program) +
        "\n  --console             run without the window: the modem agent alone, printing its\n"
        "                        log\n";
    if (!ParsePortOptions(args, &options, &error)) {
        std::fprintf(stderr, "%s: %s\n\n%s", program, error.c_str(), usage.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    if ((options.source == PortOptions::Source::Fixed && !CheckPortPaths(options.ports, &error)) ||
        (!options.simControl.empty() && !CheckSimControlPath(options.simControl, &error))) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    std::unique_ptr<PortSource> source = CreatePortSource(options, &error);
    if (!source) {
        std::fprintf(stderr,
                     "%s: %s.\n"
                     "To run on the built-in simulated modem:  %s --simulate\n"
                     "For a modem on known serial ports:       %s --ports at=/dev/ttyUSB2\n"
                     "(%s --help tells more.)\n",
                     program, error.c_str(), program, program, program);
        return 2;
    }
    SignalWatcher signalWatcher;
    if (!signalWatcher.Install(&error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }

    // Every log line of the core, through the queue: a stalled reader of the output never holds
    // up the modem's threads or the end.
    std::fflush(stdout);
    StartDebugQueue(WriteOut);

    int code = 0;
    if (console) {
        code = RunConsole(program, options, std::move(source), signalWatcher);
    } else {
        // The display is the desktop's (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM).
        code = RunWindowApplication(argc, argv, options, std::move(source), signalWatcher);
    }
    // What is queued goes out, as far as the reader takes it in a bounded time.
    StopDebugQueue(kFinalFlush);
    return code;
}
