/*
 * Fills the message table and answers questions about its rows. display() loads a folder, the
 * insert, update and delete methods follow later changes, and getItemData() leads from a row back
 * to the message whose pointer the row carries. The tree says which folder is shown, and the owner
 * supplies the clipboard, the connection state and the storage counts. selectionChanged() posts
 * the selected row to the rest of the view; m_quiet holds it back while the code itself changes
 * rows. Rows do not own their messages.
 */
#include "smsListCtrl.h"

#include <QHeaderView>
#include <algorithm>
#include <ctime>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "ClassToObject.h"
#include "NotificationCenter.h"
#include "SmsIndexMap.h"
#include "ViewSwitching.h"
#include "WCharToString.h"
#include "smsTreeCtrl.h"

namespace {

QList<QLXColumn> Columns(AppEnvironment& env) {
    QList<QLXColumn> out;
    // The order must follow the column constants, as the index is the column number.
    const char* titles[kSmsColCount] = {"IDS_SMS_COLUMN_MEMORY", "IDS_SMS_COLUMN_FROMTO",
                                        "IDS_SMS_COLUMN_TIME", "IDS_SMS_COLUMN_CONTENT"};
    for (int c = 0; c < kSmsColCount; ++c) out.push_back({SmsListColumnKey(c), env.tr(titles[c])});
    return out;
}

}  // namespace

smsListCtrl::smsListCtrl(AppDelegateAccess& app, smsTreeCtrl* tree, SmsListOwner* owner)
    : m_app(app), m_tree(tree), m_owner(owner), m_model(Columns(app.env())) {
    // The status images are read once; one the resources lack is left out and its rows show no
    // icon.
    if (Bundle* bundle = app.env().bundle) {
        QStringList names;
        for (const QString& key : SmsIconKeys())
            if (bundle->hasImage(key)) names << key;
        m_model.loadIcons(*bundle, names);
    }
    m_table = new QLXRowTable;
    m_table->setRowModel(&m_model);
    m_table->setMultipleSelection(true);
    m_table->setFirstSortOrder(Qt::DescendingOrder);
    m_table->setIconSize(QSize(16, 16));
    // Widths from the texts the columns show: the storage with its icon, a name or number, and
    // a time as this locale prints it.
    const QFontMetrics fm = m_table->fontMetrics();
    const QFontMetrics head = m_table->horizontalHeader()->fontMetrics();
    const int pad = fm.horizontalAdvance(QLatin1Char('M')) * 2;
    // The width is the larger of title and sample plus extra, with two M widths added. A title of
    // 60, a sample of 50 with 20 extra and a pad of 24 give max(60, 70) + 24 = 94.
    auto fit = [&](int column, const QString& sample, int extra) {
        const int title =
            head.horizontalAdvance(m_model.headerData(column, Qt::Horizontal).toString());
        m_table->setColumnWidth(column,
                                std::max(title, fm.horizontalAdvance(sample) + extra) + pad);
    };
    SMSMessage sample;
    struct tm t {};
    // tm_year counts from 1900 and tm_mon from 0. The fields after the year all show two digits,
    // so the measured text is a long one.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 28;
    t.tm_hour = 23;
    t.tm_min = 58;
    t.tm_sec = 58;
    sample.SetTimeStamp(&t);
    SmsRowBuilder builder(nullptr);
    fit(kSmsColMemory, "SIM", m_table->iconSize().width() + 4);
    fit(kSmsColFromTo, "+49 151 12345678 00", 0);
    fit(kSmsColTime, builder.build(&sample).time, 0);
    QObject::connect(m_table, &QLXRowTable::rowSelectionChanged, m_table, [this] {
        // Changes made by the code itself are muted here; selectItem() sends its own notification
        // instead.
        if (!m_quiet) selectionChanged();
    });
    // Remembers the row under the menu, which getSelectItem() may prefer to the selection.
    QObject::connect(m_table, &QLXRowTable::contextMenuRequested, m_table,
                     [this](int row, const QPoint&) { m_clickedRow = row; });
}

smsListCtrl::~smsListCtrl() {
    // A table that no window took over goes with the list.
    if (m_table && !m_table->parent()) delete m_table.data();
}

QLXRow smsListCtrl::rowOf(SMSMessage* msg, SmsRowBuilder& builder) const {
    return SmsTableRow(builder.build(msg));
}

