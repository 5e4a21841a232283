/*
 * Shows the network type, operator and cell, and lets the user search for operators and register
 * to one. User actions post requests to the modem agent, each marked with a step number, and the
 * answers come back through OnMessage(), which updates SettingsLogic and the widgets.
 * SetCtrlWithURC() copies the logic's state to the page, and EnableCtrl() works out which controls
 * may be used. Two flags span the wait for an answer: m_bChangeType protects a type change under
 * way, and m_bPrompting tells whether a search result is still wanted. The rows of plmnSource and
 * of the visible list must stay in the same order.
 */
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "DebugPrint.h"
#include "DialupMgr.h"
#include "Requests.h"
#include "SettingsPages.h"
#include "WCharToString.h"
#include "settingsController.h"

namespace {

// Each request carries one of these, and its answer returns it in the low 16 bits of wParam, where
// OnMessage() switches on it. They must stay distinct and fit in 16 bits.
enum : WORD {
    STEP_SETTYPE = 34,
    STEP_LIST = 36,
    STEP_AUTO = 37,
    STEP_MANUAL = 38,
};

// Button ids in m_srchregMatrix, handed to OnSelectionMode() as its tag.
enum { SELECT_AUTO = 1, SELECT_MANUAL = 2 };

QString Q(const CString& s) {
    return WCharToString::CStringToNSString(s);
}

}  // namespace

