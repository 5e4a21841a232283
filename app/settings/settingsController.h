// The settings window's controller. It is made at start-up and lives for the whole run: from its
// creation it follows the system state and the packet registration (through SettingsLogic),
// forwards every state to the status display, opens the PIN, PUK and PIN2 dialog when the SIM
// asks, and once registered looks the operator up and hands its dial-up profile to the dial-up
// manager. Its window (pages General, Dial-up, Network, SMS) is shown only while
// showSettingsWindow runs it modally.
//
//   settingsController settings(app);      // every state goes to app.setStatusInd
//   settings.showSettingsWindow();           // the menu's Settings item
//   settings.quit();                         // at the end of the run
//
// The Dial-up page comes from the dial-up views. Hand it over with setDialupSettingsController:
//   settings.setDialupSettingsController(page, {
//       .updateServList = [&](const QString& name) { ... refill, answer the index or -1 ... },
//       .saveChanges = [&] { ... ask whether to keep a profile being edited ... },
//   });
// The window owns the page widget from then on. The controller calls updateServList with the
// current operator's service name when its profile is found, and saveChanges when the page is
// left for another one and whenever the window closes while the page is shown. Until a page is
// handed over, the Dial-up entry shows its title.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "DialupDefs.h"
#include "SettingsLogic.h"

class AppDelegateAccess;
class GeneralSettingsController;
class NetworkSettingsController;
class QDialog;
class QDialogButtonBox;
class QListWidget;
class QStackedWidget;
class QWidget;
class smsSettingControl;
class verifyPwdDialog;

struct DialupPageHooks {
    std::function<int(const QString&)> updateServList;
    std::function<void()> saveChanges;
};

class settingsController : private SettingsHost {
public:
    enum Page { PAGE_GENERAL = 0, PAGE_DIALUP = 1, PAGE_NETWORK = 2, PAGE_SMS = 3 };

    explicit settingsController(AppDelegateAccess& app);
    ~settingsController() override;
    settingsController(const settingsController&) = delete;
    settingsController& operator=(const settingsController&) = delete;

    // Runs the settings window modally; when it closes (OK, Cancel or its close button) the SMS
    // page and the start and quit options are stored and the Dial-up page is asked to save.
    void showSettingsWindow();
    // Runs the password dialog of the job; false when one is open already.
    bool showPwdDialog(int job) override;
    // At the end of the run: the start and quit options are written.
    void quit();

    void setDialupSettingsController(QWidget* page, DialupPageHooks hooks);

    SettingsLogic& logic() { return *m_logic; }
    AppDelegateAccess& app() { return m_app; }
    verifyPwdDialog* secDialog() const { return m_secDialog; }
    // Told with the dialog just before its modal run (tests and the end-to-end run drive it).
    std::function<void(verifyPwdDialog*)> onPwdDialog;

    // The window, made on first use; the pages inside it.
    QDialog* window();
    void selectPage(int row);
    int currentPage() const { return m_current; }
    GeneralSettingsController* generalPage() const { return m_general; }
    NetworkSettingsController* networkPage() const { return m_network; }
    smsSettingControl* smsPage() const { return m_sms; }
    QListWidget* itemTable() const { return m_itemTable; }
    QDialogButtonBox* buttons() const { return m_buttons; }

private:
    // SettingsHost
    void setStatusInd(int state) override;
    void setStatusText(const CString& text) override;
    bool findOperInfor(const CString& oper, ENTRYINFO* profile) override;
    int addOpList(const ENTRYINFO& entry) override;
    bool autoDialAfterStartup() override;
    int connectionStatus() override;
    void connectDialup() override;
    void operatorProfile(const ENTRYINFO& profile) override;
    void refreshPages() override;

    void buildWindow();
    void windowWillClose();

    AppDelegateAccess& m_app;
    std::unique_ptr<SettingsLogic> m_logic;
    verifyPwdDialog* m_secDialog = nullptr;

    QPointer<QDialog> m_window;
    QListWidget* m_itemTable = nullptr;
    QStackedWidget* m_viewBox = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    GeneralSettingsController* m_general = nullptr;
    NetworkSettingsController* m_network = nullptr;
    smsSettingControl* m_sms = nullptr;
    QWidget* m_dialupPage = nullptr;
    QWidget* m_pendingDialupPage = nullptr;  // handed over before the window exists
    DialupPageHooks m_dialup;
    int m_current = -1;
};
