/*
 * Builds the General page: a group of SIM lock and PIN buttons above three start and quit check
 * boxes. The buttons open the owner's password dialog, and their captions and enabled state come
 * from the owner's SettingsLogic, which SetCtrlWithURC() reads again after each dialog. The boxes
 * are filled once from AutoDialOptions at construction and go back to the file only through
 * quit().
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "AutoDialFile.h"
#include "PwdDialogLogic.h"
#include "SettingsPages.h"
#include "settingsController.h"

GeneralSettingsController::GeneralSettingsController(settingsController& owner, QWidget* parent)
    : QWidget(parent), m_owner(owner) {
    const AppEnvironment& env = owner.app().env();
    auto* tabs = new QTabWidget(this);
    auto* tab = new QWidget;
    tabs->addTab(tab, env.tr("IDS_TABTITLE_GENERAL"));

    auto* security = new QGroupBox(env.tr("IDS_LABEL_SIMSECURITY"), tab);
    auto* grid = new QGridLayout(security);
    simlockLabel = new QLabel(env.tr("IDS_LABEL_SIMLOCK"), security);
    simlockBtn = new QPushButton(env.tr("IDS_TITLE_LOCK"), security);
    changepinLabel = new QLabel(env.tr("IDS_LABEL_CHANGEPIN"), security);
    changepinBtn = new QPushButton(env.tr("IDS_BTNTITLE_CHANGE"), security);
    changepin2Label = new QLabel(env.tr("IDS_LABEL_CHANGEPIN2"), security);
    changepin2Btn = new QPushButton(env.tr("IDS_BTNTITLE_CHANGE"), security);
    int row = 0;
    for (auto [label, button] :
         {std::pair{simlockLabel, simlockBtn}, std::pair{changepinLabel, changepinBtn},
          std::pair{changepin2Label, changepin2Btn}}) {
        label->setBuddy(button);
        grid->addWidget(label, row, 0);
        grid->addWidget(button, row, 1);
        ++row;
    }
    grid->setColumnStretch(2, 1);

    auto* startQuit = new QGroupBox(env.tr("IDS_LABEL_STARTQUIT"), tab);
    auto* boxes = new QVBoxLayout(startQuit);
    m_bAutoDialup = new QCheckBox(env.tr("IDS_CHECK_AUTODIAL"), startQuit);
    m_bMinimizeToDock = new QCheckBox(env.tr("IDS_CHECK_MINIMIZE"), startQuit);
    m_bDisconnectWhenExit = new QCheckBox(env.tr("IDS_CHECK_DISCONNECT"), startQuit);
    boxes->addWidget(m_bAutoDialup);
    boxes->addWidget(m_bMinimizeToDock);
    boxes->addWidget(m_bDisconnectWhenExit);

    auto* tabLayout = new QVBoxLayout(tab);
    tabLayout->addWidget(security);
    tabLayout->addWidget(startQuit);
    tabLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);

    // The job is picked at the click, not at construction, so it follows the lock state of that
    // moment: lock on asks for PWD_LOCK_OFF, lock off for PWD_LOCK_ON.
    connect(simlockBtn, &QPushButton::clicked, this,
            [this] { runDialog(m_owner.logic().m_bSimLock ? PWD_LOCK_OFF : PWD_LOCK_ON); });
    connect(changepinBtn, &QPushButton::clicked, this, [this] { runDialog(PWD_CHANGE_PIN); });
    connect(changepin2Btn, &QPushButton::clicked, this, [this] { runDialog(PWD_CHANGE_PIN2); });
    // Both calls touch the widgets made above, so they come last.
    SetCtrlWithURC();
    loadOptions();
}

void GeneralSettingsController::runDialog(int job) {
    m_owner.showPwdDialog(job);
    SetCtrlWithURC();
}

void GeneralSettingsController::SetCtrlWithURC() {
    const SettingsLogic& s = m_owner.logic();
    const AppEnvironment& env = m_owner.app().env();
    simlockBtn->setText(env.tr(s.m_bSimLock ? "IDS_TITLE_UNLOCK" : "IDS_TITLE_LOCK"));
    // The PIN can be changed only while the lock is on.
    changepinBtn->setEnabled(s.m_bSimLock && s.m_bQuerySimlock);
    // Unlike the PIN, PIN2 does not depend on the lock, only on m_bQuerySimlock.
    changepin2Btn->setEnabled(s.m_bQuerySimlock);
    simlockBtn->setEnabled(s.m_bQuerySimlock);
}

// Here the caller's flag stands in for m_bQuerySimlock; changing the PIN still needs the lock to
// be on as well.
void GeneralSettingsController::EnableCtrl(bool on) {
    changepinBtn->setEnabled(on && m_owner.logic().m_bSimLock);
    changepin2Btn->setEnabled(on);
    simlockBtn->setEnabled(on);
}

void GeneralSettingsController::loadOptions() {
    const AutoDialOptions o = AutoDialOptions::Read();
    // Kept for quit(), which writes nothing when no file was read here; the boxes then stay
    // unticked.
    m_bLoaded = o.present;
    if (!o.present) return;
    m_bAutoDialup->setChecked(o.autoDial != 0);
    m_bMinimizeToDock->setChecked(o.minimizeToDock != 0);
    m_bDisconnectWhenExit->setChecked(o.disconnectWhenExit != 0);
}

void GeneralSettingsController::quit() {
    if (!m_bLoaded) return;
    AutoDialOptions o;
    o.present = true;
    o.autoDial = m_bAutoDialup->isChecked();
    o.minimizeToDock = m_bMinimizeToDock->isChecked();
    o.disconnectWhenExit = m_bDisconnectWhenExit->isChecked();
    // Unchanged options leave the file alone.
    const AutoDialOptions now = AutoDialOptions::Read();
    // The comparison is by number, while a box yields only 0 or 1. A stored 2 loads as a ticked
    // box, comes back as 1, differs from 2 and is rewritten as "1". A file that has vanished since
    // loading also counts as changed and is written again.
    if (now.present && now.autoDial == o.autoDial && now.minimizeToDock == o.minimizeToDock &&
        now.disconnectWhenExit == o.disconnectWhenExit)
        return;
    o.Write();
}
