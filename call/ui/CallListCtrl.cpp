/*
 * Shows the engine's calls in a table and offers the commands that the engine's tests allow.
 * updateCalls takes the list and the engine, rebuilds the rows and puts the selection back on the
 * same call; updateTick renews the durations in between. Rows carry the call's index as their
 * data, and calls are looked up by it through callAt, not by row position. Buttons act on the
 * selected call and menu items on the call the menu was opened on, and both hand the command and
 * that index to target.
 */
#include "CallListCtrl.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppEnvironment.h"
#include "CallEngine.h"
#include "RowModel.h"
#include "RowTable.h"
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
    // One call marked as a conference member is not yet a conference: with m_nMpty at 1 it keeps
    // the plain icon.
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
    // Hours are not wrapped at a day or cut to two digits: 3725 seconds give "01:02:05", 360000
    // give "100:00:00".
    const int32_t s = call.m_tsDuration.GetTotalSeconds();
    return QString::asprintf("%02ld:%02d:%02d", static_cast<long>(s / 3600),
                             static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
}

// Only extract and terminate look at index; the other tests judge the calls as a whole. Swap and
// unknown numbers get ERR_SYS_STATE, which counts as not possible.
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

// ---- the list ----

CallListCtrl::CallListCtrl(AppEnvironment& env, Target t, QWidget* parent)
    : QWidget(parent), m_env(env), target(std::move(t)) {
    setObjectName("callListCtrl");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_model = new QLXRowModel(
        {{kCallNameColumn, env.tr("IDS_CC_COL_CALL")},
         {kCallStateColumn, env.tr("IDS_CC_COL_STATE")},
         {kCallDurationColumn, env.tr("IDS_CC_COL_DURATION"), 0,
          Qt::AlignRight | Qt::AlignVCenter}},
        this);
    // CallIconName returns these names, so a new icon there has to be listed here too.
    if (env.bundle)
        m_model->loadIcons(*env.bundle, {"active.png", "active_conf.png", "held.png",
                                         "held_conf.png", "outgoing.png", "sos.png",
                                         "incoming.png", "waiting.png"});
    m_table = new QLXRowTable(this);
    m_table->setObjectName("tableView");
    m_table->setRowModel(m_model);
    // The name takes the room; state and time as wide as they need.
    m_table->horizontalHeader()->setStretchLastSection(false);
    // Sections go by position, so these numbers follow the order of the columns given to the
    // model.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_table->setIconSize(QSize(24, 24));
    outer->addWidget(m_table, 1);

    auto* grid = new QGridLayout;
    m_menu = new QMenu(this);
    int i = 0;
    for (const CommandRow& row : kCommands) {
        auto* b = new QPushButton(env.tr(row.label), this);
        b->setObjectName(QStringLiteral("btnCommand%1").arg(row.command));
        b->setToolTip(env.tr(row.tip));
        // Nothing is enabled until updateCalls brings an engine to ask.
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, [this, c = row.command] { onButtonClick(c); });
        grid->addWidget(b, i / 3, i % 3);
        // The command's number is the slot, so the array must be larger than the highest command.
        // The slot of CMD_SWAP stays null, and button returns null for it.
        m_buttons[static_cast<size_t>(row.command)] = b;
        QAction* a = m_menu->addAction(env.tr(row.label));
        a->setData(row.command);
        // m_menuIdx is read when the item is triggered, so one action serves whichever call the
        // menu was opened on.
        connect(a, &QAction::triggered, this, [this, c = row.command] {
            if (target) target(c, m_menuIdx);
        });
        ++i;
    }
    outer->addLayout(grid);

    connect(m_table, &QLXRowTable::rowSelectionChanged, this, [this] { updateButtons(); });
    connect(m_table, &QLXRowTable::contextMenuRequested, this,
            [this](int row, const QPoint& globalPos) {
                prepareMenu(row);
                m_menu->popup(globalPos);
            });
}

QPushButton* CallListCtrl::button(int command) const {
    return command >= 0 && command < 10 ? m_buttons[static_cast<size_t>(command)] : nullptr;
}

const CCall* CallListCtrl::callAt(int row) const {
    const QVariant index = m_model->rowData(row);
    return dataSource && index.isValid() ? dataSource->FindCall(index.toInt()) : nullptr;
}

int CallListCtrl::rowOf(int index) const {
    return index > 0 ? m_model->findRow(QVariant(index)) : -1;
}

void CallListCtrl::fillRows() {
    std::vector<QLXRow> rows;
    if (dataSource)
        for (const CCall& c : *dataSource) {
            QLXRow row;
            row.set(0, Q(c.GetDisplayName()), {}, CallIconName(*dataSource, c));
            row.set(1, m_env.tr(QStringLiteral("IDS_CC_STATE_%1").arg(c.nStat)));
            row.set(2, CallDurationText(c));
            // The key that callAt and rowOf use to get from a row to its call and back.
            row.data = QVariant(static_cast<int>(c.nIdx));
            rows.push_back(std::move(row));
        }
    m_model->setRows(std::move(rows));
}

// A null argument leaves the earlier list or engine in place. Both are kept as pointers and must
// outlive their use here.
void CallListCtrl::updateCalls(const CCallList* list, const CallEngine* e) {
    if (list) {
        // Replacing the rows can change the selection, and updateButtons then overwrites
        // m_hotCallIdx. The saved value lets selectCall find the same call again at its new row.
        const int keep = m_hotCallIdx;
        dataSource = list;
        fillRows();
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
    // Only the times moved: each row keeps its place and its selection.
    for (int row = 0; row < m_model->count(); ++row)
        if (const CCall* c = callAt(row)) {
            // A copy with one cell changed goes back, so name, state and the call's index stay as
            // they were.
            QLXRow r = m_model->row(row);
            r.set(2, CallDurationText(*c));
            m_model->replaceRow(row, std::move(r));
        }
}

int CallListCtrl::selectedIndex() const {
    const CCall* c = callAt(m_table->firstSelectedRow());
    return c ? c->nIdx : 0;
}

void CallListCtrl::selectRow(int row) {
    m_table->selectOnly(row);
}

void CallListCtrl::selectCall() {
    if (m_model->count() == 0) {
        m_hotCallIdx = 0;
        // An empty table has no row to select, so the buttons are renewed directly.
        updateButtons();
        return;
    }
    int row = rowOf(m_hotCallIdx);
    if (row < 0) row = 0;  // the call the selection was on is gone: the first one
    const CCall* c = callAt(row);
    m_table->selectOnly(row);
    // Set here so that the index is right even if selectOnly reports no selection change.
    m_hotCallIdx = c ? c->nIdx : 0;
}

void CallListCtrl::updateButtons() {
    const int index = selectedIndex();
    for (int command = 0; command < 10; ++command)
        if (QPushButton* b = button(command))
            b->setEnabled(engine && CallCommandTest(*engine, command, index) == 0);
    // Kept for the next refill, when row numbers may have changed.
    m_hotCallIdx = index;
}

void CallListCtrl::updateMenu(int index) {
    for (QAction* a : m_menu->actions()) {
        const int command = a->data().toInt();
        a->setEnabled(engine && CallCommandTest(*engine, command, index) == 0);
    }
}

void CallListCtrl::prepareMenu(int row) {
    const CCall* c = callAt(row);
    // The index is kept, not the row: if the list is refilled while the menu is open, the command
    // still goes to the same call. Off any row it is 0.
    m_menuIdx = c ? c->nIdx : 0;
    updateMenu(m_menuIdx);
}

void CallListCtrl::onButtonClick(int command) {
    if (target) target(command, selectedIndex());
}
