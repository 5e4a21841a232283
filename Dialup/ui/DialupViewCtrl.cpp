/*
 * Shows the dial-up link and lets the user start and stop it. Status messages from the manager and
 * network notices from the agent arrive in OnMessage and are stored in m_dialupBtnStat,
 * m_curOperName and m_isDialupAvailable; setDialupStat then redraws buttons, texts and hints from
 * those members. Traffic figures take another path: while the view is shown, a timer polls the
 * manager each second and also looks for changed profiles. Rows of the service box follow the
 * order of GetProfiles, so a row number serves as the profile index.
 */
#include "DialupViewCtrl.h"

#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "AgentDefs.h"
#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "ComAgent.h"
#include "DialupMgr.h"
#include "DialupText.h"
#include "DialupUiDefs.h"
#include "Requests.h"
#include "UrcValue.h"
#include "WCharToString.h"

namespace {

constexpr int kCountersEveryMs = 1000;

// No link is up or changing state: a new one may be started, and the reason for the last end may
// be shown.
bool Idle(int status) {
    return status == kConnInvalid || status == kConnDisconnected;
}

}  // namespace

// Status and profile name are taken from the manager at once, so a view made while a link is up
// shows it without waiting for the next status message. BuildView comes first because the later
// calls write to its widgets.
DialupViewCtrl::DialupViewCtrl(AppDelegateAccess& app) : m_app(app) {
    BuildView();
    if (DialupMgr* mgr = Mgr()) {
        m_dialupBtnStat = mgr->curConnStatus;
        mgr->dialupReceiver = GetTargetHandle();
        const int index = mgr->curConnIndex();
        const std::vector<ENTRYINFO> profiles = mgr->GetProfiles();
        // The index is checked because there may be no current connection, and because the profile
        // list is fetched in a separate call and may have changed in between.
        if (index >= 0 && index < static_cast<int>(profiles.size())) {
            m_curOperName = QString::fromStdString(profiles[index].servname);
        }
    }
    if (CComAgent* agent = m_app.getComAgent()) {
        agent->Subscribe(URC_UNIT_SYSSTATE, GetTargetHandle(), WM_URC_CALLBACK);
        agent->Subscribe(URC_UNIT_GPRSREG, GetTargetHandle(), WM_URC_CALLBACK);
    }
    UpdateServiceBox();
    m_app.OnDialStatChange();
    setDialupStat();
}

DialupViewCtrl::~DialupViewCtrl() {
    DetachTarget();
    // The timer's callback uses this object and its labels, so it is cancelled before the view is
    // deleted.
    StopCounters();
    if (CComAgent* agent = m_app.getComAgent()) {
        agent->Unsubscribe(URC_UNIT_SYSSTATE, GetTargetHandle());
        agent->Unsubscribe(URC_UNIT_GPRSREG, GetTargetHandle());
    }
    if (DialupMgr* mgr = Mgr()) {
        HWND self = GetTargetHandle();
        // Clears the receiver only if it is still this view; a handle another view has stored
        // since then stays. The handle is copied to a local because a failed exchange writes the
        // value it found into it.
        mgr->dialupReceiver.compare_exchange_strong(self, nullptr);
    }
    // BuildView makes this widget without a parent, so it is deleted here.
    delete m_view.data();
}

DialupMgr* DialupViewCtrl::Mgr() const {
    return m_app.dialupMgr();
}

QWidget* DialupViewCtrl::view() {
    return m_view;
}

QString DialupViewCtrl::title() const {
    return m_app.env().tr("Connect");
}

// Refreshes at once instead of leaving old figures until the first tick. A repeated call while the
// timer runs refreshes again but starts no second timer.
void DialupViewCtrl::viewWillAppear() {
    UpdateServiceBox();
    RefreshCounters();
    // The counters and the profiles edited elsewhere are followed only while the view is
    // shown: a hidden view would wake the application every second for nothing.
    if (m_countersTimer) return;
    if (Clock* clock = m_app.env().clock) {
        m_countersTimer = clock->every(kCountersEveryMs, [this] {
            RefreshCounters();
            SyncServiceBox();
        });
    }
}

void DialupViewCtrl::viewDidHide() {
    StopCounters();
}

// Zero marks a stopped timer, so hiding the view and then destroying it cancels just once, and
// viewWillAppear can start a new one.
void DialupViewCtrl::StopCounters() {
    if (!m_countersTimer) return;
    if (Clock* clock = m_app.env().clock) clock->cancel(m_countersTimer);
    m_countersTimer = 0;
}

