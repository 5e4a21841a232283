/*
 * Carries port reports over to the main thread and compares each with the stored path of its kind,
 * so that the agent and the voice port are driven only by a change. The modem path is merely
 * stored for others to read.
 */
#include "PortReports.h"

#include "DebugPrint.h"

PortReports::PortReports(PortTargets& targets, PostToMain post)
    : m_targets(targets), m_post(std::move(post)) {}

PortCallback PortReports::Callback() {
    return [this](const char* path, int kind) {
        std::optional<std::string> copy;
        // The text is copied before posting, since the task runs later, when the caller's buffer
        // may be gone. A null path stays distinct from an empty one: null is a removal.
        if (path) copy = std::string(path);
        m_post([this, copy = std::move(copy), kind] { OnPort(copy, kind); });
    };
}

void PortReports::OnPort(const std::optional<std::string>& path, int kind) {
    if (path && path->empty()) return;
    if (path && path->size() > kMaxPortPath) {
        DebugPrintA("[App]: a port path of %zu bytes is ignored\n", path->size());
        return;
    }
    switch (kind) {
        case PORT_AT:
            if (path && *path != m_comPort) {
                m_comPort = *path;
                m_targets.StartAgent(m_comPort);
            } else if (!path && !m_comPort.empty()) {
                m_comPort.clear();
                m_targets.StopAgent();
            }
            m_targets.ToolbarEnable();
            return;
        case PORT_VOICE:
            if (path && *path != m_voicePath) {
                m_voicePath = *path;
                m_targets.AttachVoicePort(m_voicePath);
            } else if (!path && !m_voicePath.empty()) {
                m_voicePath.clear();
                m_targets.ReleaseVoicePort();
            }
            return;
        case PORT_MODEM:
            m_modemPath = path ? *path : std::string();
            return;
    }
    // Any other kind is no port of ours.
}

// With the paths forgotten, the same port reported again after the sleep counts as new and starts
// the agent again.
void PortReports::CloseAllPort() {
    m_targets.StopAgent();
    m_modemPath.clear();
    m_comPort.clear();
    m_targets.ReleaseVoicePort();
    m_voicePath.clear();
}