void smsListCtrl::deleteAllItems() {
    m_quiet = true;
    m_model.clear();
    m_quiet = false;
    // The number referred to the rows just removed.
    m_clickedRow = -1;
}

void smsListCtrl::display(Folder* folder) {
    if (!folder) return;
    std::vector<QLXRow> rows;
    SmsRowBuilder builder(&m_app);
    {
        // The folder is locked only while its list is read. The model is filled after the lock is
        // released, so no view code runs under it.
        MFolderLock lock(folder->hRWMutex);
        rows.reserve(folder->item_list.size());
        for (SMSMessage* msg : folder->item_list)
            if (msg) rows.push_back(rowOf(msg, builder));
    }
    m_clickedRow = -1;
    m_quiet = true;
    m_model.setRows(std::move(rows));  // in the user's sort order, if any
    m_quiet = false;
    // Selecting the first row also posts its content. An empty folder posts nothing from here.
    if (getItemCount() > 0) selectItem(0);
}

void smsListCtrl::insertItem(SMSMessage* item, int withIndex) {
    if (!item) return;
    SmsRowBuilder builder(&m_app);
    // An existing row is replaced, anything else appends: with 5 rows, index 4 replaces the last
    // one, while 5 or -1 adds a sixth.
    if (withIndex >= 0 && withIndex < getItemCount()) {
        m_model.replaceRow(withIndex, rowOf(item, builder));
        return;
    }
    m_model.appendRow(rowOf(item, builder));
}

void smsListCtrl::insertItem(Folder* folder, SMSMessage* withMessage) {
    // A message for a folder that is not shown gets no row, or it would appear in the wrong list.
    // display() picks it up when its folder is opened.
    if (!folder || !withMessage || !m_tree || !m_tree->ifSelectedFolder(folder)) return;
    insertItem(withMessage, -1);
}

void smsListCtrl::insertItem(Folder* folder, SMSMessage* withMessage,
                             std::vector<SMSMessage*>* andMsgVector) {
    if (!folder || !withMessage) return;
    if (andMsgVector) andMsgVector->push_back(withMessage);
    // The folder takes the message whether it is shown or not; only the row depends on the
    // selection.
    folder->AddItem(withMessage);
    insertItem(folder, withMessage);
}

void smsListCtrl::deleteItem(Folder* folder, SMSMessage* withMessage) {
    if (!folder || !withMessage || !m_tree || !m_tree->ifSelectedFolder(folder)) return;
    // Only the row is removed here, neither the folder's entry nor the message. It is looked up by
    // pointer because sorting makes row numbers differ from folder positions.
    const int at = m_model.findRow(QVariant::fromValue<void*>(withMessage));
    if (at >= 0) {
        m_quiet = true;
        m_model.removeRow(at);
        if (m_table) m_table->clearSelection();
        m_quiet = false;
        if (m_clickedRow == at) m_clickedRow = -1;
    }
    // With the last row gone there is no message left for the edit control to show.
    if (getItemCount() == 0 && m_owner) m_owner->resetEditCtrl();
    updateStatusBar();
}

// Takes over newMsg in every case: it is freed after its content is copied into the row's message,
// or at once when the row does not exist. The returned pointer is the row's message, so pointers
// held elsewhere stay valid.
SMSMessage* smsListCtrl::updateItem(SMSMessage* newMsg, int withItem,
                                    std::vector<SMSMessage*>* andMsgs) {
    if (!newMsg) return nullptr;
    SMSMessage* target = getItemData(withItem);
    if (!target) {
        delete newMsg;
        return nullptr;
    }
    *target = *newMsg;
    delete newMsg;
    if (andMsgs) andMsgs->push_back(target);
    // The row exists at this point, so this call rebuilds it and never appends; selecting it
    // afterwards posts the new content.
    insertItem(target, withItem);
    selectItem(withItem);
    return target;
}

void smsListCtrl::clickHeader(int column) {
    if (column < 0 || column >= kSmsColCount) return;
    // A new column starts descending and a repeated click turns the order round: three clicks on
    // the time column give descending, ascending, descending.
    const Qt::SortOrder order = m_model.sortColumn() == column
                                    ? (sortAscending() ? Qt::DescendingOrder : Qt::AscendingOrder)
                                    : Qt::DescendingOrder;
    if (m_table)
        m_table->sortRows(column, order);
    else
        m_model.sort(column, order);
}