void DialupViewCtrl::BuildView() {
    AppEnvironment& env = m_app.env();
    m_view = new QWidget;
    m_view->setObjectName("dialupView");
    auto* outer = new QVBoxLayout(m_view);

    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(m_view);
    // The second theme icon is the fallback for the first; if the theme has neither, the label
    // stays empty.
    const QIcon networkIcon =
        QIcon::fromTheme("network-wireless", QIcon::fromTheme("network-transmit-receive", QIcon()));
    if (!networkIcon.isNull()) icon->setPixmap(networkIcon.pixmap(32, 32));
    heading->addWidget(icon);
    auto* headingText = new QLabel(env.tr("IDS_DIALUP_HEADING"), m_view);
    QFont big = headingText->font();
    // Scales the font the user has set, so 10 points become 13.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    headingText->setFont(big);
    heading->addWidget(headingText, 1);
    outer->addLayout(heading);

    auto* box = new QGroupBox(m_view);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_servicesBox = new QComboBox(box);
    m_servicesBox->setObjectName("servicesBox");
    m_servicesBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_servicesBox->setMinimumContentsLength(16);
    auto* profileLabel = new QLabel(env.tr("IDS_LABEL_DIALUP_PROFILE"), box);
    profileLabel->setBuddy(m_servicesBox);
    form->addRow(profileLabel, m_servicesBox);
    m_curConnText = new QLabel(box);
    m_curConnText->setObjectName("curConnText");
    m_curConnText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(env.tr("IDS_LABEL_DIALUP_CURRENT"), m_curConnText);
    m_stateText = new QLabel(box);
    m_stateText->setObjectName("stateText");
    QFont bold = m_stateText->font();
    bold.setBold(true);
    m_stateText->setFont(bold);
    form->addRow(env.tr("IDS_LABEL_DIALUP_STATE"), m_stateText);
    m_countersText = new QLabel(box);
    m_countersText->setObjectName("countersText");
    form->addRow(env.tr("IDS_LABEL_DIALUP_TRAFFIC"), m_countersText);
    outer->addWidget(box);

    m_reasonText = new QLabel(m_view);
    m_reasonText->setObjectName("reasonText");
    m_reasonText->setWordWrap(true);
    m_reasonText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(m_reasonText);
    m_hintText = new QLabel(m_view);
    m_hintText->setObjectName("hintText");
    m_hintText->setWordWrap(true);
    outer->addWidget(m_hintText);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_connectBtn = new QPushButton(m_view);
    m_connectBtn->setObjectName("connectButton");
    m_connectBtn->setDefault(true);
    m_disconnectBtn = new QPushButton(m_view);
    m_disconnectBtn->setObjectName("disconnectButton");
    buttons->addWidget(m_connectBtn);
    buttons->addWidget(m_disconnectBtn);
    outer->addLayout(buttons);
    outer->addStretch(1);

    // With m_view as context object, Qt drops these connections when the widget is destroyed, so
    // no click reaches this object through a dead view.
    QObject::connect(m_connectBtn, &QPushButton::clicked, m_view, [this] { OnConnectClick(); });
    QObject::connect(m_disconnectBtn, &QPushButton::clicked, m_view,
                     [this] { OnDisconnectClick(); });
    // activated fires only on a choice by the user; refilling the box in UpdateServiceBox
    // therefore doesn't write a new default to the manager.
    QObject::connect(m_servicesBox, &QComboBox::activated, m_view, [this] { OnSelServChange(); });
}

void DialupViewCtrl::OnConnectClick() {
    DialupMgr* mgr = Mgr();
    if (!mgr || !m_isDialupAvailable) return;
    // Connect takes no profile, so the row on show is first made the manager's default. This also
    // covers a row selected by code, for which activated never fired.
    OnSelServChange();
    mgr->Connect();
}

void DialupViewCtrl::OnDisconnectClick() {
    if (DialupMgr* mgr = Mgr()) mgr->Disconnect();
}

void DialupViewCtrl::OnSelServChange() {
    DialupMgr* mgr = Mgr();
    const int index = m_servicesBox->currentIndex();
    if (mgr && index >= 0) mgr->SetDefaultConn(index);
}

