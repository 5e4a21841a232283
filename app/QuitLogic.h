// The quit decision and the Exit dialog's sequence, as plain classes: the window and the dialog
// ask them what to do and forward the answers they get. The clock is the caller's (milliseconds
// of a steady clock), so a test can step it.
#pragma once

#include <cstdint>
#include <optional>

// Dial-up connection states (curConnStatus of the dial-up manager).
enum DialupConnStatus : int {
    DIALUP_INVALID = -1,
    DIALUP_DISCONNECTED = 0,
    DIALUP_CONNECTING = 1,
    DIALUP_CONNECTED = 2,
    DIALUP_DISCONNECTING = 3,
};

// Where a quit request comes from. The session's end and SIGTERM cannot wait for the user: they
// are not refused, and an open dial-up connection is taken down first.
enum class QuitSource { User, Signal, SessionEnd };

struct QuitDecision {
    bool refuse = false;           // show "IDS_PROMPT_CAPTION_TOOL" / "IDS_DISCONN_BEFORE_EXIT"
    bool disconnectFirst = false;  // the Exit dialog takes dial-up down even with the key at 0
};
// disconnectOnExit: "DisconnectDialupconnectionWhenExitTool" is 1.
QuitDecision DecideQuit(QuitSource source, bool disconnectOnExit, int dialupStatus);

// The main window's close: refused (with the same box) while dial-up is connected, unless the
// window only goes away (minimiseOnClose, "MinizeToDockWhenCloseTool" 1) or the exit will
// disconnect.
bool MainWindowMayClose(bool minimiseOnClose, bool disconnectOnExit, int dialupStatus);

// What the Exit dialog does to the world.
class ExitSequenceHost {
public:
    virtual ~ExitSequenceHost() = default;
    virtual void ShowPrompt(const char* key) = 0;  // "IDS_PROMPT_DISCONN", "IDS_PROMPT_TOOLEXIT"
    // Asks the dial-up manager to disconnect; false when it refused (no status will follow).
    virtual bool Disconnect() = 0;
    // Queues the final power-off and shutdown of the agent (with the call session ended first
    // when asked); 0 when queued, the refusal otherwise. The answer comes as OnPowerOffAnswer.
    virtual int PowerOffAndShutdown(bool endVoiceSession) = 0;
    // Ends the dialog's modal run; called once.
    virtual void End() = 0;
};

class ExitSequence {
public:
    enum class Phase { Idle, Disconnecting, PoweringOff, Done };
    // Bounds of the two waits; after them the exit goes on without the answer.
    static constexpr int64_t kDisconnectBoundMs = 20000;
    // The power-off may wait for a radio command (9 s) and the shutdown for the job thread (5 s).
    static constexpr int64_t kPowerOffBoundMs = 30000;

    explicit ExitSequence(ExitSequenceHost& host) : m_host(host) {}

    // The dialog's window has loaded. A second call does nothing.
    void Start(bool disconnectFirst, int dialupStatus, int64_t nowMs);
    // WM_DIALUP_STATUS: 0 (disconnected) or -1 (no connection any more) goes on to the power-off.
    void OnDialupStatus(int status, int64_t nowMs);
    // The answer of the power-off, whatever its result.
    void OnPowerOffAnswer();
    // The caller's timer: gives up the wait that has passed its bound.
    void OnTick(int64_t nowMs);

    Phase GetPhase() const { return m_phase; }
    // When OnTick is due next; nullopt when nothing is waited for.
    std::optional<int64_t> Deadline() const;

private:
    void PowerOff(bool endVoiceSession, int64_t nowMs);
    void Finish();

    ExitSequenceHost& m_host;
    Phase m_phase = Phase::Idle;
    int64_t m_deadline = 0;
};
