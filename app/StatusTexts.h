// What the status bar shows: the state text of each system state and what a state does beyond
// its text, the network-type, signal and connection images. Plain functions and one small state
// class; the window shows what they answer.
#pragma once

#include <optional>
#include <string>

// The network-type tables have eight entries; 7 is "none".
constexpr int kNetworkTypeNone = 7;
// Any access technology the modem reports, brought into the tables' range.
int NetworkTypeIndex(int accessTechnology);
const char* NetworkTypeImage(int accessTechnology);  // "sigW.png", "sigEmpty.png"
const char* NetworkTypeTip(int accessTechnology);    // "3G", "Disconn" (shown as they stand)

// Signal levels run 0 to 5; anything else is brought to the nearer bound.
int ClampSignalLevel(int level);
std::string SignalImage(int level);            // "Sig0" ... "Sig5"
const char* ConnectionImage(bool connected);   // "icoConnected.png", "icoDisconnected.png"
const char* ConnectionTipKey(bool connected);  // "IDS_BTNTITLE_CONNECT", "IDS_BTNTITLE_DISCONNECT"

// The strings-table key of a state's text; null for the states that leave the title as it was.
const char* StatusTextKey(int state);

// What one reported system state asks of the window.
struct StatusStateEffect {
    const char* titleKey = nullptr;  // null: the title stays
    bool clearNetworkType = false;   // the network type becomes "none" (shown at the next redraw)
    bool showDialupView = false;
    bool terminate = false;     // the modem has gone: the application is asked to quit
    bool roamingAlert = false;  // "MSGBOX_CAPTION" / "IDS_ALERT_ROAMING"
};

// The state the status display keeps between reports: the modem's loss ends the application
// unless a sleep notice came first, which spares the one loss the sleep causes.
class StatusStateRules {
public:
    StatusStateEffect OnSystemState(int state, bool roamingAllowed);
    void OnWillSleep() { m_quitOnNoDevice = false; }
    bool QuitsOnNoDevice() const { return m_quitOnNoDevice; }

private:
    bool m_quitOnNoDevice = true;
};
