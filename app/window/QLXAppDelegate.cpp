/*
 * Ties the application together: start() loads the saved data and builds the window and views,
 * ShellCore reports come in through the Show... and Apply... methods, and the quit path takes
 * everything down. The user's quit and close requests meet in requestQuit(), which queues
 * runQuit(); that calls applicationShouldTerminate(), which either refuses or runs the Exit dialog
 * and then saves. m_exitRunning and m_terminated keep a second end from starting. Work put off
 * until later is tied to the delegate's lifetime, by m_alive or by a timer bound to the object.
 */
#include "QLXAppDelegate.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include "AboutDialog.h"
#include "AgentDefs.h"
#include "AppEnvironment.h"
#include "Bridge.h"
#include "DebugPrint.h"
#include "DialupMgr.h"
#include "ExitDialog.h"
#include "FeatureViews.h"
#include "IdleSleepInhibitor.h"
#include "MainWindow.h"
#include "PhonebookLookup.h"
#include "PortSource.h"
#include "PowerEvents.h"
#include "PropertyList.h"
#include "Response.h"
#include "SettingsHook.h"
#include "UrcValue.h"
#include "ViewSwitching.h"
#include "VoiceMgr.h"
#include "WCharToString.h"
#include "callControl.h"
#include "ems_api.h"

namespace {

constexpr const char* kViewTagKey = "ViewTag";
constexpr const char* kRoamingAllowKey = "RoamingAllow";
constexpr const char* kMinimiseOnCloseKey = "MinizeToDockWhenCloseTool";
constexpr const char* kDisconnectOnExitKey = "DisconnectDialupconnectionWhenExitTool";

// The start-up order of the feature views.
constexpr int kViewOrder[] = {VIEW_CALL,   VIEW_CALLHISTORY, VIEW_SMS,  VIEW_PHONEBOOK,
                              VIEW_DIALUP, VIEW_STATISTICS,  VIEW_USSD, VIEW_STK};

// What changes the computer-side folders: a save follows soon after.
const char* const kFolderChangeNotes[] = {kNoteSmsThreadSave, kNoteSmsThreadInsert,
                                          kNoteSmsThreadUpdate, kNoteOnSmsInsert, kNoteOnSmsUpdate};

// The delegate whose Exit dialog runs: the agent's power-off calls back through a plain function.
QLXAppDelegate* g_exiting = nullptr;

// Before the modem goes off, the calls still listed go to the call log as ended by the user.
void EndVoiceSession() {
    // Set only while the Exit dialog runs, so a call at another time does nothing.
    if (!g_exiting) return;
    // The cast also covers a call view that was never created, since viewController() then returns
    // null.
    if (auto* call = dynamic_cast<callControl*>(g_exiting->viewController(VIEW_CALL)))
        call->endSession();
}

}  // namespace

// Stands in for the settings controller's following of the system state while none is built
// in: every state goes to the status display.
class QLXAppDelegate::StateFollower : public CMsgTarget {
public:
    StateFollower(CComAgent& agent, QLXAppDelegate& owner) : m_owner(owner) {
        agent.Subscribe(URC_UNIT_SYSSTATE, GetTargetHandle(), WM_URC_CALLBACK);
    }
    ~StateFollower() override { DetachTarget(); }
    void OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // Both the message and the unit must match, and a payload of another type casts to null;
        // such a message is only released.
        if (msg == WM_URC_CALLBACK && wParam == URC_UNIT_SYSSTATE)
            if (const auto* v = dynamic_cast<const CUrcType<DualWord>*>(
                    reinterpret_cast<CHeapObject*>(lParam))) {
                const int state = v->m_Value.wFirst;
                m_owner.setStatusInd(state);
                // The settings controller names the operator; without it, registered is ready.
                if (state >= SYS_NETREADY)
                    m_owner.setStatusText(m_owner.env().tr("IDS_STATUS_READY"));
            }
        ReleaseParam(lParam);
    }

