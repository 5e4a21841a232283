#include "SettingsHook.h"

#include "AppDelegateAccess.h"

std::unique_ptr<QLXSettingsController> CreateSettingsController(AppDelegateAccess& app) {
    // The settings window replaces this line with its controller (and adds its library to the
    // DEPS of app/window/CMakeLists.txt).
    (void)app;
    return nullptr;
}
