#include "smsListCtrl.h"

#include <algorithm>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "ClassToObject.h"
#include "NotificationCenter.h"
#include "SmsIndexMap.h"
#include "ViewSwitching.h"
#include "WCharToString.h"
#include "smsTreeCtrl.h"

// --- The model ---

int SmsListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SmsListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kSmsColCount;
}

QVariant SmsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    const listData& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            if (role == Qt::ToolTipRole && index.column() != kSmsColContent) return {};
            return row.text(index.column());
        case Qt::DecorationRole:
            if (index.column() == kSmsColMemory && m_icons) {
                auto it = m_icons->constFind(row.icon);
                if (it != m_icons->constEnd()) return *it;
            }
            return {};
        case Qt::FontRole:
            return {};
        default:
            return {};
    }
}

QVariant SmsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles[section];
    if (role == Qt::InitialSortOrderRole) return Qt::DescendingOrder;
    return {};
}

void SmsListModel::rowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, kSmsColCount - 1));
}

void SmsListModel::appendRow(listData row) {
    const int at = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void SmsListModel::removeRowAt(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

// --- The list ---

smsListCtrl::smsListCtrl(AppDelegateAccess& app, smsTreeCtrl* tree, SmsListOwner* owner)
    : m_app(app), m_tree(tree), m_owner(owner) {
    // The status images are read once, in their order; one that cannot be read is left out and
    // its rows show no icon.
    if (Bundle* bundle = app.env().bundle)
        for (const QString& key : SmsIconKeys())
            if (bundle->hasImage(key)) m_icons.insert(key, bundle->imageNamed(key));
    m_model = std::make_unique<SmsListModel>(&m_icons);
    m_model->setTitles({app.env().tr("IDS_SMS_COLUMN_MEMORY"),
                        app.env().tr("IDS_SMS_COLUMN_FROMTO"), app.env().tr("IDS_SMS_COLUMN_TIME"),
                        app.env().tr("IDS_SMS_COLUMN_CONTENT")});
    m_selection = std::make_unique<QItemSelectionModel>(m_model.get());
    QObject::connect(m_selection.get(), &QItemSelectionModel::selectionChanged, m_selection.get(),
                     [this] {
                         if (!m_quiet) selectionChanged();
                     });
}

smsListCtrl::~smsListCtrl() {
    // The selection model goes first: it watches the model.
    m_selection.reset();
}

const QIcon* smsListCtrl::iconImage(const QString& key) const {
    auto it = m_icons.constFind(key);
    return it == m_icons.constEnd() ? nullptr : &*it;
}

void smsListCtrl::reload() {
    if (!m_bRedraw) {
        m_pendingReload = true;
        return;
    }
    m_pendingReload = false;
    m_quiet = true;
    m_model->reset();
    m_quiet = false;
}

void smsListCtrl::setRedraw(bool redraw) {
    m_bRedraw = redraw;
    if (redraw) reload();
}

void smsListCtrl::deleteAllItems() {
    m_model->rows().clear();
    m_clickedRow = -1;
    reload();
}

void smsListCtrl::applySort() {
    if (m_sortColumn >= 0) SmsSortRows(m_model->rows(), m_sortColumn, m_ascending);
    m_model->setSortShown(m_sortColumn, m_ascending);
}

void smsListCtrl::display(Folder* folder) {
    if (!folder) return;
    setRedraw(false);
    std::vector<listData>& rows = m_model->rows();
    rows.clear();
    m_clickedRow = -1;
    SmsRowBuilder builder(&m_app);
    {
        MFolderLock lock(folder->hRWMutex);
        rows.reserve(folder->item_list.size());
        for (SMSMessage* msg : folder->item_list)
            if (msg) rows.push_back(builder.build(msg));
    }
    applySort();
    setRedraw(true);
    if (!rows.empty()) selectItem(0);
}

void smsListCtrl::insertItem(SMSMessage* item, int withIndex) {
    if (!item) return;
    SmsRowBuilder builder(&m_app);
    listData row = builder.build(item);
    std::vector<listData>& rows = m_model->rows();
    if (withIndex >= 0 && withIndex < static_cast<int>(rows.size())) {
        rows[static_cast<size_t>(withIndex)] = std::move(row);
        if (m_bRedraw) m_model->rowChanged(withIndex);
        return;
    }
    if (!m_bRedraw) {
        rows.push_back(std::move(row));
        m_pendingReload = true;
        return;
    }
    m_model->appendRow(std::move(row));
}

void smsListCtrl::insertItem(Folder* folder, SMSMessage* withMessage) {
    if (!folder || !withMessage || !m_tree || !m_tree->ifSelectedFolder(folder)) return;
    insertItem(withMessage, -1);
}

void smsListCtrl::insertItem(Folder* folder, SMSMessage* withMessage,
                             std::vector<SMSMessage*>* andMsgVector) {
    if (!folder || !withMessage) return;
    if (andMsgVector) andMsgVector->push_back(withMessage);
    folder->AddItem(withMessage);
    insertItem(folder, withMessage);
}

void smsListCtrl::deleteItem(Folder* folder, SMSMessage* withMessage) {
    if (!folder || !withMessage || !m_tree || !m_tree->ifSelectedFolder(folder)) return;
    std::vector<listData>& rows = m_model->rows();
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const listData& r) { return r.pMsg == withMessage; });
    if (it != rows.end()) {
        const int at = static_cast<int>(it - rows.begin());
        m_quiet = true;
        m_model->removeRowAt(at);
        m_selection->clearSelection();
        m_quiet = false;
        if (m_clickedRow == at) m_clickedRow = -1;
    }
    if (rows.empty() && m_owner) m_owner->resetEditCtrl();
    updateStatusBar();
}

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
    insertItem(target, withItem);
    selectItem(withItem);
    return target;
}

