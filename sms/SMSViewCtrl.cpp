/*
 * Ties the modem's reports, the folder tree, the message list and the storage jobs together, and
 * works out which commands are on offer. Modem traffic enters through OnMessage and drives a
 * chain: SIM ready, storage ready, configuration, SIM identity, then an automatic download that
 * refills the two handset folders. Selections in the tree and the list set the preview, while
 * paste and delete become rule results that runRule carries out. Changes of state lead to
 * onTBButtonEnabled, which derives the command state and refreshes the widget.
 */
#include "SMSViewCtrl.h"

#include <algorithm>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "NotificationCenter.h"
#include "Requests.h"
#include "SMSView.h"
#include "SmsConstants.h"
#include "SmsDownload.h"
#include "SmsFolders.h"
#include "SmsIndexMap.h"
#include "SmsStorageJob.h"
#include "UrcValue.h"
#include "ViewSwitching.h"
#include "WCharToString.h"
#include "utility.h"

namespace {

// Posted to itself: the result of a download's final count is taken on a later turn, after the
// count's own answer has been handled.
constexpr UINT kMsgInitResult = 0x7F01;

}  // namespace

SMSViewCtrl::SMSViewCtrl(AppDelegateAccess& app) : m_app(app), pComAgent(app.getComAgent()) {
    AppEnvironment& env = app.env();
    // Made before the list, which is given a pointer to it.
    m_tree = std::make_unique<smsTreeCtrl>(app.getSmsFolder(), env.strings, env.notifications);
    QString error;
    if (env.bundle && !m_tree->loadTree(*env.bundle, &error))
        DebugPrintA("[SMSViewCtrl]: the folder outline uses its built-in layout: %s\n",
                    qPrintable(error));
    else if (!env.bundle)
        m_tree->loadTreeFromDictionary(smsTreeCtrl::builtInDictionary(), &error);
    m_list = std::make_unique<smsListCtrl>(app, m_tree.get(), this);
    m_dialogMode.setListener([this](bool busy) { dialogModeChanged(busy); });

    // The observers are added before the first folder is selected at the end of the constructor,
    // so that this selection is already heard.
    if (NotificationCenter* notes = env.notifications) {
        notes->addObserver(
            this, kNoteSmsListItemChanged,
            [this](const Notification& n) { onItemchangeListSms(n); }, m_list.get());
        notes->addObserver(
            this, kNoteOnSelChangedTreeSms, [this](const Notification&) { onSelChangedTreeSms(); },
            m_tree.get());
        notes->addObserver(this, kNoteOnDestroyDlg,
                           [this](const Notification& n) { onDestroyDialog(n); });
        notes->addObserver(this, kNoteOnToolbarEnable,
                           [this](const Notification&) { onTBButtonEnabled(); });
        notes->addObserver(this, kNoteSmsDestroyDialog,
                           [this](const Notification&) { onJobEnded(); });
    }
    if (pComAgent) {
        // The storage-ready unit is not among these; parseSystemStatus subscribes to it once the
        // SIM is ready.
        pComAgent->Subscribe(URC_UNIT_SYSSTATE, GetTargetHandle(), WM_URC_CALLBACK);
        pComAgent->Subscribe(URC_UNIT_NEWSMS, GetTargetHandle(), WM_URC_CALLBACK);
        pComAgent->Subscribe(URC_UNIT_CIEV, GetTargetHandle(), WM_URC_CALLBACK);
    }
    // The handset inbox is shown first.
    m_tree->setSelectedItemWithIndex(kSmsHandsetInbox);
    onTBButtonEnabled();
}