private:
    QLXAppDelegate& m_owner;
};

// An agent handed over in parts is used, otherwise one is made here. env.bundle must not be null,
// because m_operators is built from the object it points to.
QLXAppDelegate::QLXAppDelegate(AppEnvironment& env, Parts parts)
    : m_ownedEnv(std::move(parts.ownedEnv)),
      m_env(env),
      m_agent(parts.agent ? std::move(parts.agent) : std::make_unique<CComAgent>()),
      m_profile(std::move(parts.profile)),
      m_indexMapFile(parts.indexMapFile),
      m_operators(*env.bundle),
      m_dialup(std::move(parts.dialup)),
      m_voice(std::move(parts.voice)),
      m_power(std::move(parts.power)),
      m_idle(std::move(parts.idle)) {
    // Tasks posted to the bridge can run after the delegate has been destroyed. They hold this
    // weak pointer, which no longer locks once m_alive is gone.
    std::weak_ptr<bool> alive = m_alive;
    ShellCoreView& view = *this;
    m_core = std::make_unique<ShellCore>(
        *m_agent, view,
        [alive](std::function<void()> task) {
            // A report that arrives after the delegate has gone is dropped.
            if (CMessageBridge* bridge = GetMessageBridge())
                bridge->PostTask(std::make_unique<CFnTask>([alive, task = std::move(task)] {
                    if (alive.lock()) task();
                }));
        },
        [this] {
            // Read again at each question, so a changed setting counts without a restart. Only a
            // stored 1 allows roaming; a missing key reads as 0.
            return m_env.defaults && m_env.defaults->integerForKey(kRoamingAllowKey, 0) == 1;
        });
    if (m_profile) {
        // ProfileAutosave gets the save itself and a way to start a timer from here, and so needs
        // no knowledge of the folders or of Qt's timers.
        m_autosave = std::make_unique<ProfileAutosave>(
            [this](std::string* error) { return m_profile->Save(m_smsfolder, m_PbFolder, error); },
            [this](int ms) {
                // Bound to this, so the timer does not fire once the delegate is gone.
                QTimer::singleShot(ms, this, [this] {
                    m_autosave->OnTimer();
                    if (auto notice = m_autosave->TakeFailureNotice())
                        showBox("MSGBOX_CAPTION", QString::fromStdString(*notice));
                });
            });
    }
}

// The order matters. The About dialog is a child of the main window and goes before it; the pages
// leave the stack before their controllers delete them; the receivers and views go while the agent
// still exists.
QLXAppDelegate::~QLXAppDelegate() {
    *m_alive = false;
    if (m_env.notifications) m_env.notifications->removeObserver(this);
    m_stateFollower.reset();
    m_settings.reset();
    m_about.reset();
    if (m_window) m_window->removeViews();
    m_views.clear();
    m_window.reset();
    m_core.reset();
    m_agent.reset();  // before the trees its requests may point into
    // The trees hold their items by pointer; the delegate, their owner, frees them at the end.
    m_chFolder.DeleteAllItems();
    m_PbFolder.DeleteAllItems();
    m_smsfolder.DeleteAllItems();
}

// Wraps the core's callback: each report goes to the core first, and a modem report also queues
// syncModemPath(). The queued task touches the delegate only if m_alive still locks.
PortCallback QLXAppDelegate::PortReportCallback() {
    PortCallback reports = m_core->PortReportCallback();
    std::weak_ptr<bool> alive = m_alive;
    return [this, reports, alive](const char* path, int kind) {
        reports(path, kind);
        if (kind != PORT_MODEM) return;
        // Queued behind the report itself, so it reads the path the report left.
        if (CMessageBridge* bridge = GetMessageBridge())
            bridge->PostTask(std::make_unique<CFnTask>([this, alive] {
                if (alive.lock()) syncModemPath();
            }));
    };
}