// --- Sorting ---

void smsListCtrl::clickHeader(int column) {
    if (column < 0 || column >= kSmsColCount) return;
    if (column == m_sortColumn) {
        m_ascending = !m_ascending;
    } else {
        m_sortColumn = column;
        m_ascending = false;
    }
    m_quiet = true;
    m_selection->clearSelection();
    m_quiet = false;
    applySort();
    m_clickedRow = -1;
    reload();
    // The selection went; the view learns it as from any other change.
    selectionChanged();
}

// --- Selection and queries ---

int smsListCtrl::getItemCount() const {
    return static_cast<int>(m_model->rows().size());
}

SMSMessage* smsListCtrl::getItemData(int row) const {
    if (row < 0 || row >= getItemCount()) return nullptr;
    return m_model->rows()[static_cast<size_t>(row)].pMsg;
}

std::vector<int> smsListCtrl::selectedRows() const {
    std::vector<int> out;
    for (const QModelIndex& i : m_selection->selectedRows()) out.push_back(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

int smsListCtrl::getSelectedCount() const {
    return static_cast<int>(m_selection->selectedRows().size());
}

int smsListCtrl::getFirstSelected() const {
    const std::vector<int> rows = selectedRows();
    if (!rows.empty()) return rows.front();
    if (m_bOpenDlg && m_owner) return m_owner->getSelectIndex();
    return -1;
}

void smsListCtrl::getSelectItem(treeNode** node, std::vector<SMSMessage*>* withMsg) const {
    if (node) *node = m_tree ? m_tree->getSelectedItem() : nullptr;
    if (!withMsg) return;
    withMsg->clear();
    std::vector<int> rows = selectedRows();
    if (m_clickedRow >= 0 && m_clickedRow < getItemCount() &&
        std::find(rows.begin(), rows.end(), m_clickedRow) == rows.end())
        rows = {m_clickedRow};
    for (int r : rows)
        if (SMSMessage* m = getItemData(r)) withMsg->push_back(m);
}

bool smsListCtrl::getReceived(const SMSMessage* msg) {
    return msg && (msg->GetStatus() == 1 || msg->GetStatus() == 2);
}

bool smsListCtrl::getReceived() const {
    const int row = getFirstSelected();
    return row >= 0 && getReceived(getItemData(row));
}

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
        if (isReceived) *isReceived = true;
        if (withAddress) *withAddress = QString();
        if (Time) *Time = QString();
        if (msgContent) *msgContent = QString();
        if (andEMSData) *andEMSData = nullptr;
        return nullptr;
    }
    const listData& r = m_model->rows()[static_cast<size_t>(row)];
    if (isReceived) *isReceived = getReceived(msg);
    if (withAddress) {
        CString number;
        msg->GetAddress(number);
        *withAddress = isConvert ? r.fromTo : WCharToString::CStringToNSString(number);
    }
    if (Time) *Time = r.time;
    if (andEMSData) {
        const SMSMessage* constMsg = msg;
        constMsg->GetEmsData(andEMSData);
        if (msgContent) *msgContent = r.content;
    }
    return msg;
}

bool smsListCtrl::getClipboard() const {
    if (!m_tree) return false;
    Folder* folder = m_tree->getSelectedItemData();
    if (!folder) return false;
    if (m_tree->ifHandsetOutbox(folder)) return false;
    if (m_tree->ifHandsetInbox(folder) &&
        (!m_owner || !m_owner->getSimStatus() || !m_owner->getConnStatus()))
        return false;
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
    if (row < 0 || row >= getItemCount()) return;
    m_quiet = true;
    m_selection->select(m_model->index(row, 0),
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_selection->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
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
    const std::vector<int> rows = selectedRows();
    notes->postNotificationName(kNoteSmsListItemChanged, this,
                                rows.size() == 1 ? rowDictionary(rows.front()) : QVariantMap());
}

QVariantMap smsListCtrl::rowDictionary(int row) const {
    QVariantMap out;
    if (row < 0 || row >= getItemCount()) return out;
    const listData& r = m_model->rows()[static_cast<size_t>(row)];
    for (int c = 0; c < kSmsColCount; ++c) out.insert(SmsListColumnKey(c), r.text(c));
    out.insert(kSmsRowIconKey, r.icon);
    if (r.pMsg) {
        classToObject carrier;
        carrier.pMsg = r.pMsg;
        out.insert(kSmsRowMessageKey, QVariant::fromValue(carrier));
    }
    return out;
}

// --- Status bar and read marks ---

QString smsListCtrl::statusBarText() const {
    AppEnvironment& env = m_app.env();
    Folder* folder = m_tree ? m_tree->getSelectedItemData() : nullptr;
    if (!folder || m_app.currentView() != VIEW_SMS) return env.tr("IDS_STATUS_READY");
    if (m_tree->ifHandsetInbox(folder)) {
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
    if (!parts.empty()) withMessage->SetIndex(parts.front());
    const int index = withMessage->GetIndex();
    if (!map->IsRead(index)) map->SetRead(index, true);
}