SMSViewCtrl::~SMSViewCtrl() {
    DetachTarget();
    if (pComAgent)
        for (unsigned unit : {URC_UNIT_SYSSTATE, URC_UNIT_NEWSMS, URC_UNIT_CIEV, URC_UNIT_SMSREADY})
            pComAgent->Unsubscribe(unit, GetTargetHandle());
    if (NotificationCenter* notes = m_app.env().notifications) notes->removeObserver(this);
    // Cleared before the windows are deleted: one that leaves the dialog mode as it closes would
    // otherwise call into an object being taken down.
    m_dialogMode.setListener({});
    delete m_smsReadController.data();
    // The list lets go of the job window first, so that it does not keep the address of a deleted
    // one.
    m_list->setsmsJobThreadDlg(nullptr);
    delete m_jobDlg.data();
    // The widget goes with the window's stack when it was shown there.
    if (m_view && !m_view->parent()) delete m_view.data();
}

// --- The feature view ---

QWidget* SMSViewCtrl::view() {
    // Made on first request. State changes before that reach no widget, so the new one is
    // refreshed at once to catch up.
    if (!m_view) {
        m_view = new SMSView(*this, m_app.env());
        refreshView();
    }
    return m_view;
}

QString SMSViewCtrl::title() const {
    return m_app.env().tr("IDS_SMS_FOLDER");
}

void SMSViewCtrl::viewWillAppear() {
    // Goes back to the folder shown last, unless it is still selected; -1 stands for no selection.
    if (m_lastSelectItem >= 0 && m_tree->nodeAtRow(m_lastSelectItem) != m_tree->getSelectedItem())
        m_tree->setSelectedItemWithIndex(m_lastSelectItem);
    m_list->updateStatusBar();
}

// --- Messages ---

void SMSViewCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_URC_CALLBACK:
            // The object behind lParam is released right after the handler, so handlers copy what
            // they need and must not keep the pointer.
            onURCCallBack(wParam, lParam);
            ReleaseParam(lParam);
            return;
        case WM_RSP_CALLBACK:
            onRspCallBack(wParam, lParam);
            ReleaseParam(lParam);
            return;
        case WM_SMS_ERASE_RSP:  // erase answers of the new-message path: not read
            ReleaseParam(lParam);
            return;
        case kMsgInitResult:
            onInitResult(static_cast<int>(wParam));
            return;
        default:
            return;
    }
}

void SMSViewCtrl::onURCCallBack(WPARAM unit, LPARAM value) {
    // The unit number alone tells which type lies behind value, so each case must cast to the type
    // that its unit sends.
    if (!value) return;
    switch (unit) {
        case URC_UNIT_SYSSTATE:
            parseSystemStatus(reinterpret_cast<CUrcType<DualWord>*>(value)->m_Value.wFirst);
            return;
        case URC_UNIT_SMSREADY: {
            const signed char ready = reinterpret_cast<CUrcType<signed char>*>(value)->m_Value;
            m_smsEnable = ready != 0;
            // Starts the chain: the configuration's answer asks for the SIM identity, and the
            // identity's answer starts the download.
            if (m_smsEnable && pComAgent)
                pComAgent->PostConfigSms(GetTargetHandle(), WM_RSP_CALLBACK, kStepConfigSms, 0);
            onTBButtonEnabled();
            return;
        }
        case URC_UNIT_CIEV: {
            const CString& v =
                reinterpret_cast<CUrcType<CMsgStatusInd>*>(value)->m_Value.m_strValue;
            // The flag arms the warning: a "0" sets it, and the next "3" shows the box and clears
            // it. The values 0, 3, 3 therefore give one box, and another needs a new "0".
            if (v == L"3" && m_MsgFull) {
                m_MsgFull = false;
                utility::showMessageBox("MSGBOX_CAPTION", "IDS_SMS_MEMORYFULL", MB_TYPE_OK);
            } else if (v == L"0") {
                m_MsgFull = true;
            }
            return;
        }
        case URC_UNIT_NEWSMS: {
            const CMsgInd& ind = reinterpret_cast<CUrcType<CMsgInd>*>(value)->m_Value;
            // Goes back to 0 when the SIM is lost or when a download closes during which nothing
            // new arrived.
            ++m_nNewMsg;
            // A running download is told too, since closeSmsReadDlg asks it whether the count
            // above has to stay.
            if (m_smsReadController) m_smsReadController->setRcvMsgFlag(ind.m_nIndex, ind.m_strMem);
            return;
        }
        default:
            return;
    }
}