SMSMessage* smsListCtrl::getItemData(int row) const {
    if (row < 0 || row >= getItemCount()) return nullptr;
    return static_cast<SMSMessage*>(m_model.rowData(row).value<void*>());
}

std::vector<int> smsListCtrl::selectedRows() const {
    // The window may have taken the table down before the view's controllers at the end.
    if (!m_table) return {};
    const QList<int> rows = m_table->selectedRows();
    return {rows.begin(), rows.end()};
}

int smsListCtrl::getFirstSelected() const {
    const int first = m_table ? m_table->firstSelectedRow() : -1;
    if (first >= 0) return first;
    // While a dialog is open the table may have no selection; the owner's remembered row stands in
    // for it.
    if (m_bOpenDlg && m_owner) return m_owner->getSelectIndex();
    return -1;
}

void smsListCtrl::getSelectItem(treeNode** node, std::vector<SMSMessage*>* withMsg) const {
    if (node) *node = m_tree ? m_tree->getSelectedItem() : nullptr;
    if (!withMsg) return;
    withMsg->clear();
    std::vector<int> rows = selectedRows();
    // A menu opened outside the selection applies to its own row only. With rows 2 and 3 selected,
    // a click on 3 yields both messages, a click on 5 just the one in row 5.
    if (m_clickedRow >= 0 && m_clickedRow < getItemCount() &&
        std::find(rows.begin(), rows.end(), m_clickedRow) == rows.end())
        rows = {m_clickedRow};
    for (int r : rows)
        if (SMSMessage* m = getItemData(r)) withMsg->push_back(m);
}

bool smsListCtrl::getReceived(const SMSMessage* msg) {
    // Compared as whole values, so a null message and any other status count as not received.
    return msg && (msg->GetStatus() == 1 || msg->GetStatus() == 2);
}

bool smsListCtrl::getReceived() const {
    const int row = getFirstSelected();
    return row >= 0 && getReceived(getItemData(row));
}

// True as soon as one selected message has the direction asked for. A mixed selection gives true
// for both directions, an empty one for neither.
bool smsListCtrl::getOneReceived(bool isReceived) const {
    for (int r : selectedRows())
        if (SMSMessage* m = getItemData(r); m && getReceived(m) == isReceived) return true;
    return false;
}

SMSMessage* smsListCtrl::getInfo(int row, bool* isReceived, QString* withAddress, QString* Time,
                                 QString* msgContent, EMSMessageData** andEMSData,
                                 bool isConvert) const {
    SMSMessage* msg = getItemData(row);
    if (!msg) {
        // The outputs are set for a missing row as well, so a caller that does not check the
        // result still reads defined values.
        if (isReceived) *isReceived = true;
        if (withAddress) *withAddress = QString();
        if (Time) *Time = QString();
        if (msgContent) *msgContent = QString();
        if (andEMSData) *andEMSData = nullptr;
        return nullptr;
    }
    const QLXRow& r = m_model.row(row);
    if (isReceived) *isReceived = getReceived(msg);
    // With isConvert the caller gets the text shown in the column, otherwise the address as it is
    // stored in the message.
    if (withAddress) {
        CString number;
        msg->GetAddress(number);
        *withAddress =
            isConvert ? r.cell(kSmsColFromTo).text : WCharToString::CStringToNSString(number);
    }
    if (Time) *Time = r.cell(kSmsColTime).text;
    if (andEMSData) {
        const SMSMessage* constMsg = msg;
        constMsg->GetEmsData(andEMSData);
        if (msgContent) *msgContent = r.cell(kSmsColContent).text;
    }
    return msg;
}

// Tells whether the clipboard can be pasted into the selected folder. The handset outbox never
// accepts, and the inbox only with the SIM and the connection ready.
bool smsListCtrl::getClipboard() const {
    if (!m_tree) return false;
    Folder* folder = m_tree->getSelectedItemData();
    if (!folder) return false;
    if (m_tree->ifHandsetOutbox(folder)) return false;
    if (m_tree->ifHandsetInbox(folder) &&
        (!m_owner || !m_owner->getSimStatus() || !m_owner->getConnStatus()))
        return false;
    // Statuses are used as bits and one match is enough. Messages with 1 and 4 combine to 5: a
    // folder accepting 3 shares bit 1 and gives true, one accepting 8 gives false. An empty
    // clipboard leaves 0 and so false.
    int statuses = 0;
    if (m_owner)
        for (SMSMessage* m : m_owner->getMsgVector())
            if (m) statuses |= m->GetStatus();
    int accepted = 0;
    {
        MFolderLock lock(folder->hRWMutex);
        accepted = folder->folder_state.nState;
    }
    return (statuses & accepted) != 0;
}