// The shown name is read before the box is cleared, as clearing loses it. With no default (-1) and
// the shown name now at row 1, row 1 is selected; if that name is gone, findText gives -1 and row
// 0 is taken; an empty box stays at -1. The closing setDialupStat is needed because the buttons
// depend on whether there are profiles.
void DialupViewCtrl::UpdateServiceBox() {
    DialupMgr* mgr = Mgr();
    const QString chosen = m_servicesBox->currentText();
    int defaultIndex = mgr ? mgr->defaultConnIndex() : -1;
    m_servicesBox->clear();
    if (mgr) {
        for (const ENTRYINFO& e : mgr->GetProfiles()) {
            m_servicesBox->addItem(QString::fromStdString(e.servname));
        }
    }
    // The manager's default (kept by name) first, then what was shown, then the first profile.
    int select = defaultIndex;
    if (select < 0) select = m_servicesBox->findText(chosen);
    if (select < 0 && m_servicesBox->count() > 0) select = 0;
    m_servicesBox->setCurrentIndex(select);
    setDialupStat();
}

// Compares names and their order, and refills only on a difference; refilling on each tick would
// disturb a user choosing from the open list.
void DialupViewCtrl::SyncServiceBox() {
    DialupMgr* mgr = Mgr();
    if (!mgr) return;
    // The settings window edits the profiles while this view may be on screen.
    const std::vector<ENTRYINFO> profiles = mgr->GetProfiles();
    // Different sizes end the comparison before the loop, so profiles[i] stays in range.
    bool same = static_cast<int>(profiles.size()) == m_servicesBox->count();
    for (int i = 0; same && i < m_servicesBox->count(); ++i) {
        same = m_servicesBox->itemText(i).toStdString() == profiles[i].servname;
    }
    if (!same) UpdateServiceBox();
}

// For messages whose lParam carries a counted object, a HeldParam must take it on each path, even
// when the content isn't used, or its reference would leak. OnUrc makes its own holder, so none is
// made here; WM_DIALUP_STATUS carries plain numbers and must not get one.
void DialupViewCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_URC_CALLBACK:
            OnUrc(wParam, lParam);
            return;
        case WM_RSP_CALLBACK: {
            HeldParam held(lParam);
            // Step 8 answered with result 0: the SIM is there and readable.
            if (wParam == kSimOwnerStep) {
                m_isDialupAvailable = true;
                setDialupStat();
            }
            return;
        }
        case WM_VERNO_RSP: {
            HeldParam held(lParam);
            // Stays empty when the request failed or the answer holds no text, and is handed on
            // even so.
            QString version;
            if (RSP_RESULT(wParam) == 0) {
                if (const auto* answer = held.As<RespText>()) {
                    version = WCharToString::CStringToNSString(answer->m_Value);
                }
            }
            m_app.setSoftwareVersion(version);
            // Set for any answer, whatever its result, so later network notices don't ask again.
            m_isGetSoftwareVersion = true;
            return;
        }
        case WM_DIALUP_STATUS:
            // The signed cast brings back a negative status: -1, which StateKey accepts as the
            // invalid state, travels as a huge unsigned value in wParam.
            OnStatus(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
            return;
        default:
            return;
    }
}

void DialupViewCtrl::OnUrc(WPARAM unit, LPARAM lParam) {
    HeldParam held(lParam);
    switch (unit) {
        case URC_UNIT_GPRSREG:
            // Registered for packet data, at home (1) or roaming (5).
            if (const auto* v = held.As<CUrcType<CUssdCode>>()) {
                // Other registration values change nothing here; availability is withdrawn only by
                // the system state below.
                if (v->m_Value.m_nStatus == 1 || v->m_Value.m_nStatus == 5) {
                    m_isDialupAvailable = true;
                    setDialupStat();
                }
            }
            return;
        case URC_UNIT_SYSSTATE: {
            const auto* v = held.As<CUrcType<DualWord>>();
            if (!v) return;
            CComAgent* agent = m_app.getComAgent();
            // Below SYS_NETREADY the network counts as gone at once. From that value up,
            // availability isn't set yet: the SIM is queried first, and the answer with
            // kSimOwnerStep sets it in OnMessage.
            if (v->m_Value.wFirst < SYS_NETREADY) {
                if (!m_isGetSoftwareVersion && agent) {
                    agent->PostGetVERNO(GetTargetHandle(), WM_VERNO_RSP, 0, 0);
                }
                // Only a new link needs the network; one that is up is the manager's to report.
                m_isDialupAvailable = false;
                setDialupStat();
                m_app.OnDialStatChange();
            } else if (agent) {
                agent->PostGetSimOwner(GetTargetHandle(), WM_RSP_CALLBACK, kSimOwnerStep, 0);
            }
            return;
        }
        default:
            return;
    }
}