void SMSViewCtrl::parseSystemStatus(int state) {
    // Relies on the order of the state values: those below SYS_PINREADY count as not connected.
    if (state < SYS_PINREADY) {
        // m_bConn also records that the ready unit is subscribed, so it is read before it is
        // cleared.
        if (m_bConn && pComAgent) pComAgent->Unsubscribe(URC_UNIT_SMSREADY, GetTargetHandle());
        m_bConn = false;
        m_smsEnable = false;
        m_nNewMsg = 0;
        onTBButtonEnabled();
        return;
    }
    // Taken before the flag changes: a repeated ready state must not subscribe a second time.
    const bool subscribe = !m_bConn;
    m_bConn = true;
    clearClipboard();
    // A known value of the ready unit arrives at once, so the flag is set first.
    if (subscribe && pComAgent)
        pComAgent->Subscribe(URC_UNIT_SMSREADY, GetTargetHandle(), WM_URC_CALLBACK);
    onTBButtonEnabled();
}

void SMSViewCtrl::onRspCallBack(WPARAM wParam, LPARAM lParam) {
    // A value above 0xFFFF marks a failed answer. The step is still read from it, so a failure
    // reaches the same handler as a success.
    const bool ok = wParam <= 0xFFFF;
    switch (RSP_STEP(wParam)) {
        case kStepCountSms: {
            auto* r = reinterpret_cast<RespInts*>(lParam);
            if (!r) return;
            onCount(ok, r->m_lExtValue, r->m_Value);
            return;
        }
        case kStepConfigSms:
            // The identity is asked whatever the configuration answered.
            if (pComAgent) pComAgent->PostGetIMSI(GetTargetHandle(), WM_RSP_CALLBACK, kStepImsi, 0);
            return;
        case kStepImsi: {
            auto* r = reinterpret_cast<RespText*>(lParam);
            // A missing answer object counts as a failure, with an empty text in place of the
            // identity.
            onImsi(ok && r, r ? r->m_Value : CString());
            return;
        }
        default:
            return;
    }
}

void SMSViewCtrl::onImsi(bool ok, const CString& imsi) {
    // A failed identity only skips the change of read marks; the download below is still started.
    if (ok) {
        SmsIndexMap* map = m_app.indexMap();
        const QString text = WCharToString::CStringToNSString(imsi).trimmed();
        // Another SIM: the read marks belong to the old one.
        if (map && !text.isEmpty()) map->AdoptImsi(text);
    }
    // A storage job is working on the folders, so no download is started beside it.
    if (m_list->getsmsJobThreadDlg()) return;
    reInitFolder();
    // With a modal window open the automatic download is left out; the folders have been set up
    // again by then.
    if (utility::getModalCounter() != 0) return;
    // Asks a running download to stop. If its window is still there afterwards, startDownload
    // returns without a second one.
    closeWindow();
    showReadDlg();
}

void SMSViewCtrl::onCount(bool ok, long userValue, const std::vector<int>& vector) {
    // The used count is the third number, so a shorter answer is as good as a failed one. An
    // answer of {0, 49, 7} stores 7.
    const bool valid = ok && vector.size() >= 3;
    // The used count is the modem's own; the index range does not enter into it.
    if (valid && (userValue == kCountSim || userValue == kCountFinal)) {
        m_countSim = vector;
        m_numSIM = std::max(0, vector[2]);
    } else if (valid && userValue == kCountDevice) {
        m_countMe = vector;
        m_numME = std::max(0, vector[2]);
    }
    // Told of failures as well, with zeros and valid as false, so the window does not wait for a
    // count that will not come.
    if (m_smsReadController)
        m_smsReadController->setTotalNumber(valid, userValue,
                                            valid ? vector : std::vector<int>{0, 0, 0});
    // Only the last count of a download decides how it goes on: 0 lets the reading start, 1 ends
    // it with an error box.
    if (userValue == kCountFinal) PostMessage(GetTargetHandle(), kMsgInitResult, valid ? 0 : 1, 0);
    m_list->updateStatusBar();
}

