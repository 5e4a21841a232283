// The application delegate: the hub of the run. It owns the agent, the three folder trees, the
// dial-up and voice managers, the eight feature views, the settings controller, the About box
// and the main window; it turns the port reports into the agent's start and stop (ShellCore),
// keeps the profile file and the read marks across runs, follows sleep and wake, and runs the
// one quit decision that every way out (the window, the Quit action, signals, the session's
// end, the modem's loss) goes through.
//
//   QLXAppDelegate app(env, std::move(parts));
//   app.start();                                  // the window's content, the profile
//   source->Start(app.PortReportCallback(), &e);  // the modem's ports
//   app.setPortSource(source.get());
//   app.didFinishLaunching();                     // sleep and wake, the idle inhibitor
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "ComAgent.h"
#include "DialupMgr.h"
#include "IdleSleepInhibitor.h"
#include "MFolder.h"
#include "OperatorTables.h"
#include "PhoneBookItem.h"
#include "PowerEvents.h"
#include "ProfileAutosave.h"
#include "QLXProfile.h"
#include "QuitLogic.h"
#include "SMSMessage.h"
#include "ShellCore.h"
#include "SmsIndexMap.h"
#include "ViewController.h"
#include "VoiceMgr.h"

class QUrl;
class AboutDialog;
class MainWindow;
class PortSource;
class QLXSettingsController;

class QLXAppDelegate : public QObject, public AppDelegateAccess, private ShellCoreView {
    Q_OBJECT
public:
    // What the application hands over; every part may be left out (tests leave out most).
    struct Parts {
        std::unique_ptr<RealEnvironment> ownedEnv;  // kept for the whole run
        std::unique_ptr<CComAgent> agent;           // null: a real agent
        std::unique_ptr<QLXProfile> profile;        // null: nothing kept across runs
        std::unique_ptr<DialupMgr> dialup;
        std::unique_ptr<VoiceMgr> voice;
        std::unique_ptr<PowerEvents> power;        // null: no sleep handling
        std::unique_ptr<IdleSleepInhibitor> idle;  // null: idle sleep not held back
        bool indexMapFile = true;                  // smsIndexMap.plist read and written
    };

    QLXAppDelegate(AppEnvironment& env, Parts parts);
    ~QLXAppDelegate() override;

    // Start-up: the status bar, the EMS pool, the profile and the read marks, the managers, the
    // agent's window part and subscriptions, the eight views and the settings controller, the
    // start-up view. Shows nothing.
    void start();
    // After the window is up: sleep and wake, the idle inhibitor, the notice of a damaged profile.
    void didFinishLaunching();

    // The callback for the port source, and the source itself (rescanned after wake, stopped at
    // the end; not owned).
    PortCallback PortReportCallback();
    void setPortSource(PortSource* source) { m_source = source; }

    // Every way out: decided later on the main thread, never inside the caller's handler.
    void requestQuit(QuitSource source);
    bool quitting() const { return m_exitRunning || m_terminated; }
    bool terminated() const { return m_terminated; }
    // Called once the end has been decided and the saves made: the run may end.
    std::function<void()> onTerminate;
    // Called when the orderly end begins (signals are then measured from it).
    std::function<void()> onEndBegan;

    // A second start asked for the window.
    void raiseWindow();

    MainWindow* mainWindow() { return m_window.get(); }
    QLXViewController* viewController(int tag) const;
    AboutDialog& about() { return *m_about; }
    void showAbout();
    // The Help menu: the support web page in the user's browser, the FAQ document with the
    // desktop's application for it; nothing opens when there is none.
    void showHelp();
    void ShowFAQ();
    // How those are opened (the desktop's handler); tests put their own.
    std::function<bool(const QUrl&)> openUrl;
    void onStatusBtn();
    void downloadMissCall();
    // The main window's close button: false keeps it open (the quit, if any, follows later).
    bool windowShouldClose();

    // The shown state.
    int signalLevel() const { return m_nSignal; }
    int networkTypeIndex() const { return m_DialID; }
    bool connected() const { return m_bConnected; }
    ShellCore& core() { return *m_core; }
    ProfileAutosave* autosave() { return m_autosave.get(); }

