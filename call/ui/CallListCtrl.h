// The current calls: a table of the engine's list (name with the state's icon, state, duration)
// with the command buttons and a context menu, each enabled by the engine's availability test.
// The list holds no calls of its own; it shows the engine's, which lives as long as the engine.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "CCallList.h"

class AppEnvironment;
class CallEngine;
class QMenu;
class QPushButton;
class QLXRowModel;
class QLXRowTable;

// Commands of the buttons and menu items, the numbers the call view's onCallCtrl takes.
enum CallCommand : int {
    CMD_SWITCH = 0,
    CMD_SWAP = 1,
    CMD_ANSWER = 2,
    CMD_JOIN = 3,
    CMD_EXTRACT = 4,
    CMD_REPLACE = 5,
    CMD_REJECT = 6,
    CMD_TERMINATE = 7,
    CMD_CUT_ACTIVE = 8,
    CMD_CUT_HELD = 9,
};

// The image of a call in the list.
QString CallIconName(const CCallList& list, const CCall& call);
// "hh:mm:ss" of the connected time.
QString CallDurationText(const CCall& call);
// The engine's answer for a command on a call (index 0: any call); 0 when it is possible.
int CallCommandTest(const CallEngine& engine, int command, int index);

// The columns of the list, by key.
constexpr const char* kCallNameColumn = "CallTag";
constexpr const char* kCallStateColumn = "StateCell";
constexpr const char* kCallDurationColumn = "DurationCell";

class CallListCtrl : public QWidget {
public:
    using Target = std::function<void(int command, int index)>;

    CallListCtrl(AppEnvironment& env, Target target, QWidget* parent = nullptr);

    // list: the engine's calls (kept as the data source); engine: the tests' source.
    void updateCalls(const CCallList* list, const CallEngine* engine);
    void updateCtrl();
    void updateTick();

    int hotCallIdx() const { return m_hotCallIdx; }
    int selectedIndex() const;  // the selected row's call, 0 when none
    void selectRow(int row);
    QLXRowTable* tableView() const { return m_table; }
    QLXRowModel* model() const { return m_model; }
    // The call a row shows, null for none.
    const CCall* callAt(int row) const;
    QPushButton* button(int command) const;
    QMenu* menu() const { return m_menu; }
    // Prepares the context menu for the call at row (-1: none) as opening it would.
    void prepareMenu(int row);

private:
    void updateButtons();
    void updateMenu(int index);
    void selectCall();
    void onButtonClick(int command);
    void fillRows();
    int rowOf(int index) const;  // -1 for an index not above 0 or not listed

    AppEnvironment& m_env;
    Target target;
    const CallEngine* engine = nullptr;
    const CCallList* dataSource = nullptr;
    QLXRowModel* m_model;
    QLXRowTable* m_table;
    std::array<QPushButton*, 10> m_buttons{};
    QMenu* m_menu;
    int m_hotCallIdx = 0;
    int m_menuIdx = 0;  // the call the context menu was opened on
};