void SMSViewCtrl::onInitResult(int number) {
    // The window is closed and the pointer cleared before the box is shown, so whatever runs while
    // the box is open finds no download.
    if (number == 1) {
        if (m_smsReadController) m_smsReadController->closeAndRelease();
        m_smsReadController.clear();
        utility::showMessageBox("MSGBOX_CAPTION", "IDS_ERROR_READMESSAGE", MB_TYPE_OK);
        onTBButtonEnabled();
        return;
    }
    if (number == 0 && m_smsReadController)
        m_smsReadController->loadWindow(m_app.currentView() == VIEW_SMS);
}

void SMSViewCtrl::onDestroyDialog(const Notification& note) {
    // Only a note with the number 2 ends the download; a note without one gives -1 and is passed
    // over.
    if (note.userInfo.value(kItemMessageID, -1).toInt() != 2) return;
    closeSmsReadDlg();
}

void SMSViewCtrl::closeSmsReadDlg() {
    if (!m_smsReadController) return;
    // startDownload emptied the list if a handset folder was selected, so that folder is shown
    // again now. If the user has moved to another folder since, the list is left alone.
    if (m_pFolder && (m_pFolder == m_pFolderInbox || m_pFolder == m_pFolderOutbox) &&
        m_tree->ifSelectedFolder(m_pFolder)) {
        display(m_pFolder);
    }
    // Messages that came in during the download keep their count, as the read may have missed
    // them.
    if (!m_smsReadController->getRcvMsgFlag()) m_nNewMsg = 0;
    m_smsReadController->closeAndRelease();
    m_smsReadController.clear();
    m_list->updateStatusBar();
    onTBButtonEnabled();
}

// --- What other parts ask ---

CComAgent* SMSViewCtrl::getComAgentObj() const {
    return pComAgent;
}

int SMSViewCtrl::getSysState() const {
    return pComAgent ? pComAgent->m_nSysState.load() : 0;
}

bool SMSViewCtrl::getConnected() const {
    return m_app.getConnected();
}

QWidget* SMSViewCtrl::getWindow() const {
    return m_smsReadController ? m_smsReadController->window() : nullptr;
}

void SMSViewCtrl::closeWindow() {
    // The editor, reader and sending windows are not built; the download stops after its read.
    if (m_smsReadController) m_smsReadController->download().onCancel();
}

// Gathers what a download or a job needs from this controller. The callbacks capture this, so
// their holders must not outlive it; the destructor deletes both windows for that reason.
SmsJobContext SMSViewCtrl::jobContext() {
    SmsJobContext ctx;
    ctx.agent = pComAgent;
    ctx.countOwner = GetTargetHandle();
    ctx.env = &m_app.env();
    // Reads the flag at each call and not once, so a running job notices when the storage goes
    // away.
    ctx.smsReady = [this] { return m_smsEnable; };
    ctx.indexMap = m_app.indexMap();
    // The clipboard holds plain pointers, so a message that is moved or freed has to be taken off
    // it or a later paste would use a stale address.
    ctx.offClipboard = [this](SMSMessage* m) {
        m_vMsg.erase(std::remove(m_vMsg.begin(), m_vMsg.end(), m), m_vMsg.end());
    };
    ctx.dialogMode = &m_dialogMode;
    m_tree->getHandsetInbox(nullptr, &ctx.handsetInbox);
    m_tree->getHandsetOutbox(nullptr, &ctx.handsetOutbox);
    return ctx;
}

// --- Downloads ---

void SMSViewCtrl::showReadDlg() {
    startDownload(true);
}

void SMSViewCtrl::smsDownload() {
    // Only with the storage ready and nothing else open.
    if (!m_smsEnable || m_dialogMode.busy() || !m_commands.download) return;
    DebugPrintA("the download button cell is enabled.\n");
    m_list->setM_bOpenDlg(false);
    startDownload(false);
}

