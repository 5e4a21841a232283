/*
 * Ties the settings window to the program: SettingsLogic calls in through the SettingsHost
 * methods, which pass on to the application, the dial-up manager or the pages. The logic exists
 * from construction but the window only from its first use, so these callbacks must work while
 * there are no pages. List row, page stack index and m_current are one number, kept in step by
 * selectPage. showSettingsWindow loads the pages, runs the window and stores them through
 * windowWillClose.
 */
#include "settingsController.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "AutoDialFile.h"
#include "DialupMgr.h"
#include "SettingsPages.h"
#include "WCharToString.h"
#include "verifyPwdDialog.h"

settingsController::settingsController(AppDelegateAccess& app) : m_app(app) {
    // Subscribes at once: the agent tells the state it knows straight away.
    m_logic = std::make_unique<SettingsLogic>(app.getComAgent(), static_cast<SettingsHost*>(this));
}

// The logic goes first, so it cannot call back into pages being deleted. A page still pending has
// no window to own it and needs its own delete.
settingsController::~settingsController() {
    m_logic.reset();
    delete m_window;
    delete m_pendingDialupPage;
}

QDialog* settingsController::window() {
    if (!m_window) buildWindow();
    return m_window;
}

void settingsController::buildWindow() {
    AppEnvironment& env = m_app.env();
    m_window = new QDialog(m_app.window());
    m_window->setWindowTitle(env.tr("IDS_SETTING_WND_CAPTION"));
    m_window->setModal(true);

    m_itemTable = new QListWidget(m_window);
    m_itemTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // The order must match the Page enum and the addWidget calls below, because a row number is
    // used directly as the page index.
    const struct {
        const char* key;
        const char* icon;
    } rows[] = {{"IDS_SETTING_GENERAL", "preferences-system"},
                {"IDS_SETTING_DIALUP", "network-wired"},
                {"IDS_SETTING_NETWORK", "network-wireless"},
                {"IDS_SETTING_SMS", "mail-message"}};
    for (const auto& r : rows)
        m_itemTable->addItem(new QListWidgetItem(QIcon::fromTheme(r.icon), env.tr(r.key)));
    m_itemTable->setIconSize(QSize(24, 24));
    // Measured after the icon size is set, so the icons count: a hint of 100 gives a list 124 to
    // 148 wide.
    m_itemTable->setMaximumWidth(m_itemTable->sizeHintForColumn(0) + 48);
    m_itemTable->setMinimumWidth(m_itemTable->sizeHintForColumn(0) + 24);

    m_viewBox = new QStackedWidget(m_window);
    m_general = new GeneralSettingsController(*this);
    m_network = new NetworkSettingsController(*this);
    m_sms = new smsSettingControl(m_app);
    if (m_pendingDialupPage) {
        m_dialupPage = m_pendingDialupPage;
        m_pendingDialupPage = nullptr;
    } else {
        auto* placeholder = new QWidget;
        auto* l = new QVBoxLayout(placeholder);
        auto* title = new QLabel(env.tr("IDS_SETTING_DIALUP"), placeholder);
        title->setAlignment(Qt::AlignCenter);
        l->addWidget(title);
        m_dialupPage = placeholder;
    }
    // Adding a page to the stack also gives it a parent, so deleting the window deletes the pages.
    m_viewBox->addWidget(m_general);
    m_viewBox->addWidget(m_dialupPage);
    m_viewBox->addWidget(m_network);
    m_viewBox->addWidget(m_sms);

    m_buttons = new QDialogButtonBox(m_window);
    QPushButton* ok = m_buttons->addButton(env.tr("OK"), QDialogButtonBox::AcceptRole);
    m_buttons->addButton(env.tr("CANCEL"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(m_buttons, &QDialogButtonBox::accepted, m_window, &QDialog::accept);
    QObject::connect(m_buttons, &QDialogButtonBox::rejected, m_window, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(m_itemTable);
    body->addWidget(m_viewBox, 1);
    auto* layout = new QVBoxLayout(m_window);
    layout->addLayout(body, 1);
    layout->addWidget(m_buttons);

    QObject::connect(m_itemTable, &QListWidget::currentRowChanged, m_window,
                     [this](int row) { selectPage(row); });
    // The list has no current row yet, so this fires the signal connected above, and selectPage
    // moves m_current from -1 to 0.
    m_itemTable->setCurrentRow(PAGE_GENERAL);
    m_window->resize(m_window->sizeHint().expandedTo(QSize(640, 440)));
}

void settingsController::selectPage(int row) {
    if (row < PAGE_GENERAL || row > PAGE_SMS) return;  // no selection keeps the page
    if (!m_window) buildWindow();
    // Must run while m_current still names the Dial-up page; the hook may ask the user about an
    // edited profile before the page changes.
    if (row != PAGE_DIALUP && m_current == PAGE_DIALUP && m_dialup.saveChanges)
        m_dialup.saveChanges();
    const int before = m_current;
    m_current = row;
    if (row == PAGE_NETWORK && before != PAGE_NETWORK) m_network->ReadSource();
    m_viewBox->setCurrentIndex(row);
    // For calls that did not come from the list. Going from 0 to 3 sets row 3, whose signal enters
    // selectPage again; there m_current and the row are both 3 already, so it ends without saving
    // or reading twice.
    if (m_itemTable->currentRow() != row) m_itemTable->setCurrentRow(row);
}

void settingsController::showSettingsWindow() {
    QDialog* w = window();
    // What other parts of the program may have changed since the last time.
    m_general->loadOptions();
    m_sms->load();
    refreshPages();
    // A window reopened on the Network page does not pass through the page change that reads the
    // list.
    if (m_current == PAGE_NETWORK) m_network->ReadSource();
    m_app.env().modal->runModalForWindow(w);
    windowWillClose();
}

void settingsController::windowWillClose() {
    // Closing stores the pages whichever way the window was closed.
    if (m_current == PAGE_DIALUP && m_dialup.saveChanges) m_dialup.saveChanges();
    m_sms->saveState();
    m_general->quit();
    // A search still on its way changes nothing once the window is gone.
    m_network->CancelRefresh();
    if (m_window && m_window->isVisible()) m_window->hide();
}

void settingsController::quit() {
    if (m_general) m_general->quit();
}

// Before the window exists the page is only kept, and a second one replaces and deletes the first.
// Later it takes the place of the shown page at once.
void settingsController::setDialupSettingsController(QWidget* page, DialupPageHooks hooks) {
    m_dialup = std::move(hooks);
    if (!m_window) {
        delete m_pendingDialupPage;
        m_pendingDialupPage = page;
        return;
    }
    // Removing a page does not delete it, and the ones behind it move down: Network slips from 2
    // to 1 until the insert puts it back. The current index is set again because both steps can
    // shift it.
    m_viewBox->removeWidget(m_dialupPage);
    delete m_dialupPage;
    m_dialupPage = page;
    m_viewBox->insertWidget(PAGE_DIALUP, page);
    if (m_current >= 0) m_viewBox->setCurrentIndex(m_current);
}

// The dialog lives on this stack frame, and m_secDialog points to it just for the run, so that
// setStatusInd can close it and a second request is refused. True means the dialog ran, not that a
// code was accepted.
bool settingsController::showPwdDialog(int job) {
    if (m_secDialog) return false;
    QWidget* parent = m_window && m_window->isVisible() ? m_window.data() : m_app.window();
    verifyPwdDialog dialog(m_app, parent);
    m_secDialog = &dialog;
    dialog.setJob(job);
    dialog.setOnSimLockChanged([this] { m_logic->m_bSimLock = !m_logic->m_bSimLock; });
    // Needs the job set first, as it sets up the fields and posts the tries query for that job.
    dialog.showJobCtrls();
    if (onPwdDialog) onPwdDialog(&dialog);
    m_app.env().modal->runModalForWindow(&dialog);
    m_secDialog = nullptr;
    refreshPages();
    return true;
}

// Uses done rather than reject, which the dialog ignores while its Cancel button is disabled, as
// during a request.
void settingsController::setStatusInd(int state) {
    m_app.setStatusInd(state);
    // The modem went away under an open dialog: there is no SIM left to answer it.
    if (state < SYS_PINREQ && m_secDialog) m_secDialog->done(QDialog::Rejected);
}

void settingsController::setStatusText(const CString& text) {
    m_app.setStatusText(WCharToString::CStringToNSString(text));
}

// Fills the profile only when the operator is found; a key absent from the map gives an empty
// string.
bool settingsController::findOperInfor(const CString& oper, ENTRYINFO* profile) {
    const std::optional<QVariantMap> p = m_app.findOperInfor(oper);
    if (!p) return false;
    profile->servname = p->value("servname").toString().toStdString();
    profile->number = p->value("number").toString().toStdString();
    profile->username = p->value("username").toString().toStdString();
    profile->passwd = p->value("password").toString().toStdString();
    profile->apn = p->value("apn").toString().toStdString();
    return true;
}

int settingsController::addOpList(const ENTRYINFO& entry) {
    DialupMgr* mgr = m_app.dialupMgr();
    return mgr ? mgr->AddOpList(&entry) : -1;
}

// Read anew at each call, so a change stored by the General page counts without a restart.
bool settingsController::autoDialAfterStartup() {
    return AutoDialOptions::Read().autoDial == 1;
}

int settingsController::connectionStatus() {
    DialupMgr* mgr = m_app.dialupMgr();
    return mgr ? mgr->curConnStatus.load() : kConnInvalid;
}

void settingsController::connectDialup() {
    // Connect, not the toggle: the rule has checked that no link is up or starting.
    if (DialupMgr* mgr = m_app.dialupMgr()) mgr->Connect();
}

// The hook is empty until a Dial-up page is handed over, and calling an empty std::function
// throws.
void settingsController::operatorProfile(const ENTRYINFO& profile) {
    if (m_dialup.updateServList) m_dialup.updateServList(QString::fromStdString(profile.servname));
}

// SettingsLogic can ask for this before the window is built, when both pages are still null.
void settingsController::refreshPages() {
    if (m_general) m_general->SetCtrlWithURC();
    if (m_network) m_network->SetCtrlWithURC();
}