// Copies the core's current modem path to the dial-up manager, which keeps its own. It has to run
// again whenever the ports change.
void QLXAppDelegate::syncModemPath() {
    if (m_dialup) m_dialup->SetModemPath(m_core->Ports().GetModemPath());
}

void QLXAppDelegate::start() {
    // A second call does nothing, so the window and the subscriptions are made only once.
    if (m_started) return;
    m_started = true;
    m_nSignal = 0;
    m_DialID = kNetworkTypeNone;

    MainWindowActions actions;
    actions.showView = [this](int tag) { switchToView(tag); };
    actions.quit = [this] { requestQuit(QuitSource::User); };
    actions.about = [this] { showAbout(); };
    actions.help = [this] { showHelp(); };
    actions.faq = [this] { ShowFAQ(); };
    actions.settings = [this] {
        if (m_settings) m_settings->showWindow();
    };
    actions.statusButton = [this] { onStatusBtn(); };
    actions.missCall = [this] { downloadMissCall(); };
    actions.close = [this] { return windowShouldClose(); };
    m_window = std::make_unique<MainWindow>(m_env, std::move(actions));
    m_about = std::make_unique<AboutDialog>(*this);
    // Checked once for the menu. showHelp() and ShowFAQ() look again when chosen, so a page that
    // has disappeared meanwhile opens nothing.
    m_window->setHelpItems(!SupportPage(m_env.defaults, m_env.bundle).isEmpty(),
                           !FaqDocument(m_env.bundle).isEmpty());

    redrawCells();
    // Until the agent reports, there is no modem.
    m_window->status().setStatusTitle(m_env.tr("IDS_STATUS_NO_DEVICE"));
    setStatusMessage(m_env.tr("IDS_STATUS_READY"));

    const int ems = EMSInitPool();
    // A pool that is already set up counts as success. A real failure is shown, but the start goes
    // on.
    if (ems != EMS_OK && ems != EMS_ALREADY_INIT) showBox("MSGBOX_CAPTION", "IDS_ERROR_EMSLIBRARY");

    if (m_profile) {
        // Read before the views are created, so that they are built on filled folders.
        const auto loaded = m_profile->Load(m_smsfolder, m_PbFolder);
        if (loaded == QLXProfile::LoadResult::Loaded)
            DebugPrintA("[App]: profile read from %s\n", m_profile->Path().c_str());
    }
    if (m_indexMapFile) m_indexMap.Read();

    if (m_voice) m_voice->Prepare();
    if (m_dialup) m_dialup->init();

    // A refused subscription is only logged; the run goes on with what the agent accepted.
    if (!m_core->Start()) DebugPrintA("[App]: the agent took not every subscription\n");

    for (int tag : kViewOrder) {
        std::unique_ptr<QLXViewController> ctrl = CreateFeatureView(tag, *this);
        if (!ctrl) continue;
        // The window receives a plain pointer to the page, while the controller that owns it moves
        // into m_views.
        m_window->addView(tag, ctrl->view(), ctrl->title());
        m_views[tag] = std::move(ctrl);
    }
    m_settings = CreateSettingsController(*this);
    // Made only without a settings controller, so the system state has one follower here and not
    // two.
    if (!m_settings) m_stateFollower = std::make_unique<StateFollower>(*m_agent, *this);

    showDefaultView();

    m_window->status().showMissCall(false, 0);
    // The views stay greyed until ShowConnected(true) comes.
    m_window->setViewsEnabled(false);

    // Observed only at the end of the start, so notes posted while the folders are being loaded
    // schedule no save. The destructor removes these observers by the same this pointer.
    if (m_env.notifications)
        for (const char* name : kFolderChangeNotes)
            m_env.notifications->addObserver(this, name,
                                             [this](const Notification&) { foldersChanged(); });
}