    // AppDelegateAccess
    AppEnvironment& env() override { return m_env; }
    CComAgent* getComAgent() override { return m_agent.get(); }
    MFolder<SMSMessage>* getSmsFolder() override { return &m_smsfolder; }
    MFolder<PhoneBookItem>* getPbFolder() override { return &m_PbFolder; }
    MFolder<PhoneBookItem>* getChFolder() override { return &m_chFolder; }
    bool getConnected() const override { return m_bConnected; }
    std::string getModemPath() const override;
    VoiceMgr* getVoiceMgr() override { return m_voice.get(); }
    DialupMgr* dialupMgr() override { return m_dialup.get(); }
    SmsIndexMap* indexMap() override { return &m_indexMap; }
    int sysState() const override;
    bool searchName(CString& name, const CString& number) override;
    std::optional<QString> convertNumber(const CString& numbers) override;
    std::optional<QVariantMap> findOperInfor(const CString& oper) override;
    QString softwareVersion() const override { return m_softwareVersion; }
    void setSoftwareVersion(const QString& version) override { m_softwareVersion = version; }
    QWidget* window() override;
    void setStatusMessage(const QString& text) override;
    int currentView() const override { return m_currentView; }
    void switchToView(int tag) override;
    void setStatusInd(int state) override;
    void setStatusText(const QString& text) override;
    void OnDialStatChange() override { redrawCells(); }
    void showNewMessageIcon(bool show, int count) override;
    void foldersChanged() override;
    void setStkCommandHandler(StkCommandHandler handler) override {
        m_stkHandler = std::move(handler);
    }

private:
    class StateFollower;

    void showDefaultView();
    // The dial-up manager dials on the modem port the reports last named.
    void syncModemPath();
    void redrawCells();
    void runQuit();
    bool applicationShouldTerminate(QuitSource source);
    void applicationWillTerminate();
    void stopConnection();
    int dialupStatus() const;
    // "MinizeToDockWhenCloseTool" and "DisconnectDialupconnectionWhenExitTool", read afresh.
    bool autoDialKey(const char* key) const;
    void later(std::function<void()> fn);
    void showBox(const QString& caption, const QString& text);

    // ShellCoreView
    void ShowSignal(int level) override;
    void ShowConnected(bool connected) override;
    void ShowNetworkType(int index) override;
    void ShowCellBroadcast(const std::string& text) override;
    void StkCommand(const CString& hex) override;
    void ApplyStatus(int state, const StatusStateEffect& effect) override;
    void ToolbarEnable() override;
    void AttachVoicePort(const std::string& path) override;
    void ReleaseVoicePort() override;
    void AllowSleep() override;
    void TakeInhibitor() override;
    void RestartDeviceSearch() override;

    // Declared in the order they are built; destroyed in reverse.
    std::unique_ptr<RealEnvironment> m_ownedEnv;
    AppEnvironment& m_env;
    MFolder<SMSMessage> m_smsfolder;
    MFolder<PhoneBookItem> m_PbFolder;
    MFolder<PhoneBookItem> m_chFolder;
    std::unique_ptr<CComAgent> m_agent;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<ShellCore> m_core;
    std::unique_ptr<QLXProfile> m_profile;
    std::unique_ptr<ProfileAutosave> m_autosave;
    SmsIndexMap m_indexMap;
    bool m_indexMapFile;
    OperatorTables m_operators;
    std::unique_ptr<DialupMgr> m_dialup;
    std::unique_ptr<VoiceMgr> m_voice;
    std::unique_ptr<PowerEvents> m_power;
    std::unique_ptr<IdleSleepInhibitor> m_idle;
    std::unique_ptr<MainWindow> m_window;
    std::map<int, std::unique_ptr<QLXViewController>> m_views;
    std::unique_ptr<QLXSettingsController> m_settings;
    std::unique_ptr<StateFollower> m_stateFollower;  // while no settings controller forwards
    std::unique_ptr<AboutDialog> m_about;
    PortSource* m_source = nullptr;
    StkCommandHandler m_stkHandler;

    int m_nSignal = 0;
    int m_DialID = 7;
    bool m_bConnected = false;
    QString m_softwareVersion;
    QString m_cellsLogged;
    int m_currentView = 3;
    bool m_started = false;

    std::optional<QuitSource> m_pendingQuit;
    bool m_quitPosted = false;
    bool m_deciding = false;
    bool m_exitRunning = false;
    bool m_terminated = false;
};