void smsListCtrl::selectItem(int row) {
    if (row < 0 || row >= getItemCount() || !m_table) return;
    // The table's own signal is muted and one notification is sent below, so the content is posted
    // even when the row was already selected.
    m_quiet = true;
    m_table->selectOnly(row);
    m_quiet = false;
    selectionChanged();
}

void smsListCtrl::selectLastItem(Folder* folder) {
    if (!m_tree || !m_tree->ifSelectedFolder(folder) || getItemCount() == 0) return;
    selectItem(getItemCount() - 1);
}

void smsListCtrl::selectionChanged() {
    NotificationCenter* notes = m_app.env().notifications;
    if (!notes) return;
    // Only a single selected row is sent with its content. No row or several rows send an empty
    // dictionary.
    const std::vector<int> rows = selectedRows();
    notes->postNotificationName(kNoteSmsListItemChanged, this,
                                rows.size() == 1 ? rowDictionary(rows.front()) : QVariantMap());
}

QVariantMap smsListCtrl::rowDictionary(int row) const {
    QVariantMap out;
    if (row < 0 || row >= getItemCount()) return out;
    const QLXRow& r = m_model.row(row);
    for (int c = 0; c < kSmsColCount; ++c) out.insert(SmsListColumnKey(c), r.cell(c).text);
    out.insert(kSmsRowIconKey, r.cell(kSmsColMemory).icon);
    if (SMSMessage* msg = getItemData(row)) {
        // The pointer travels in a carrier object so that it can be stored in a QVariant; a row
        // without a message has no such key.
        classToObject carrier;
        carrier.pMsg = msg;
        out.insert(kSmsRowMessageKey, QVariant::fromValue(carrier));
    }
    return out;
}

QString smsListCtrl::statusBarText() const {
    AppEnvironment& env = m_app.env();
    Folder* folder = m_tree ? m_tree->getSelectedItemData() : nullptr;
    if (!folder || m_app.currentView() != VIEW_SMS) return env.tr("IDS_STATUS_READY");
    if (m_tree->ifHandsetInbox(folder)) {
        // Taken from the storage counts, not from the rows: 20 on the SIM and 5 on the device show
        // 25, however many rows are listed.
        const int used = m_owner ? m_owner->simCount() + m_owner->meCount() : 0;
        return QString("%1 %2").arg(used).arg(env.tr("IDS_STATUS_USED"));
    }
    if (m_tree->ifHandsetOutbox(folder))
        return QString("%1 %2").arg(0).arg(env.tr("IDS_STATUS_USED"));
    Folder* root = nullptr;
    m_tree->getHandsetRoot(nullptr, &root);
    Folder* pcRoot = nullptr;
    m_tree->getPcRoot(nullptr, &pcRoot);
    // The two roots hold no messages of their own.
    if (folder == root || folder == pcRoot) return env.tr("IDS_STATUS_READY");
    return QString("%1 %2").arg(getItemCount()).arg(env.tr("IDS_STATUS_MESSAGES"));
}

void smsListCtrl::updateStatusBar() {
    m_app.setStatusMessage(statusBarText());
}

void smsListCtrl::updateMsgStatusIndex(Folder* folder, SMSMessage* withMessage) {
    if (!withMessage || !m_tree || !m_tree->ifHandsetInbox(folder)) return;
    SmsIndexMap* map = m_app.indexMap();
    if (!map || !map->HasMap()) return;
    const std::list<int> parts = withMessage->GetIndexList();
    // A message in several parts is marked by its first slot: with parts 7 and 8 the index becomes
    // 7 and only 7 is marked read. Without a part list the message keeps the index it has.
    if (!parts.empty()) withMessage->SetIndex(parts.front());
    const int index = withMessage->GetIndex();
    if (!map->IsRead(index)) map->SetRead(index, true);
}