void QLXAppDelegate::didFinishLaunching() {
    m_softwareVersion.clear();
    if (m_power) {
        // Connected before Start(), so that no early sleep or wake event is missed.
        connect(m_power.get(), &PowerEvents::willSleep, this, [this] { m_core->OnWillSleep(); });
        connect(m_power.get(), &PowerEvents::didWake, this, [this] { m_core->OnDidWake(); });
        m_power->Start();
    }
    if (m_idle) m_idle->Take();
    // The notice goes through later(), so the box opens from the event loop and does not hold up
    // the launch.
    if (m_profile)
        if (auto notice = m_profile->TakeDamageNotice())
            later([this, text = QString::fromStdString(*notice)] {
                showBox("MSGBOX_CAPTION", text);
            });
}

// The stored tag, or none when the setting is missing, is turned into two answers: which view
// counts as current and which page is shown. When no page is named, the current view's page is
// shown and no viewWillAppear() is sent.
void QLXAppDelegate::showDefaultView() {
    std::optional<int> tag;
    if (m_env.defaults)
        if (auto v = m_env.defaults->integerForKey(kViewTagKey)) tag = static_cast<int>(*v);
    const StartupViews views = StartupViewsFor(tag);
    m_currentView = views.currentView;
    m_window->showView(views.shown ? *views.shown : m_currentView);
    if (views.shown)
        if (QLXViewController* ctrl = viewController(*views.shown)) ctrl->viewWillAppear();
    if (views.readyText) setStatusMessage(m_env.tr("IDS_STATUS_READY"));
    m_window->setMenuState(m_currentView);
    m_window->toolbar().modifyToolbarItemStatus(m_currentView);
}

QLXViewController* QLXAppDelegate::viewController(int tag) const {
    auto it = m_views.find(tag);
    return it == m_views.end() ? nullptr : it->second.get();
}

void QLXAppDelegate::switchToView(int tag) {
    if (!m_window) return;
    // Compares the old tag with the new one and tells whether anything changes. When nothing does,
    // neither controller is called.
    const ViewSwitch step = SwitchView(m_currentView, tag);
    if (QWidget* page = m_window->page(tag)) page->setVisible(true);
    if (!step.changes) return;
    // The old controller hears viewDidHide() while its tag is still the current one; the new one
    // hears viewWillAppear() after the page and m_currentView have changed.
    if (QLXViewController* old = viewController(m_currentView)) old->viewDidHide();
    m_window->showView(tag);
    m_currentView = tag;
    m_window->setMenuState(tag);
    if (QLXViewController* now = viewController(tag)) now->viewWillAppear();
    if (step.readyText) setStatusMessage(m_env.tr("IDS_STATUS_READY"));
    m_window->toolbar().modifyToolbarItemStatus(tag);
}

QWidget* QLXAppDelegate::window() {
    return m_window.get();
}

std::string QLXAppDelegate::getModemPath() const {
    return m_core->Ports().GetModemPath();
}

int QLXAppDelegate::sysState() const {
    return m_agent->GetSysState();
}

bool QLXAppDelegate::searchName(CString& name, const CString& number) {
    return PbSearchName(name, number, &m_PbFolder);
}

std::optional<QString> QLXAppDelegate::convertNumber(const CString& numbers) {
    const std::optional<CString> names = ConvertNumber(numbers, m_PbFolder);
    if (!names) return std::nullopt;
    return WCharToString::CStringToNSString(*names);
}

std::optional<QVariantMap> QLXAppDelegate::findOperInfor(const CString& oper) {
    return m_operators.FindOperInfor(oper);
}

void QLXAppDelegate::setStatusMessage(const QString& text) {
    if (m_window) m_window->status().setMessage(text);
}

void QLXAppDelegate::setStatusInd(int state) {
    m_core->setStatusInd(state);
}

void QLXAppDelegate::setStatusText(const QString& text) {
    if (!m_window) return;
    m_window->status().setStatusTitle(text);
    DebugPrintA("[App]: status: %s\n", text.toUtf8().constData());
}

