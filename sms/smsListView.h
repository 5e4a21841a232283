// The table that shows the message list: the list's model and selection, its header clicks
// turned into the list's sort, and the keys of the list (Delete, select all, cut, copy, paste)
// handed to the SMS view.
#pragma once

#include <QTableView>
#include <functional>

class smsListCtrl;

class smsListView : public QTableView {
public:
    struct Commands {
        std::function<void()> remove, cut, copy, paste, open;
    };

    smsListView(smsListCtrl& list, QWidget* parent = nullptr);
    void setCommands(Commands commands) { m_commands = std::move(commands); }
    // Shows the list's sort in the header after a change.
    void showSort();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    smsListCtrl& m_list;
    Commands m_commands;
};
