// The settings window controller, created by the delegate at start-up after the eight feature
// views and kept for the whole run. It follows the system state even while its window is closed
// and forwards every state to AppDelegateAccess::setStatusInd; it opens the PIN and PUK dialogs.
#pragma once

#include <memory>

class AppDelegateAccess;

class QLXSettingsController {
public:
    virtual ~QLXSettingsController() = default;
    // The Settings menu item: runs the settings window modally and closes it when that ends.
    virtual void showWindow() = 0;
    // The status button while the SIM asks: job 2 the PIN, job 5 the PUK.
    virtual void showPwdDialog(int job) = 0;
    // At the end of the run, before the saves.
    virtual void quit() = 0;
};

// Null while no settings window is built in: the delegate then forwards the system states to
// its status display itself, so the state texts and the end on unplug work without it.
std::unique_ptr<QLXSettingsController> CreateSettingsController(AppDelegateAccess& app);
