// SIM Toolkit proactive commands as the simulated SIM sends them (ETSI TS 102 223 BER-TLV),
// and the default script of the simulator.
#pragma once

#include <string>
#include <vector>

#include "SimState.h"

namespace modemsim {

// Each answers the proactive command as upper-case hex, with command number 1.
std::string stkSetUpMenu(const std::string& title, const std::vector<std::string>& items);
std::string stkSelectItem(const std::string& title, const std::vector<std::string>& items);
std::string stkDisplayText(const std::string& text);
std::string stkGetInput(const std::string& prompt, int minLen, int maxLen);

// Reads the command details (number, type, qualifier) of a proactive command or a terminal
// response; false when the data has none.
bool stkCommandDetails(const std::string& hex, int* number, int* type, int* qualifier);
// The general result of a terminal response, -1 when it has none.
int stkGeneralResult(const std::string& hex);
// The item identifier of a menu-selection envelope, -1 when it is none.
int stkMenuItem(const std::string& hex);

// Menu on start-up, a text for the chosen item, end of session.
std::vector<StkStep> defaultStkScript();

}  // namespace modemsim
