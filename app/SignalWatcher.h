// SIGINT and SIGTERM turned into one quit decision, for whichever main loop runs the application.
// The handlers only write to a pipe; the loop watches Descriptor() and calls Take() when it is
// readable. No thread and no loop of its own, and no Qt: the console run and the window main
// share it.
#pragma once

#include <chrono>
#include <string>

// The rule: the first signal starts the orderly end (power the modem off, shut the agent down).
// Signals that follow soon after (a second Ctrl-C, a group signal after a direct one) are part of
// the same request; only a signal that comes kPatience or later after the orderly end began ends
// the process at once.
class QuitRule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kPatience{10};

    enum class Decision { None, BeginOrderlyEnd, EndNow };

    // One signal arrived at now.
    Decision OnSignal(Clock::time_point now);
    // Whether the orderly end has begun (by a signal or by the application itself).
    bool Ending() const { return m_ending; }
    // The application began its end on its own (a quit command, the session's end): later
    // signals are measured from now.
    void BeginEnd(Clock::time_point now);

private:
    bool m_ending = false;
    Clock::time_point m_began{};
};

// What the two decisions other than the orderly end do, alike for every main loop. EndNow: one
// line straight to the error stream, never waiting on it (its reader may be why the orderly end
// is stuck), and the process ends at once. None: the log says that the end is under way.
[[noreturn]] void EndAtOnceAfterSignal();
void NoteSignalWhileEnding();

class SignalWatcher {
public:
    SignalWatcher() = default;
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Catches SIGINT and SIGTERM, and ignores SIGPIPE so that a closed output does not end the
    // run before the modem is off. One watcher per process; false, with the reason, on failure.
    bool Install(std::string* error);
    // Restores the default actions and closes the pipe.
    void Uninstall();

    // Readable while signals wait to be taken.
    int Descriptor() const;
    // Takes the waiting signals and answers what they ask for (the strongest of them).
    QuitRule::Decision Take(QuitRule::Clock::time_point now = QuitRule::Clock::now());

    QuitRule& Rule() { return m_rule; }

private:
    QuitRule m_rule;
    bool m_installed = false;
};
