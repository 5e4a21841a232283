/*
 * Shows the rows of a list controller that outlives no call here: model, selection and sort state
 * stay in the controller. Header clicks go to it and the arrow is then read back, while keys and
 * double clicks run callbacks the owner supplies.
 */
#include "smsListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>

#include "smsListCtrl.h"

smsListView::smsListView(smsListCtrl& list, QWidget* parent) : QTableView(parent), m_list(list) {
    setModel(list.model());
    // Must follow setModel, which installs a fresh selection model of its own and would replace
    // this one.
    setSelectionModel(list.selectionModel());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    // Rows are all one line high: a fixed height spares the view measuring 100 000 rows.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The list sorts itself (the time column by its stamp); the header only shows it.
    setSortingEnabled(false);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        m_list.clickHeader(column);
        // Qt's header starts a new column ascending, the list descending, so the arrow is set
        // again from the list once it has sorted.
        showSort();
    });
    // The callback is looked up at each double click, so setCommands may come after construction.
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (m_commands.open) m_commands.open();
    });
    // With an M 10 pixels wide the columns get 60, 110 and 110; the content column stretches over
    // the rest.
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    setColumnWidth(0, em * 6);
    setColumnWidth(1, em * 11);
    setColumnWidth(2, em * 11);
    showSort();
}

void smsListView::showSort() {
    QHeaderView* header = horizontalHeader();
    // A negative column means no sort was asked for yet, so no arrow shows.
    if (m_list.sortColumn() < 0) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(m_list.sortColumn(),
                             m_list.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void smsListView::keyPressEvent(QKeyEvent* event) {
    // Accepts the key even when no command is set, so it goes no further.
    auto run = [&](const std::function<void()>& f) {
        if (f) f();
        event->accept();
    };
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace)
        return run(m_commands.remove);
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return event->accept();
    }
    if (event->matches(QKeySequence::Cut)) return run(m_commands.cut);
    if (event->matches(QKeySequence::Copy)) return run(m_commands.copy);
    if (event->matches(QKeySequence::Paste)) return run(m_commands.paste);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return run(m_commands.open);
    QTableView::keyPressEvent(event);
}

void smsListView::contextMenuEvent(QContextMenuEvent* event) {
    // No menu while the list is disabled; the row under the pointer is what the menu acts on.
    if (!isEnabled()) return event->ignore();
    const QModelIndex at = indexAt(event->pos());
    // Stored before the event is passed on; a click below the last row gives -1, which clears the
    // row of an earlier menu.
    m_list.setClickedRow(at.isValid() ? at.row() : -1);
    QTableView::contextMenuEvent(event);
}
