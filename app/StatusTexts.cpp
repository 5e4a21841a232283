/*
 * Turns reported numbers into image names, tips and string keys, and works out what a system state
 * asks of the window. The lookups keep nothing between calls and bring their input into range
 * first. Only StatusStateRules remembers something: whether the next loss of the device ends the
 * application.
 */
#include "StatusTexts.h"

#include <algorithm>

#include "AgentDefs.h"

namespace {

struct NetworkType {
    const char* image;
    const char* tip;
};
// Indexed by NetworkTypeIndex, so the table needs an entry for each value from 0 to
// kNetworkTypeNone.
constexpr NetworkType kNetworkTypes[8] = {
    {"sigEmpty.png", "Disconn"}, {"sigEmpty.png", "Disconn"}, {"sigW.png", "3G"},
    {"sigEmpty.png", "Disconn"}, {"sigW.png", "3G"},          {"sigW.png", "3G"},
    {"sigW.png", "3G"},          {"sigEmpty.png", "Disconn"},
};

}  // namespace

int NetworkTypeIndex(int accessTechnology) {
    // Both bounds are "Disconn" entries, so a value out of range shows as no network: -1 becomes 0
    // and 9 becomes 7.
    return std::clamp(accessTechnology, 0, kNetworkTypeNone);
}

const char* NetworkTypeImage(int accessTechnology) {
    return kNetworkTypes[NetworkTypeIndex(accessTechnology)].image;
}

const char* NetworkTypeTip(int accessTechnology) {
    return kNetworkTypes[NetworkTypeIndex(accessTechnology)].tip;
}

int ClampSignalLevel(int level) {
    return std::clamp(level, 0, 5);
}

std::string SignalImage(int level) {
    return "Sig" + std::to_string(ClampSignalLevel(level));
}

const char* ConnectionImage(bool connected) {
    return connected ? "icoConnected.png" : "icoDisconnected.png";
}

const char* ConnectionTipKey(bool connected) {
    return connected ? "IDS_BTNTITLE_CONNECT" : "IDS_BTNTITLE_DISCONNECT";
}

const char* StatusTextKey(int state) {
    switch (state) {
        case SYS_NODEV:
            return "IDS_STATUS_NO_DEVICE";
        case SYS_DISC:
        case SYS_CONN:
            return "IDS_STATUS_NOT_CONNECTED";
        case SYS_CMUX:
        case SYS_ATREADY:
            return "IDS_STATUS_CONNECTING";
        case SYS_NOSIM:
            return "IDS_STATUS_NO_SIM";
        case SYS_BADSIM:
            return "IDS_STATUS_BAD_SIM";
        case SYS_PINREQ:
        case SYS_PUKREQ:
            return "IDS_STATUS_PIN_REQ";
        case SYS_NONETWORK:
            return "IDS_STATUS_NO_NET";
        case SYS_NETSEARCH:
            return "IDS_STATUS_SEARCHING";
        // These states give the same null as an unknown number: the title stays.
        case SYS_SIMOK:
        case SYS_PIN2REQ:
        case SYS_PUK2REQ:
        case SYS_PINREADY:
        case SYS_NETREADY:
        case SYS_NETHOME:
        case SYS_NETROAMING:
            return nullptr;
    }
    return nullptr;
}

StatusStateEffect StatusStateRules::OnSystemState(int state, bool roamingAllowed) {
    StatusStateEffect effect;
    effect.titleKey = StatusTextKey(state);
    switch (state) {
        case SYS_NODEV:
            effect.clearNetworkType = true;
            effect.showDialupView = true;
            // The flag is read before it is set again. After OnWillSleep the first SYS_NODEV gives
            // terminate false and a second one gives true, even with no wake in between.
            effect.terminate = m_quitOnNoDevice;
            m_quitOnNoDevice = true;
            break;
        case SYS_NOSIM:
        case SYS_NONETWORK:
            effect.clearNetworkType = true;
            break;
        case SYS_NETROAMING:
            // Nothing remembers an earlier warning, so each SYS_NETROAMING report asks for it
            // again while roaming is not allowed.
            effect.roamingAlert = !roamingAllowed;
            break;
        default:
            break;
    }
    return effect;
}