NetworkSettingsController::NetworkSettingsController(settingsController& owner, QWidget* parent)
    : QWidget(parent), m_owner(owner) {
    const AppEnvironment& env = owner.app().env();
    auto* tabs = new QTabWidget(this);

    auto* info = new QWidget;
    auto* form = new QFormLayout(info);
    networkTypeLabel = new QLabel(env.tr("IDS_LABEL_NETWORKTYPE"), info);
    networkTypeBox = new QComboBox(info);
    // The position in the box is the type number itself, 0 to 3: it is posted to the agent and
    // compared with m_nOldType, so the items must keep this order.
    for (int t = 0; t < 4; ++t) networkTypeBox->addItem(env.tr(QString("IDS_NETTYPE_%1").arg(t)));
    // Gives the box a valid index even when SettingsLogic::NetworkType() returns a negative value
    // and SetCtrlWithURC() leaves the box alone.
    networkTypeBox->setCurrentIndex(1);
    curOperLabel = new QLabel(env.tr("IDS_LABEL_CURROPER"), info);
    curOperator = new QLabel(info);
    curCellIDLabel = new QLabel(env.tr("IDS_LABEL_CELLID"), info);
    curCellID = new QLabel(info);
    for (QLabel* l : {curOperator, curCellID})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    networkTypeLabel->setBuddy(networkTypeBox);
    form->addRow(networkTypeLabel, networkTypeBox);
    form->addRow(curOperLabel, curOperator);
    form->addRow(curCellIDLabel, curCellID);
    tabs->addTab(info, env.tr("IDS_TABTITLE_INFORMATION"));

    auto* reg = new QWidget;
    autoSelect = new QRadioButton(env.tr("IDS_LABEL_AUTOSR"), reg);
    manualSelect = new QRadioButton(env.tr("IDS_LABEL_MANUSR"), reg);
    m_srchregMatrix = new QButtonGroup(this);
    m_srchregMatrix->addButton(autoSelect, SELECT_AUTO);
    m_srchregMatrix->addButton(manualSelect, SELECT_MANUAL);
    plmnList = new QTreeWidget(reg);
    plmnList->setRootIsDecorated(false);
    plmnList->setUniformRowHeights(true);
    plmnList->setSelectionMode(QAbstractItemView::SingleSelection);
    plmnList->setHeaderLabels({env.tr("IDS_COLTITLE_OPERATOR"), env.tr("IDS_COLTITLE_NETWORK"),
                               env.tr("IDS_COLTITLE_CODE")});
    plmnList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    plmnList->header()->setStretchLastSection(false);
    refreshBtn = new QPushButton(env.tr("IDS_BTNTITLE_REFRESH"), reg);
    registerBtn = new QPushButton(env.tr("IDS_BTNTITLE_REGISTER"), reg);
    refreshBtn->setIcon(QIcon::fromTheme("view-refresh"));

    // An inline panel, not a window. Whether it is hidden is itself state: promptShown() reads it
    // to block a second search.
    refreshDlg = new QWidget(reg);
    promptBusy = new QProgressBar(refreshDlg);
    promptBusy->setRange(0, 0);  // busy: no end is known
    promptBusy->setTextVisible(false);
    promptText = new QLabel(refreshDlg);
    promptText->setWordWrap(true);
    promptCancel = new QPushButton(env.tr("CANCEL"), refreshDlg);
    auto* busy = new QHBoxLayout(refreshDlg);
    busy->setContentsMargins(0, 0, 0, 0);
    auto* busyLeft = new QVBoxLayout;
    busyLeft->addWidget(promptText);
    busyLeft->addWidget(promptBusy);
    busy->addLayout(busyLeft, 1);
    busy->addWidget(promptCancel, 0, Qt::AlignBottom);
    refreshDlg->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(refreshBtn);
    buttons->addWidget(registerBtn);
    auto* regLayout = new QVBoxLayout(reg);
    regLayout->addWidget(autoSelect);
    regLayout->addWidget(manualSelect);
    regLayout->addWidget(plmnList, 1);
    regLayout->addWidget(refreshDlg);
    regLayout->addLayout(buttons);
    tabs->addTab(reg, env.tr("IDS_TABTITLE_REGISTRATION"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);

    // Both activated and idClicked fire on user action only, so the setCurrentIndex() and
    // setChecked() calls in SetCtrlWithURC() post no request to the modem.
    connect(networkTypeBox, &QComboBox::activated, this,
            [this](int index) { OnNetworkTypeSelChange(index); });
    connect(m_srchregMatrix, &QButtonGroup::idClicked, this,
            [this](int id) { OnSelectionMode(id); });
    connect(refreshBtn, &QPushButton::clicked, this, [this] { OnBtnRefreshClick(); });
    connect(registerBtn, &QPushButton::clicked, this, [this] { OnBtnRegisterClick(); });
    connect(promptCancel, &QPushButton::clicked, this, [this] { CancelRefresh(); });
    // Register depends on a selected row, so each selection change works the states out again with
    // the last general setting, m_bOn.
    connect(plmnList, &QTreeWidget::itemSelectionChanged, this, [this] { EnableCtrl(m_bOn); });

    SetCtrlWithURC();
    m_nOldType = networkTypeBox->currentIndex();
    m_bChangeType = false;
}

NetworkSettingsController::~NetworkSettingsController() {
    // Done while the widgets OnMessage() uses still exist; they are gone after this destructor.
    DetachTarget();
}

void NetworkSettingsController::SetCtrlWithURC() {
    const SettingsLogic& s = m_owner.logic();
    (s.m_bNetworkAuto ? autoSelect : manualSelect)->setChecked(true);
    QString oper = Q(s.m_strOperName);
    const QString act = SettingsLogic::ParseAct(s.m_nAct);
    // "Name (type)" needs both parts; with either one empty the name stands alone, or the label is
    // empty.
    if (!oper.isEmpty() && !act.isEmpty()) oper = QString("%1 (%2)").arg(oper, act);
    curOperator->setText(oper);
    curCellID->setText(Q(s.m_strCellID));
    // While a type change waits for its answer, the logic still holds the old type. Setting the
    // box from it now would lose the user's choice, which the STEP_SETTYPE answer reads back from
    // the box, and would enable the controls too early.
    if (!m_bChangeType) {
        const int type = SettingsLogic::NetworkType(s.m_nRatMode, s.m_nPreferRat);
        if (type >= 0) networkTypeBox->setCurrentIndex(type);
        m_nOldType = networkTypeBox->currentIndex();
        EnableCtrl(true);
    }
}

// The argument is kept in m_bOn so that later calls can repeat it after a selection or prompt
// change. With on true, m_bQuerySimlock true, manual mode and no selected row, the list and
// Refresh are enabled but Register is not.
void NetworkSettingsController::EnableCtrl(bool on) {
    m_bOn = on;
    const SettingsLogic& s = m_owner.logic();
    const bool ready = s.m_bQuerySimlock;
    const bool manual = manualSelect->isChecked();
    networkTypeBox->setEnabled(on && ready);
    autoSelect->setEnabled(on && ready);
    manualSelect->setEnabled(on && ready);
    const bool list = on && manual && ready;
    plmnList->setEnabled(list);
    // One search at a time; the waiting panel has its own Cancel.
    refreshBtn->setEnabled(list && !promptShown());
    registerBtn->setEnabled(ready && list && selectedRow() >= 0 && !promptShown());
}

// The result, -1 for no selection, also indexes plmnSource, because reloadList() adds the rows in
// that order.
int NetworkSettingsController::selectedRow() const {
    const QList<QTreeWidgetItem*> sel = plmnList->selectedItems();
    return sel.isEmpty() ? -1 : plmnList->indexOfTopLevelItem(sel.first());
}

bool NetworkSettingsController::promptShown() const {
    // isHidden() reports only the panel's own state. isVisible() would also be false while another
    // tab is in front, and a running search would then seem to be over.
    return !refreshDlg->isHidden();
}

void NetworkSettingsController::reloadList() {
    plmnList->clear();
    for (const OperatorRow& r : plmnSource)
        plmnList->addTopLevelItem(new QTreeWidgetItem({r.operName, r.operType, r.operID}));
    for (int c = 1; c < 3; ++c) plmnList->resizeColumnToContents(c);
}

// Fills the list from the dial-up manager's entries instead of a search. These rows have no
// operator code, so they are for display; without a manager the list ends up empty.
void NetworkSettingsController::ReadSource() {
    plmnSource.clear();
    if (DialupMgr* mgr = m_owner.app().dialupMgr())
        for (const ENTRYINFO& e : mgr->GetOpList())
            plmnSource.push_back({QString::fromStdString(e.servname), SettingsLogic::ParseAct(2),
                                  QString(), QString()});
    reloadList();
    EnableCtrl(m_bOn);
}

void NetworkSettingsController::clearSource() {
    plmnSource.clear();
    reloadList();
}

void NetworkSettingsController::OnNetworkTypeSelChange(int type) {
    // A negative index or the type already in force needs no request.
    if (type < 0 || type == m_nOldType) return;
    EnableCtrl(false);
    // Set before the request is posted, so that a refresh in the meantime leaves the choice alone.
    // Going from 1 to 2, the box shows 2 while m_nOldType stays 1 until the answer succeeds.
    m_bChangeType = true;
    curOperator->clear();
    if (m_owner.app().getComAgent()->PostSetNetWorkType(GetTargetHandle(), WM_RSP_CALLBACK,
                                                        STEP_SETTYPE, type, 0) == 0)
        return;
    // Refused: no answer will come to end the change, so the type in force comes back now (the
    // controls would otherwise wait for the rest of the run).
    m_bChangeType = false;
    // Set explicitly because SetCtrlWithURC() does not move the box when the logic yields a
    // negative type. That call also brings back the operator text cleared above and enables the
    // controls.
    networkTypeBox->setCurrentIndex(m_nOldType);
    SetCtrlWithURC();
}

// Automatic mode posts a request at once, and m_bNetworkAuto turns true only when its answer
// succeeds; after a failure SetCtrlWithURC() checks the button that matches the logic again.
// Manual mode posts nothing until Register is clicked.
void NetworkSettingsController::OnSelectionMode(int tag) {
    SettingsLogic& s = m_owner.logic();
    if (tag == SELECT_AUTO) {
        if (s.m_bNetworkAuto && !promptShown()) return;  // already so: nothing to ask
        const int rc = m_owner.app().getComAgent()->PostSetOperator(
            GetTargetHandle(), WM_RSP_CALLBACK, STEP_AUTO, 0, CString(), 0);
        m_bPrompting = rc == 0;
        showPrompt("IDS_PROMPT_REGISTERING");
    } else if (tag == SELECT_MANUAL) {
        // Recorded right away, otherwise the next SetCtrlWithURC() would check the automatic
        // button again.
        s.m_bNetworkAuto = false;
        EnableCtrl(m_bOn);
    }
}

void NetworkSettingsController::OnBtnRefreshClick() {
    if (m_owner.app().getComAgent()->PostListOperator(GetTargetHandle(), WM_RSP_CALLBACK, STEP_LIST,
                                                      0) != 0)
        return;
    // OnListAnswer() accepts the result only while this is set; CancelRefresh() clears it.
    m_bPrompting = true;
    showPrompt("IDS_PROMPT_SEARCHING");
}

void NetworkSettingsController::OnBtnRegisterClick() {
    const int row = selectedRow();
    if (row < 0 || row >= static_cast<int>(plmnSource.size())) return;
    const OperatorRow& r = plmnSource[row];
    AppEnvironment& env = m_owner.app().env();
    // Rows without a numeric code (profiles, unknown operators) cannot be registered to.
    if (!SettingsLogic::CanRegister(r, env.tr("IDS_CC_UNKNOWN_OPERATOR"))) {
        if (env.messageBoxes)
            env.messageBoxes->run("MSGBOX_CAPTION", "IDS_CC_INVALID_REG_NETWORK", MB_TYPE_OK);
        return;
    }
    // The access type travels as text in the row, so a 2 from the search is stored as "2" and read
    // back as 2. The controls are locked only if the request was accepted, since the STEP_MANUAL
    // answer is what unlocks them.
    if (m_owner.app().getComAgent()->PostSetOperator(
            GetTargetHandle(), WM_RSP_CALLBACK, STEP_MANUAL, 1,
            WCharToString::NSStringToCString(r.operID), r.operACT.toLong()) == 0)
        EnableCtrl(false);
}

void NetworkSettingsController::showPrompt(const char* textKey) {
    promptText->setText(m_owner.app().env().tr(textKey));
    refreshDlg->show();
    // Has to follow show(): EnableCtrl() asks promptShown() and so turns Refresh and Register off.
    // closePrompt() relies on the same order with hide().
    EnableCtrl(m_bOn);
}

void NetworkSettingsController::closePrompt() {
    refreshDlg->hide();
    EnableCtrl(m_bOn);
}

// Ends only the waiting on this page; nothing is sent to the modem. A search answer that arrives
// later is dropped by OnListAnswer().
void NetworkSettingsController::CancelRefresh() {
    m_bPrompting = false;
    closePrompt();
}

// Every path releases lParam once, at its end, so the handlers called from here may read the
// payload but must not keep or release it.
void NetworkSettingsController::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_RSP_CALLBACK) {
        ReleaseParam(lParam);
        return;
    }
    // The bits above the low 16 hold the result, and zero there means success. A wParam of 36 is a
    // successful STEP_LIST; 65572 (65536 + 36) is a failed one.
    const bool ok = wParam <= 0xFFFF;
    const WORD step = static_cast<WORD>(wParam & 0xFFFF);
    SettingsLogic& s = m_owner.logic();
    switch (step) {
        case STEP_SETTYPE: {
            networkTypeBox->setEnabled(true);
            m_bChangeType = false;
            if (ok) {
                // The box still shows the requested type, since m_bChangeType kept refreshes away
                // from it. It now becomes the type to return to if a later change fails.
                m_nOldType = networkTypeBox->currentIndex();
                // Index 0 gives mode 0, 1 gives 1, and both 2 and 3 give 2. The SetCtrlWithURC()
                // call at the end works out the box index from the logic again.
                s.m_nRatMode = m_nOldType == 0 ? 0 : m_nOldType == 1 ? 1 : 2;
                if (m_nOldType == 3) s.m_nPreferRat = 2;
            } else if (m_nOldType >= 0) {
                networkTypeBox->setCurrentIndex(m_nOldType);
            }
            EnableCtrl(true);
            break;
        }
        case STEP_LIST:
            OnListAnswer(ok, lParam);
            break;
        case STEP_AUTO:
            m_bPrompting = false;
            closePrompt();
            if (ok) {
                s.m_bNetworkAuto = true;
                clearSource();
            }
            break;
        case STEP_MANUAL:
            if (ok) {
                s.m_bNetworkAuto = false;
                // The list may have been emptied or reloaded since the request, so the row is
                // checked against plmnSource before use.
                const int row = selectedRow();
                if (row >= 0 && row < static_cast<int>(plmnSource.size()))
                    curOperator->setText(
                        QString("%1(%2)").arg(plmnSource[row].operName, plmnSource[row].operType));
            }
            EnableCtrl(true);
            break;
        default:
            break;
    }
    ReleaseParam(lParam);
    // Left out for STEP_MANUAL because it would replace the operator text just set with the
    // logic's m_strOperName, which that step does not update.
    if (step != STEP_MANUAL) SetCtrlWithURC();
}