void QLXAppDelegate::showNewMessageIcon(bool show, int count) {
    if (m_window) m_window->status().showMissCall(show, count);
}

void QLXAppDelegate::foldersChanged() {
    // Once m_terminated is set the final Flush() is done, so a late change starts no new timer.
    if (m_autosave && !m_terminated) m_autosave->Changed();
}

// Draws the cells from the members, so a caller sets its member first and then calls this.
void QLXAppDelegate::redrawCells() {
    if (!m_window) return;
    StatusBarView& status = m_window->status();
    status.setCells(m_DialID, m_nSignal, m_bConnected);
    // One line per change, so that a run can be followed (and tested) from its log.
    if (status.describe() != m_cellsLogged) {
        m_cellsLogged = status.describe();
        DebugPrintA("[App]: status bar: %s\n", m_cellsLogged.toUtf8().constData());
    }
}

void QLXAppDelegate::ShowSignal(int level) {
    m_nSignal = ClampSignalLevel(level);
    redrawCells();
}

void QLXAppDelegate::ShowConnected(bool connected) {
    m_bConnected = connected;
    redrawCells();
    // The toolbar and the View menu are usable only while the modem is connected.
    if (m_window) m_window->setViewsEnabled(connected);
}

void QLXAppDelegate::ShowNetworkType(int index) {
    m_DialID = NetworkTypeIndex(index);
    redrawCells();
}

void QLXAppDelegate::ShowCellBroadcast(const std::string& text) {
    if (m_window) m_window->status().setVendorText(QString::fromStdString(text));
}

void QLXAppDelegate::StkCommand(const CString& hex) {
    // Without a handler the command is dropped.
    if (m_stkHandler) m_stkHandler(hex);
}

// Applies the effects the core has chosen for a state; one state can bring several. The network
// type is cleared without a redraw of its own.
void QLXAppDelegate::ApplyStatus(int state, const StatusStateEffect& effect) {
    if (effect.titleKey) setStatusText(m_env.tr(effect.titleKey));
    if (effect.clearNetworkType) m_DialID = kNetworkTypeNone;  // shown at the next redraw
    if (effect.showDialupView) switchToView(VIEW_DIALUP);
    if (effect.terminate) {
        DebugPrintA("[App]: the modem has gone: ending\n");
        // This only queues the quit, so the rest of the method still runs. As a user's request it
        // can also be refused.
        requestQuit(QuitSource::User);
    }
    // Put off, so that the box opens after this report has been handled and not in the middle of
    // it.
    if (effect.roamingAlert) later([this] { showBox("MSGBOX_CAPTION", "IDS_ALERT_ROAMING"); });
    (void)state;
}

void QLXAppDelegate::ToolbarEnable() {
    if (m_env.notifications) m_env.notifications->postNotificationName(kNoteOnToolbarEnable, this);
}

void QLXAppDelegate::AttachVoicePort(const std::string& path) {
    if (m_voice) m_voice->AttachPort(path.c_str());
}

void QLXAppDelegate::ReleaseVoicePort() {
    if (m_voice) m_voice->ReleasePort();
    // Before sleep every port goes, the modem port with the voice port.
    syncModemPath();
}

void QLXAppDelegate::AllowSleep() {
    if (m_power) m_power->ReleaseInhibitor();
}

void QLXAppDelegate::TakeInhibitor() {
    if (m_power) m_power->TakeInhibitor();
}

void QLXAppDelegate::RestartDeviceSearch() {
    if (m_source) m_source->Rescan();
}

void QLXAppDelegate::showAbout() {
    m_about->showAbout();
}

void QLXAppDelegate::showHelp() {
    const QUrl page = SupportPage(m_env.defaults, m_env.bundle);
    if (page.isEmpty()) return;
    // openUrl, when set, replaces the desktop service. Either way a false result means that
    // nothing was opened, which is only logged.
    if (openUrl ? !openUrl(page) : !QDesktopServices::openUrl(page))
        DebugPrintA("[App]: the support page could not be opened\n");
}

