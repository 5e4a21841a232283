// The port reports of the device search turned into the agent's start and stop, the voice
// port's attach and release and the stored dial-up (PPP) path. Reports arrive on any thread and
// are handled on the main thread, in the order they were made. Equal paths are ignored and
// removals act only when a path is stored, so repeated reports change nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "PortSource.h"

// What the reports drive; the application's agent and voice manager behind it.
class PortTargets {
public:
    virtual ~PortTargets() = default;
    virtual void StartAgent(const std::string& atPort) = 0;
    virtual void StopAgent() = 0;
    virtual void AttachVoicePort(const std::string& voicePort) = 0;
    virtual void ReleaseVoicePort() = 0;
    // "OnToolbarEnable", after every report of the AT port.
    virtual void ToolbarEnable() = 0;
};

class PortReports {
public:
    // Runs a task on the main thread later, in the order given.
    using PostToMain = std::function<void(std::function<void()>)>;

    PortReports(PortTargets& targets, PostToMain post);

    // The callback for PortSource::Start: copies the report and posts it.
    PortCallback Callback();

    // Main thread: one report; nullopt is a removal. An empty path carries no information and a
    // path longer than a port path can be is refused; both are ignored.
    void OnPort(const std::optional<std::string>& path, int kind);
    // Before sleep: the agent stopped, the three paths forgotten, the voice port released.
    void CloseAllPort();

    // "" when absent.
    const std::string& GetModemPath() const { return m_modemPath; }
    const std::string& GetComPort() const { return m_comPort; }
    const std::string& GetVoicePath() const { return m_voicePath; }

private:
    PortTargets& m_targets;
    PostToMain m_post;
    std::string m_modemPath;
    std::string m_comPort;
    std::string m_voicePath;
};