void NetworkSettingsController::OnListAnswer(bool ok, LPARAM lParam) {
    // A search the user gave up (or left with the window) changes nothing when it answers.
    if (!m_bPrompting) return;
    m_bPrompting = false;
    closePrompt();
    // Old rows go even when the search failed, so the list then ends up empty.
    plmnSource.clear();
    // Gives null for a missing payload or one of another type, which is then treated like a failed
    // search. The object still belongs to OnMessage().
    const auto* v = dynamic_cast<const RespOpers*>(reinterpret_cast<CHeapObject*>(lParam));
    AppDelegateAccess& app = m_owner.app();
    if (ok && v) {
        const QString unknown = app.env().tr("IDS_CC_UNKNOWN_OPERATOR");
        for (const OPERINFOEX& e : v->m_Value) {
            const std::optional<QVariantMap> profile = app.findOperInfor(e.strNumeric);
            QString name = profile ? profile->value("servname").toString() : QString();
            // An operator without a profile, or with a nameless one, is still listed, under the
            // "unknown" text that CanRegister() is given to compare with.
            if (name.isEmpty()) name = unknown;
            plmnSource.push_back(
                {name, SettingsLogic::ParseAct(e.nAcT), Q(e.strNumeric), QString::number(e.nAcT)});
            // Only operators with a profile have the dial-up data needed for an entry in the
            // manager's list.
            if (!profile) continue;
            ENTRYINFO entry;
            entry.servname = profile->value("servname").toString().toStdString();
            entry.number = profile->value("number").toString().toStdString();
            entry.username = profile->value("username").toString().toStdString();
            entry.passwd = profile->value("password").toString().toStdString();
            entry.apn = profile->value("apn").toString().toStdString();
            if (DialupMgr* mgr = app.dialupMgr()) mgr->AddOpList(&entry);
            DebugPrintA("AddOpList %s\n", entry.servname.c_str());
        }
    }
    // Outside the condition, so that the visible list matches plmnSource after a failure too.
    reloadList();
}
