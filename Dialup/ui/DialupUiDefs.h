// What the dial-up views share: the message of the software-version answer, the strings-table
// keys they add, and a holder that releases a message's reference however a handler leaves.
#pragma once

#include <QString>

#include "Response.h"
#include "Wnd.h"

// The agent's answer to the software-version request.
constexpr UINT WM_VERNO_RSP = 1177;
// Step of the SIM-owner request whose answer enables the dial-up view.
constexpr WORD kSimOwnerStep = 8;

namespace dialupui {
// Texts of the connection states as the dial-up view shows them.
inline constexpr const char* kStateKeys[] = {
    "IDS_DIALUP_STATE_INVALID",   "IDS_DIALUP_STATE_DISCONNECTED",  "IDS_DIALUP_STATE_CONNECTING",
    "IDS_DIALUP_STATE_CONNECTED", "IDS_DIALUP_STATE_DISCONNECTING",
};
inline const char* StateKey(int status) {
    return status >= -1 && status <= 3 ? kStateKeys[status + 1] : kStateKeys[0];
}
}  // namespace dialupui

