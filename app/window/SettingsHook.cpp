/*
 * Connects the delegate's abstract settings interface to the concrete settings window: the factory
 * builds one hook, whose constructor gives the window its dial-up page and whose overrides forward
 * straight to it.
 */
#include "SettingsHook.h"

#include "AppDelegateAccess.h"
#include "DialupSettingsController.h"
#include "settingsController.h"

namespace {

class SettingsWindowHook : public QLXSettingsController {
public:
    explicit SettingsWindowHook(AppDelegateAccess& app) : m_ctrl(app) {
        // The settings window owns the page from here on.
        auto* page = new DialupSettingsController(app);
        // Both callbacks hold the raw page pointer, so they work only while the window keeps the
        // page alive.
        m_ctrl.setDialupSettingsController(
            page,
            {.updateServList = [page](const QString& name) { return page->UpdateServList(name); },
             .saveChanges = [page] { page->SaveChanges(); }});
    }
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