void SMSViewCtrl::updateFullSms() {
    // Never while a child window or a storage job is open: they work on the handset folders
    // that the download empties.
    if (!m_smsEnable || m_dialogMode.busy() || m_list->getsmsJobThreadDlg()) return;
    m_list->setM_bOpenDlg(false);
    startDownload(false);
}

void SMSViewCtrl::startDownload(bool automatic) {
    // One download at a time; a second start would count the storages twice.
    if (m_smsReadController) return;
    // The clipboard may point to handset messages, which are freed below.
    clearClipboard();
    Folder* inbox = nullptr;
    Folder* outbox = nullptr;
    if (!m_tree->getHandsetInbox(nullptr, &inbox) || !m_tree->getHandsetOutbox(nullptr, &outbox) ||
        !inbox || !outbox)
        return;
    Folder* selected = m_tree->getSelectedItemData();
    if (selected == inbox || selected == outbox) {
        // The rows go before the messages they show are freed.
        m_list->deleteAllItems();
        // With the list empty, update clears the preview. An automatic start skips this and leaves
        // the preview text standing.
        if (!automatic) update();
    }
    // The handset folders mirror the modem and are filled anew; their old messages are freed,
    // not only unlinked.
    for (Folder* f : {inbox, outbox}) {
        // Works on a copy because DeleteItem changes the list being walked. The lock covers only
        // the copying, so DeleteItem is free to take it.
        std::vector<SMSMessage*> old;
        {
            MFolderLock lock(f->hRWMutex);
            old.assign(f->item_list.begin(), f->item_list.end());
        }
        for (SMSMessage* m : old) f->DeleteItem(m);
    }
    // Remembered for closeSmsReadDlg, which compares the folder selected at the start with the one
    // selected at the end.
    m_pFolder = selected;
    m_pFolderInbox = inbox;
    m_pFolderOutbox = outbox;
    auto* dlg = new smsReadDlg(jobContext(), m_app.window());
    // Set before init, so that anything init sets off already finds a download under way.
    m_smsReadController = dlg;
    if (!dlg->init(inbox, outbox)) {
        // The counts could not be queued: the download is over before it began.
        m_smsReadController.clear();
        delete dlg;
    }
    m_list->updateStatusBar();
    onTBButtonEnabled();
}

// --- Showing ---

void SMSViewCtrl::display(Folder* folder) {
    if (!folder) return;
    // The list is filled first, because update takes the preview from the list's selected row.
    m_list->display(folder);
    update();
    m_list->updateStatusBar();
    onTBButtonEnabled();
}

void SMSViewCtrl::update() {
    const int row = m_list->getFirstSelected();
    // The preview shows one message: with no row selected, or with two or more, it is cleared.
    if (row < 0 || m_list->getSelectedCount() > 1) {
        resetEditCtrl();
        return;
    }
    QString address, time, content;
    EMSMessageData* ems = nullptr;
    bool received = false;
    if (!m_list->getInfo(row, &received, &address, &time, &content, &ems, true)) {
        resetEditCtrl();
        return;
    }
    m_preview = {address, time, content};
    refreshView();
}

void SMSViewCtrl::resetEditCtrl() {
    m_preview = {};
    refreshView();
}

void SMSViewCtrl::enableAllCtrl(bool enable) {
    m_viewEnabled = enable;
    onTBButtonEnabled();
}

void SMSViewCtrl::onTBButtonEnabled() {
    CommandState s;
    // The base for the other flags: while a dialog or a job is busy, no command is offered at all.
    s.enabled = m_viewEnabled && !m_dialogMode.busy();
    s.download = s.enabled && m_bConn && m_smsEnable;
    // Opening the editor (new, reply, forward) waits for the editor window: shown, not offered.
    // What lies on the SIM or the device is touched only while the storage is ready.
    Folder* folder = m_tree->getSelectedItemData();
    const bool handset = m_tree->ifHandsetInbox(folder) || m_tree->ifHandsetOutbox(folder);
    // A folder outside the handset works without the modem: its messages can be copied and deleted
    // while unplugged, whereas the handset inbox needs the SIM and the storage ready.
    const bool storageOk = !handset || (m_bConn && m_smsEnable);
    const bool rows = m_list->getSelected();
    s.copy = s.cut = s.remove = s.enabled && rows && storageOk;
    // Whether the selected folder may take the messages is not judged here but by SmsRules when
    // the paste is made.
    s.paste = s.enabled && !m_vMsg.empty() && m_list->getClipboard();
    m_commands = s;
    refreshView();
}