// Both members are stored before setDialupStat reads them. An index outside the list gives an
// empty name, so a profile deleted meanwhile leaves the connection field blank while a link is
// active.
void DialupViewCtrl::OnStatus(int status, int index) {
    m_dialupBtnStat = status;
    QString name;
    if (DialupMgr* mgr = Mgr()) {
        const std::vector<ENTRYINFO> profiles = mgr->GetProfiles();
        if (index >= 0 && index < static_cast<int>(profiles.size())) {
            name = QString::fromStdString(profiles[index].servname);
        }
    }
    m_curOperName = name;
    setDialupStat();
    RefreshCounters();
    m_app.OnDialStatChange();
}

// Must be called after a change of status, availability or the number of profiles, since nothing
// else updates these controls.
void DialupViewCtrl::setDialupStat() {
    AppEnvironment& env = m_app.env();
    const int st = m_dialupBtnStat;
    const bool haveProfiles = m_servicesBox->count() > 0;
    m_connectBtn->setText(
        env.tr(st == kConnConnecting ? "IDS_BTNTITLE_CONNECTING" : "IDS_BTNTITLE_CONNECT"));
    m_disconnectBtn->setText(env.tr(st == kConnDisconnecting ? "IDS_BTNTITLE_DISCONNECTING"
                                                             : "IDS_BTNTITLE_DISCONNECT"));
    // Connect needs the network, Disconnect doesn't: if the network goes while a link is
    // connected, Connect and the box are off but Disconnect stays on.
    m_connectBtn->setEnabled(Mgr() && m_isDialupAvailable && Idle(st) && haveProfiles);
    // Whatever the network does, a link that is starting or up can always be taken down.
    m_disconnectBtn->setEnabled(Mgr() && (st == kConnConnecting || st == kConnConnected));
    m_servicesBox->setEnabled(m_isDialupAvailable && Idle(st) && haveProfiles);

    switch (st) {
        case kConnConnecting:
        case kConnConnected:
        case kConnDisconnecting:
            m_curConnText->setText(m_curOperName);
            break;
        case kConnDisconnected:
            break;  // the last link's name stays
        // The invalid state and unknown values clear the name.
        default:
            m_curConnText->setText(QString());
            break;
    }
    m_stateText->setText(env.tr(dialupui::StateKey(st)));

    QString reason;
    // Read only while idle, so an old reason disappears as soon as a new attempt starts.
    if (DialupMgr* mgr = Mgr(); mgr && Idle(st)) {
        const int code = mgr->LastExitCode();
        const std::string why = mgr->LastReason();
        // A link the user stopped, or one that never ran, needs no explanation.
        if (!why.empty() && code != 5) {
            reason = env.tr("IDS_DIALUP_LAST_END") + " " + QString::fromStdString(why);
        }
    }
    m_reasonText->setText(reason);
    m_reasonText->setVisible(!reason.isEmpty());

    QString hint;
    // The first matching hint wins, from the most basic obstacle on. The manager is tested before
    // the profiles because without one the box is empty too, and the hint would wrongly ask for a
    // profile.
    if (!Mgr()) {
        hint = env.tr("IDS_DIALUP_UNAVAILABLE");
    } else if (!haveProfiles) {
        hint = env.tr("IDS_DIALUP_NO_PROFILE");
    } else if (!m_isDialupAvailable && Idle(st)) {
        hint = env.tr("IDS_DIALUP_NO_NETWORK");
    }
    m_hintText->setText(hint);
    m_hintText->setVisible(!hint.isEmpty());
}

void DialupViewCtrl::RefreshCounters() {
    DialupMgr* mgr = Mgr();
    if (!mgr) {
        m_countersText->setText(QString());
        return;
    }
    const DialupStatistics s = mgr->GetStatistics();
    AppEnvironment& env = m_app.env();
    // The five texts go into one arg call, which fills the places in a single pass, so a percent
    // sign in a translated label isn't taken for a place. Received bytes are the download and sent
    // bytes the upload.
    m_countersText->setText(
        QString("%1    %2 %3    %4 %5")
            .arg(QString::fromStdString(FormatDuration(s.m_connDur)),
                 env.tr("IDS_CONTEXT_DOWNLOAD"), QString::fromStdString(FormatData(s.m_Rx, false)),
                 env.tr("IDS_CONTEXT_UPLOAD"), QString::fromStdString(FormatData(s.m_Tx, false))));
}
