// The table of a view's rows (messages, contacts, calls) over a QLXRowModel: whole-row
// selection, single or multiple; sorting by a click on a column header (a first click sorts by
// firstSortOrder, each further click on the same column reverses it); the clicked row of a
// context menu; and the keys a list needs (arrows, Home/End, Page Up/Down, Ctrl+A with multiple
// selection, Enter to open, Delete to delete). Rows are of one fixed height, so 100 000 of them
// scroll without a pause.
//
//   auto* table = new QLXRowTable(parent);
//   table->setRowModel(&model);                      // the model stays the caller's
//   connect(table, &QLXRowTable::rowSelectionChanged, this, &View::onSelection);
//   for (int row : table->rowsToActOn()) ...         // a command's rows
#pragma once

#include <QList>
#include <QTableView>

class QLXRowModel;

class QLXRowTable : public QTableView {
    Q_OBJECT
public:
    explicit QLXRowTable(QWidget* parent = nullptr);

    void setRowModel(QLXRowModel* model);
    QLXRowModel* rowModel() const { return m_model; }

    // Single selection by default.
    void setMultipleSelection(bool multiple);
    bool multipleSelection() const;

    // The selected rows in ascending order.
    QList<int> selectedRows() const;
    int selectedCount() const { return static_cast<int>(selectedRows().size()); }
    // The first selected row, -1 without a selection.
    int firstSelectedRow() const;
    // Selects that row alone and scrolls it into view; -1 or a row outside clears the selection.
    void selectOnly(int row);
    void selectLast() { selectOnly(rowCountShown() - 1); }

    // The row a context menu was opened on, while contextMenuRequested is handled; else -1.
    int clickedRow() const { return m_clickedRow; }
    // The rows a command acts on: the clicked row alone when it lies outside the selection (a
    // right click on an unselected row), else the selection.
    QList<int> rowsToActOn() const;

    // The order a first click on a column header sorts by (the SMS list starts descending).
    void setFirstSortOrder(Qt::SortOrder order) { m_firstOrder = order; }
    // Sorts as a header click would set it, and shows the header's indicator; -1 clears it.
    void sortRows(int column, Qt::SortOrder order);

signals:
    // Every change of the selection, from the user or the program (also when a new content
    // drops a selection).
    void rowSelectionChanged();
    // Double click or Enter on a row.
    void rowActivated(int row);
    // Delete or Backspace with the table focused.
    void deleteRequested();
    // A right click or the menu key; clickedRow() answers row (-1 below the last row) meanwhile.
    void contextMenuRequested(int row, const QPoint& globalPos);
    void sortChanged(int column, Qt::SortOrder order);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    int rowCountShown() const;
    void onHeaderClicked(int section);

    QLXRowModel* m_model = nullptr;
    int m_clickedRow = -1;
    Qt::SortOrder m_firstOrder = Qt::AscendingOrder;
    bool m_hadSelection = false;
};
