/*
 * Shows the rows of a QLXRowModel and turns clicks, keys and menu requests into signals that carry
 * shown row numbers, leaving the action itself to the receiver. Header clicks go through sortRows,
 * which sorts the model, then updates the header's arrow, then emits sortChanged. m_clickedRow
 * links contextMenuEvent to rowsToActOn: it names the row under the menu while the menu's signal
 * is being handled. Without a model the methods do nothing or answer empty values.
 */
#include "RowTable.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <algorithm>

#include "RowModel.h"

QLXRowTable::QLXRowTable(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // Tab leaves the table, as in every other list
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    setSortingEnabled(false);  // header clicks are ours: the first click's order is a choice
    setContextMenuPolicy(Qt::DefaultContextMenu);

    // One fixed row height: the view never measures rows, so large folders open at once.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 8);

    QHeaderView* head = horizontalHeader();
    head->setHighlightSections(false);
    head->setStretchLastSection(true);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(head, &QHeaderView::sectionClicked, this, &QLXRowTable::onHeaderClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
        if (at.isValid()) emit rowActivated(at.row());
    });
}

void QLXRowTable::setRowModel(QLXRowModel* model) {
    if (m_model) disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    if (!model) return;
    const auto& columns = model->columns();
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].width > 0) setColumnWidth(c, columns[c].width);
    // setModel gives the view a new selection model, so this connection has to be made after it,
    // for each model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit rowSelectionChanged(); });
    // A reset drops the selection without a selectionChanged; tell the controller anyway.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_hadSelection = selectionModel() && selectionModel()->hasSelection(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // The model's setRows and setFilter both reset it, so a changed filter also ends up here
        // when rows were selected.
        if (m_hadSelection) emit rowSelectionChanged();
        m_hadSelection = false;
    });
    // The model may have been sorted before it was attached; the arrow then has to show that
    // order.
    if (model->sortColumn() >= 0) {
        horizontalHeader()->setSortIndicatorShown(true);
        horizontalHeader()->setSortIndicator(model->sortColumn(), model->sortOrder());
    }
}

void QLXRowTable::setMultipleSelection(bool multiple) {
    setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                              : QAbstractItemView::SingleSelection);
}

bool QLXRowTable::multipleSelection() const {
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

int QLXRowTable::rowCountShown() const {
    return m_model ? m_model->count() : 0;
}

QList<int> QLXRowTable::selectedRows() const {
    QList<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows << i.row();
    // The selection model lists rows in no promised order; sorting makes the first entry the
    // topmost row, which firstSelectedRow relies on.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int QLXRowTable::firstSelectedRow() const {
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

void QLXRowTable::selectOnly(int row) {
    if (!m_model || !selectionModel()) return;
    if (row < 0 || row >= m_model->count()) {
        // Drops only the selection: the current index stays, so Enter still acts on that row.
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex at = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
}

// A menu opened outside the selection acts on its own row alone. With rows 2 and 4 selected, a
// right click on 7 gives {7}, while one on 4 gives {2, 4}.
QList<int> QLXRowTable::rowsToActOn() const {
    const QList<int> selected = selectedRows();
    if (m_clickedRow >= 0 && !selected.contains(m_clickedRow)) return {m_clickedRow};
    return selected;
}

// A column of -1 ends the sort order and hides the arrow. Built-in sorting is off, so setting the
// indicator does not sort a second time, and slots of sortChanged already see the rows in their
// new order.
void QLXRowTable::sortRows(int column, Qt::SortOrder order) {
    if (!m_model) return;
    m_model->sort(column, order);
    QHeaderView* head = horizontalHeader();
    head->setSortIndicatorShown(column >= 0);
    if (column >= 0) head->setSortIndicator(column, order);
    emit sortChanged(column, order);
}

// A click on the sorted column flips its order; another column starts with m_firstOrder.
void QLXRowTable::onHeaderClicked(int section) {
    if (!m_model) return;
    const bool again = m_model->sortColumn() == section;
    const Qt::SortOrder order =
        again ? (m_model->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                            : Qt::AscendingOrder)
              : m_firstOrder;
    sortRows(section, order);
    // The selection follows its rows through the sort, so the topmost selected row may now be far
    // off screen.
    const int current = firstSelectedRow();
    if (current >= 0) scrollTo(m_model->index(current, 0));
}

void QLXRowTable::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // The keypad flag alone still counts as a plain key; with Shift or Ctrl, for example,
            // the key goes to the base class.
            if (event->modifiers() & ~Qt::KeypadModifier) break;
            emit deleteRequested();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const int row = currentIndex().isValid() ? currentIndex().row() : firstSelectedRow();
            if (row >= 0) emit rowActivated(row);
            // Accepted even when there is no row to activate, so Enter does not travel on to the
            // parent widget.
            event->accept();
            return;
        }
        default:
            break;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex QLXRowTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Rows are what the user moves through: Home and End go to the first and last row (a cell
    // table would go along the row).
    if (m_model && m_model->count() > 0 &&
        (action == QAbstractItemView::MoveHome || action == QAbstractItemView::MoveEnd)) {
        // Keeping the current column avoids a sideways jump. Only the target is returned; the base
        // class moves and selects, so Shift+Home still extends a multiple selection.
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return m_model->index(action == QAbstractItemView::MoveHome ? 0 : m_model->count() - 1,
                              column);
    }
    return QTableView::moveCursor(action, modifiers);
}

void QLXRowTable::contextMenuEvent(QContextMenuEvent* event) {
    int row = -1;
    if (event->reason() == QContextMenuEvent::Mouse) {
        // Gives -1 below the last row; the signal is still emitted then, so its receiver must
        // handle a menu without a row.
        row = rowAt(event->pos().y());
    } else {
        // From the keyboard: the current row, at its place on screen.
        row = currentIndex().isValid() ? currentIndex().row() : firstSelectedRow();
    }
    QPoint global = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse && row >= 0)
        global = viewport()->mapToGlobal(visualRect(m_model->index(row, 0)).center());
    // Holds only while the signal's slots run. A slot has to call rowsToActOn before it returns;
    // through a queued connection it would find -1 and get the plain selection.
    m_clickedRow = row;
    emit contextMenuRequested(row, global);
    m_clickedRow = -1;
    event->accept();
}
