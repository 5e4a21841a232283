#include "SettingsHook.h"

#include "AppDelegateAccess.h"
#include "settingsController.h"

namespace {

class SettingsWindowHook : public QLXSettingsController {
public:
    explicit SettingsWindowHook(AppDelegateAccess& app) : m_ctrl(app) {}
    void showWindow() override { m_ctrl.showSettingsWindow(); }
    void showPwdDialog(int job) override { m_ctrl.showPwdDialog(job); }
    void quit() override { m_ctrl.quit(); }

private:
    settingsController m_ctrl;
};

}  // namespace

std::unique_ptr<QLXSettingsController> CreateSettingsController(AppDelegateAccess& app) {
    return std::make_unique<SettingsWindowHook>(app);
}