void SMSViewCtrl::initFolder() {
    SmsFolderTree::initFolder(m_app.getSmsFolder(), m_app.env().strings);
}

void SMSViewCtrl::reInitFolder() {
    SmsFolderTree::reInitFolder(m_app.getSmsFolder(), m_app.env().strings);
}

void SMSViewCtrl::clearClipboard() {
    m_vMsg.clear();
}

void SMSViewCtrl::onSelChangedTreeSms() {
    treeNode* node = m_tree->getSelectedItem();
    // Kept for viewWillAppear, which restores this row.
    m_lastSelectItem = node ? m_tree->rowForNode(node) : -1;
    Folder* folder = m_tree->getSelectedItemData();
    Folder* handsetRoot = nullptr;
    Folder* pcRoot = nullptr;
    m_tree->getHandsetRoot(nullptr, &handsetRoot);
    m_tree->getPcRoot(nullptr, &pcRoot);
    // True for the two root nodes only, not for the folders below them.
    m_bSelFolder = folder && (folder == handsetRoot || folder == pcRoot);
    if (folder) {
        display(folder);
    } else {
        // Without a folder there is nothing to display, so the steps of display are done here with
        // an empty list and preview.
        m_list->deleteAllItems();
        resetEditCtrl();
        m_list->updateStatusBar();
        onTBButtonEnabled();
    }
}

void SMSViewCtrl::onItemchangeListSms(const Notification& note) {
    if (note.object != m_list.get()) return;
    update();
    // A received message shown alone counts as read.
    const std::vector<int> rows = m_list->selectedRows();
    if (rows.size() == 1) {
        SMSMessage* msg = m_list->getItemData(rows.front());
        // Only status 1 is changed to 2, so selecting a message again writes nothing.
        if (msg && msg->GetStatus() == 1) {
            msg->SetStatus(2);
            m_list->insertItem(msg, rows.front());
            Folder* folder = m_tree->getSelectedItemData();
            // Records the read mark in the index too, since the handset messages are freed and
            // read anew by each download.
            m_list->updateMsgStatusIndex(folder, msg);
            // The handset inbox is left out, as its contents are fetched from the modem again.
            if (!m_tree->ifHandsetInbox(folder)) m_app.foldersChanged();
        }
    }
    onTBButtonEnabled();
}

// Locks or frees this view and the call history together: busy sends 0 to the call history, idle
// sends 1.
void SMSViewCtrl::dialogModeChanged(bool busy) {
    enableAllCtrl(!busy);
    if (HWND ch = m_app.getCallhistoryViewController())
        SendMessage(ch, WM_CH_ENABLE_OPERATION, 0, busy ? 0 : 1);
}

SmsHandsetCounts SMSViewCtrl::handsetCounts() const {
    return {SmsStorageCount::fromAnswer(m_countSim), SmsStorageCount::fromAnswer(m_countMe)};
}

void SMSViewCtrl::smsCopy() {
    if (!m_commands.copy) return;
    // Remembers the source folder and pointers to its messages, not copies of them. smsCut does
    // the same, and the messages stay in their folder until the paste.
    m_list->getSelectItem(&m_hItem, &m_vMsg);
    m_bCopy = true;
    onTBButtonEnabled();
}

void SMSViewCtrl::smsCut() {
    if (!m_commands.cut) return;
    m_list->getSelectItem(&m_hItem, &m_vMsg);
    // The one difference from a copy: smsPaste then moves the messages.
    m_bCopy = false;
    onTBButtonEnabled();
}