void QLXAppDelegate::ShowFAQ() {
    const QString faq = FaqDocument(m_env.bundle);
    if (faq.isEmpty()) return;
    const QUrl file = QUrl::fromLocalFile(faq);
    if (openUrl ? !openUrl(file) : !QDesktopServices::openUrl(file))
        DebugPrintA("[App]: the FAQ document could not be opened\n");
}

// Only a modem waiting for its PIN or PUK makes the button do something, and only when a settings
// controller exists to show the dialog.
void QLXAppDelegate::onStatusBtn() {
    if (!m_settings) return;
    switch (m_agent->GetSysState()) {
        case SYS_PUKREQ:
            m_settings->showPwdDialog(5);
            break;
        case SYS_PINREQ:
            m_settings->showPwdDialog(2);
            break;
        default:
            break;
    }
}

void QLXAppDelegate::downloadMissCall() {
    switchToView(VIEW_SMS);
    if (m_window) m_window->status().stopBlink();
}

void QLXAppDelegate::raiseWindow() {
    if (!m_window) return;
    // show() alone leaves a minimised window minimised, so it is restored first.
    if (m_window->isMinimized()) m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Runs fn at the next turn of the event loop, after the caller has returned, and drops it if the
// delegate is destroyed before that.
void QLXAppDelegate::later(std::function<void()> fn) {
    QTimer::singleShot(0, this, std::move(fn));
}

// The text can be a key such as "IDS_ALERT_ROAMING" or a finished sentence such as a save notice;
// both are handed on unchanged.
void QLXAppDelegate::showBox(const QString& caption, const QString& text) {
    if (m_env.messageBoxes) m_env.messageBoxes->run(caption, text, MB_TYPE_OK);
}

// Reads the file at each call, so a changed setting counts at once. A missing or unreadable file
// is false.
bool QLXAppDelegate::autoDialKey(const char* key) const {
    QVariant plist;
    QString error;
    if (UserPlist::Read("AutoDial.plist", &plist, &error) != PlistStatus::Ok) return false;
    const QVariant v = plist.toMap().value(key);
    bool ok = false;
    // Goes through text, so a number 1 and a string " 1 " both count, while "yes", 2 or a missing
    // key do not.
    const int n = v.toString().trimmed().toInt(&ok);
    return ok && n == 1;
}

int QLXAppDelegate::dialupStatus() const {
    return m_dialup ? m_dialup->curConnStatus.load() : DIALUP_INVALID;
}

// Answers true only once the end is complete. Before that a click on the close button leads to a
// message, a minimised window or a queued quit, and the window itself stays.
bool QLXAppDelegate::windowShouldClose() {
    if (m_terminated) return true;
    // The Exit dialog is up; the main window is its parent and has to stay until it is done.
    if (m_exitRunning) return false;
    const bool minimise = autoDialKey(kMinimiseOnCloseKey);
    if (!MainWindowMayClose(minimise, autoDialKey(kDisconnectOnExitKey), dialupStatus())) {
        showBox("IDS_PROMPT_CAPTION_TOOL", "IDS_DISCONN_BEFORE_EXIT");
        return false;
    }
    if (minimise) {
        // No dock here: the window goes to the taskbar and the run goes on.
        later([this] {
            if (m_window) m_window->showMinimized();
        });
        return false;
    }
    requestQuit(QuitSource::User);
    return false;  // the end closes it
}

void QLXAppDelegate::requestQuit(QuitSource source) {
    if (m_terminated || m_exitRunning) return;
    // A signal or the session's end outranks a user's request that is still waiting.
    if (!m_pendingQuit || source != QuitSource::User) m_pendingQuit = source;
    if (m_quitPosted) return;
    m_quitPosted = true;
    // Queued, so that the close event or modem report that asked for the quit has returned before
    // the end starts. m_quitPosted keeps it to one call in the queue.
    QMetaObject::invokeMethod(this, &QLXAppDelegate::runQuit, Qt::QueuedConnection);
}

void QLXAppDelegate::runQuit() {
    m_quitPosted = false;
    // While the refusal box is open its event loop can deliver this call. It then returns with
    // m_pendingQuit untouched, and applicationShouldTerminate() takes that request up after the
    // box.
    if (m_deciding || m_exitRunning || m_terminated || !m_pendingQuit) return;
    const QuitSource source = *m_pendingQuit;
    m_pendingQuit.reset();
    applicationShouldTerminate(source);
}

// Returns false when the quit is refused and the run goes on, true after the modem has been
// handled and the data saved. It blocks for as long as the Exit dialog runs.
bool QLXAppDelegate::applicationShouldTerminate(QuitSource source) {
    const QuitDecision decision =
        DecideQuit(source, autoDialKey(kDisconnectOnExitKey), dialupStatus());
    if (decision.refuse) {
        m_deciding = true;
        showBox("IDS_PROMPT_CAPTION_TOOL", "IDS_DISCONN_BEFORE_EXIT");
        m_deciding = false;
        // A signal that came while the box was up is taken now.
        if (m_pendingQuit && !m_quitPosted) {
            m_quitPosted = true;
            QMetaObject::invokeMethod(this, &QLXAppDelegate::runQuit, Qt::QueuedConnection);
        }
        return false;
    }
    // Set before anything else happens and not cleared again, so close and quit requests made
    // during the exit are turned away.
    m_exitRunning = true;
    if (onEndBegan) onEndBegan();
    DebugPrintA("[App]: ending: powering the modem off ...\n");
    {
        // Without a dial-up manager an empty ExitDialup goes to the dialog.
        ExitDialup dialup = m_dialup ? ExitDialupFor(*m_dialup) : ExitDialup{};
        ExitDialog dialog(m_env, *m_agent, std::move(dialup), &EndVoiceSession, m_window.get());
        // EndVoiceSession() is a plain function without a context argument, so it finds the
        // delegate through this pointer, which is valid just for the run.
        g_exiting = this;
        dialog.run(decision.disconnectFirst);
        g_exiting = nullptr;
        // Cleared while the dialog still exists, so the manager keeps no receiver from the exit
        // sequence once the dialog is gone.
        if (m_dialup) m_dialup->dialupReceiver = nullptr;
    }
    DebugPrintA("[App]: modem off; saving\n");
    applicationWillTerminate();
    // Set after the saving and before onTerminate, so a window closed from that callback is
    // allowed to close.
    m_terminated = true;
    if (onTerminate) onTerminate();
    return true;
}

void QLXAppDelegate::applicationWillTerminate() {
    if (m_env.defaults) {
        // A fixed tag is stored and not m_currentView, so the next start does not depend on the
        // view that was open at the end.
        m_env.defaults->setObject(QString(kViewTagAtExit), kViewTagKey);
        m_env.defaults->synchronize();
    }
    stopConnection();
    // Comes after stopConnection(), so that folder changes made while the connection shuts down
    // are saved too.
    if (m_autosave) m_autosave->Flush();
    if (m_indexMapFile) {
        QString error;
        // Without a map nothing is written, and a file already on disk stays as it was.
        if (m_indexMap.HasMap() && !m_indexMap.Write(&error))
            DebugPrintA("[App]: the read marks were not saved: %s\n", error.toUtf8().constData());
    }
}

// The device search stops first, so that it does not bring in a new port while the dial-up manager
// is shutting down. Each of the three parts may be absent.
void QLXAppDelegate::stopConnection() {
    if (m_source) m_source->Stop();
    if (m_dialup) m_dialup->quit();
    if (m_settings) m_settings->quit();
}
