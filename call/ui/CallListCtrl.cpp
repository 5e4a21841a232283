#include "CallListCtrl.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "AppEnvironment.h"
#include "CallEngine.h"
#include "WCharToString.h"

namespace {

struct CommandRow {
    int command;
    const char* label;  // the button's short text
    const char* tip;    // the command's name, also used in failure texts
};

// In the order the buttons are laid out. The second switch command has no button of its own: a
// separate swap is not offered.
constexpr CommandRow kCommands[] = {
    {CMD_ANSWER, "IDS_CC_BTN_ANSWER", "IDS_CC_CMD_ANSWER"},
    {CMD_REJECT, "IDS_CC_BTN_REJECT", "IDS_CC_CMD_REJECT"},
    {CMD_SWITCH, "IDS_CC_BTN_SWITCH", "IDS_CC_CMD_SWITCH"},
    {CMD_REPLACE, "IDS_CC_BTN_REPLACE", "IDS_CC_CMD_REPLACE"},
    {CMD_JOIN, "IDS_CC_BTN_JOIN", "IDS_CC_CMD_JOIN"},
    {CMD_EXTRACT, "IDS_CC_BTN_EXTRACT", "IDS_CC_CMD_EXTRACT"},
    {CMD_TERMINATE, "IDS_CC_BTN_TERMINATE", "IDS_CC_CMD_RELEASE"},
    {CMD_CUT_ACTIVE, "IDS_CC_BTN_CUTACTIVE", "IDS_CC_CMD_RELEASE"},
    {CMD_CUT_HELD, "IDS_CC_BTN_CUTHELD", "IDS_CC_CMD_RELEASE"},
};

QString Q(const CString& s) {
    return WCharToString::CStringToNSString(s);
}

}  // namespace

QString CallIconName(const CCallList& list, const CCall& call) {
    const bool conf = list.m_nMpty > 1 && call.nMpty == 1;
    switch (call.nStat) {
        case 0:
            return conf ? "active_conf.png" : "active.png";
        case 1:
            return conf ? "held_conf.png" : "held.png";
        case 2:
        case 3:
            return call.IsEmergency() ? "sos.png" : "outgoing.png";
        case 4:
            return "incoming.png";
        case 5:
            return "waiting.png";
        default:
            return {};
    }
}

QString CallDurationText(const CCall& call) {
    const int32_t s = call.m_tsDuration.GetTotalSeconds();
    return QString::asprintf("%02ld:%02d:%02d", static_cast<long>(s / 3600),
                             static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
}

int CallCommandTest(const CallEngine& e, int command, int index) {
    switch (command) {
        case CMD_SWITCH:
            return e.SwitchTest();
        case CMD_SWAP:
            return ERR_SYS_STATE;
        case CMD_ANSWER:
            return e.AnswerTest();
        case CMD_JOIN:
            return e.JoinTest();
        case CMD_EXTRACT:
            return e.ExtractTest(index);
        case CMD_REPLACE:
            return e.ReplaceTest();
        case CMD_REJECT:
            return e.RejectTest();
        case CMD_TERMINATE:
            return e.TerminateTest(index);
        case CMD_CUT_ACTIVE:
            return e.ReleaseActiveTest();
        case CMD_CUT_HELD:
            return e.ReleaseHeldTest();
        default:
            return ERR_SYS_STATE;
    }
}

// ---- model ----

CallListModel::CallListModel(AppEnvironment& env, QObject* parent)
    : QAbstractTableModel(parent), m_env(env) {}

void CallListModel::setCalls(const CCallList* calls) {
    beginResetModel();
    dataSource = calls;
    endResetModel();
}

void CallListModel::refresh() {
    beginResetModel();
    endResetModel();
}

void CallListModel::refreshDurations() {
    if (rowCount() > 0) emit dataChanged(index(0, kDuration), index(rowCount() - 1, kDuration));
}

const CCall* CallListModel::callAt(int row) const {
    if (!dataSource || row < 0) return nullptr;
    int i = 0;
    for (const CCall& c : *dataSource)
        if (i++ == row) return &c;
    return nullptr;
}

int CallListModel::rowOf(int index) const {
    if (!dataSource || index <= 0) return -1;
    int i = 0;
    for (const CCall& c : *dataSource) {
        if (c.nIdx == index) return i;
        ++i;
    }
    return -1;
}

int CallListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !dataSource ? 0 : static_cast<int>(dataSource->size());
}

int CallListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant CallListModel::data(const QModelIndex& index, int role) const {
    const CCall* c = callAt(index.row());
    if (!c) return {};
    switch (index.column()) {
        case kName:
            if (role == Qt::DisplayRole) return Q(c->GetDisplayName());
            if (role == Qt::ToolTipRole) return Q(c->strNumber);
            if (role == Qt::DecorationRole && m_env.bundle)
                return m_env.bundle->imageNamed(CallIconName(*dataSource, *c));
            break;
        case kState:
            if (role == Qt::DisplayRole)
                return m_env.tr(QStringLiteral("IDS_CC_STATE_%1").arg(c->nStat));
            break;
        case kDuration:
            if (role == Qt::DisplayRole) return CallDurationText(*c);
            if (role == Qt::TextAlignmentRole)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            break;
        default:
            break;
    }
    return {};
}

QVariant CallListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kName:
            return m_env.tr("IDS_CC_COL_CALL");
        case kState:
            return m_env.tr("IDS_CC_COL_STATE");
        case kDuration:
            return m_env.tr("IDS_CC_COL_DURATION");
        default:
            return {};
    }
}

// ---- the list ----

CallListCtrl::CallListCtrl(AppEnvironment& env, Target t, QWidget* parent)
    : QWidget(parent), m_env(env), target(std::move(t)) {
    setObjectName("callListCtrl");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_model = new CallListModel(env, this);
    m_table = new QTableView(this);
    m_table->setObjectName("tableView");
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(CallListModel::kName, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(CallListModel::kState,
                                                      QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(CallListModel::kDuration,
                                                      QHeaderView::ResizeToContents);
    m_table->setIconSize(QSize(24, 24));
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    outer->addWidget(m_table, 1);

    auto* grid = new QGridLayout;
    m_menu = new QMenu(this);
    int i = 0;
    for (const CommandRow& row : kCommands) {
        auto* b = new QPushButton(env.tr(row.label), this);
        b->setObjectName(QStringLiteral("btnCommand%1").arg(row.command));
        b->setToolTip(env.tr(row.tip));
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, [this, c = row.command] { onButtonClick(c); });
        grid->addWidget(b, i / 3, i % 3);
        m_buttons[static_cast<size_t>(row.command)] = b;
        QAction* a = m_menu->addAction(env.tr(row.label));
        a->setData(row.command);
        connect(a, &QAction::triggered, this, [this, c = row.command] {
            if (target) target(c, m_menuIdx);
        });
        ++i;
    }
    outer->addLayout(grid);

    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex at = m_table->indexAt(p);
        prepareMenu(at.isValid() ? at.row() : -1);
        m_menu->popup(m_table->viewport()->mapToGlobal(p));
    });
}

QPushButton* CallListCtrl::button(int command) const {
    return command >= 0 && command < 10 ? m_buttons[static_cast<size_t>(command)] : nullptr;
}

void CallListCtrl::updateCalls(const CCallList* list, const CallEngine* e) {
    if (list) {
        const int keep = m_hotCallIdx;
        m_model->setCalls(list);
        m_hotCallIdx = keep;
        selectCall();
    }
    if (e) {
        engine = e;
        updateCtrl();
    }
}

void CallListCtrl::updateCtrl() {
    if (!engine) return;
    updateButtons();
    updateMenu(m_menuIdx);
}

void CallListCtrl::updateTick() {
    m_model->refreshDurations();
}

int CallListCtrl::selectedIndex() const {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return 0;
    const CCall* c = m_model->callAt(rows.front().row());
    return c ? c->nIdx : 0;
}

void CallListCtrl::selectRow(int row) {
    if (row < 0 || row >= m_model->rowCount()) {
        m_table->clearSelection();
        return;
    }
    m_table->selectRow(row);
}

void CallListCtrl::selectCall() {
    if (m_model->rowCount() == 0) {
        m_hotCallIdx = 0;
        updateButtons();
        return;
    }
    int row = m_model->rowOf(m_hotCallIdx);
    if (row < 0) row = 0;  // the call the selection was on is gone: the first one
    const int index = m_model->callAt(row)->nIdx;
    m_table->selectRow(row);
    m_hotCallIdx = index;
}

void CallListCtrl::updateButtons() {
    const int index = selectedIndex();
    for (int command = 0; command < 10; ++command)
        if (QPushButton* b = button(command))
            b->setEnabled(engine && CallCommandTest(*engine, command, index) == 0);
    m_hotCallIdx = index;
}

void CallListCtrl::updateMenu(int index) {
    for (QAction* a : m_menu->actions()) {
        const int command = a->data().toInt();
        a->setEnabled(engine && CallCommandTest(*engine, command, index) == 0);
    }
}

void CallListCtrl::prepareMenu(int row) {
    const CCall* c = m_model->callAt(row);
    m_menuIdx = c ? c->nIdx : 0;
    updateMenu(m_menuIdx);
}

void CallListCtrl::onButtonClick(int command) {
    if (target) target(command, selectedIndex());
}