void SMSViewCtrl::smsPaste() {
    if (!m_commands.paste || !m_hItem) return;
    treeNode* to = m_tree->getSelectedItem();
    // The rules take messages off the clipboard as they move them.
    const std::vector<SMSMessage*> msgs = m_vMsg;
    SmsRules rules(*m_tree, &m_app.env());
    // A copy leaves the clipboard as it is, so it can be pasted several times. A move is given
    // offClipboard to take off each message it has dealt with.
    const SmsRuleResult r = m_bCopy ? rules.copyMessage(m_hItem, to, msgs, handsetCounts())
                                    : rules.moveMessage(m_hItem, to, msgs, false, handsetCounts(),
                                                        jobContext().offClipboard);
    // A cut is pasted once.
    if (!m_bCopy && r.kind != SmsRuleResult::kRefused && r.kind != SmsRuleResult::kNothing)
        clearClipboard();
    // Comes after the clipboard is cleared, so the command state worked out in it no longer offers
    // the paste. A refused cut stays on the clipboard for another folder.
    runRule(r);
}

void SMSViewCtrl::smsDelete() {
    if (!m_commands.remove) return;
    treeNode* node = nullptr;
    std::vector<SMSMessage*> msgs;
    m_list->getSelectItem(&node, &msgs);
    SmsRules rules(*m_tree, &m_app.env());
    // Deleted messages may be on the clipboard as well, so the rules are given the means to take
    // them off.
    runRule(rules.deleteCommand(node, msgs, handsetCounts(), jobContext().offClipboard));
}

void SMSViewCtrl::runRule(const SmsRuleResult& r) {
    switch (r.kind) {
        case SmsRuleResult::kNothing:
        case SmsRuleResult::kRefused:
            break;
        // The rule has finished its work at once, so the shown folder is displayed again and the
        // storages are counted if it asks for that.
        case SmsRuleResult::kDone:
            if (Folder* shown = m_tree->getSelectedItemData()) display(shown);
            m_app.foldersChanged();
            if (r.recount) recount();
            break;
        case SmsRuleResult::kJob: {
            // One job window at a time: a result that needs a second one is dropped.
            if (m_jobDlg) break;
            auto* dlg = new smsJobThreadDlg(jobContext(), m_app.window());
            dlg->initWithParameter(r.job);
            m_jobDlg = dlg;
            // The list knows the job before it starts, which keeps updateFullSms and onImsi from
            // starting a download beside it. A failed start takes this back.
            m_list->setsmsJobThreadDlg(dlg);
            if (!dlg->showAndStart()) {
                m_list->setsmsJobThreadDlg(nullptr);
                m_jobDlg.clear();
                delete dlg;
            }
            break;
        }
    }
    // Runs for each kind of result, refusals included, so the buttons fit whatever the rules did
    // to the clipboard.
    onTBButtonEnabled();
}

void SMSViewCtrl::onJobEnded() {
    // The job window releases itself; the list and the folder shown catch up.
    m_list->setsmsJobThreadDlg(nullptr);
    m_jobDlg.clear();
    if (Folder* shown = m_tree->getSelectedItemData()) display(shown);
    m_app.foldersChanged();
    onTBButtonEnabled();
}

void SMSViewCtrl::recount() {
    if (!pComAgent) return;
    // Both answers come back under the same step; the last argument tells onCount which storage is
    // meant. Neither is kCountFinal, so no download result is posted.
    pComAgent->PostCountSms(GetTargetHandle(), WM_RSP_CALLBACK, kStepCountSms,
                            CString(kSmsStorageSim), kCountSim);
    pComAgent->PostCountSms(GetTargetHandle(), WM_RSP_CALLBACK, kStepCountSms,
                            CString(kSmsStorageDevice), kCountDevice);
}

void SMSViewCtrl::refreshView() {
    // Before view() has made the widget, or after it has gone, there is nothing to refresh.
    if (m_view) m_view->refresh();
}
