// The current calls: a table of the engine's list (name with the state's icon, state, duration)
// with the command buttons and a context menu, each enabled by the engine's availability test.
// The list holds no calls of its own; it shows the engine's, which lives as long as the engine.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

#include "CCallList.h"

class AppEnvironment;
class CallEngine;
class QMenu;
class QPushButton;
class QTableView;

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

class CallListModel : public QAbstractTableModel {
public:
    enum Column { kName = 0, kState, kDuration, kColumns };
    explicit CallListModel(AppEnvironment& env, QObject* parent = nullptr);
    void setCalls(const CCallList* calls);
    void refresh();           // the calls changed
    void refreshDurations();  // only the times moved
    const CCall* callAt(int row) const;
    int rowOf(int index) const;  // -1 for an index not above 0 or not listed

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    AppEnvironment& m_env;
    const CCallList* dataSource = nullptr;
};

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
    QTableView* tableView() const { return m_table; }
    CallListModel* model() const { return m_model; }
    QPushButton* button(int command) const;
    QMenu* menu() const { return m_menu; }
    // Prepares the context menu for the call at row (-1: none) as opening it would.
    void prepareMenu(int row);

private:
    void updateButtons();
    void updateMenu(int index);
    void selectCall();
    void onButtonClick(int command);

    AppEnvironment& m_env;
    Target target;
    const CallEngine* engine = nullptr;
    CallListModel* m_model;
    QTableView* m_table;
    std::array<QPushButton*, 10> m_buttons{};
    QMenu* m_menu;
    int m_hotCallIdx = 0;
    int m_menuIdx = 0;  // the call the context menu was opened on
};
