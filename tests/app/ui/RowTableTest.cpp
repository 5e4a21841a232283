#include <gtest/gtest.h>

#include <QCollator>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <numeric>

#include "AppEnvironment.h"
#include "RowModel.h"
#include "RowTable.h"
#include "Screenshot.h"
#include "UiTestApp.h"

namespace {

// A small folder of messages: storage, correspondent, time (text sorted by its stamp), text.
struct Msg {
    const char* memory;
    const char* from;
    const char* time;
    qint64 stamp;
    const char* text;
};

const Msg kFolder[] = {
    {"SIM", "Anna", "2026/12/01 09:00:00", 300, "lunch?"},
    {"ME", "Zoe", "2026/11/30 10:00:00", 200, "Call me"},
    {"PC", "Émile", "2026/12/02 08:00:00", 400, "ok"},
    {"SIM", "anna", "2026/01/05 07:00:00", 100, "Happy new year"},
};

QList<QLXColumn> Columns() {
    return {{"MemoryCell", "Storage"},
            {"FromToCell", "From"},
            {"TimeCell", "Time"},
            {"ContentCell", "Message"}};
}

QLXRow RowOf(const QLXRowModel& m, const Msg& msg, int id) {
    QLXRow r;
    r.set(m.column("MemoryCell"), msg.memory, {}, QString(msg.memory).toLower());
    r.set(m.column("FromToCell"), msg.from);
    r.set(m.column("TimeCell"), msg.time, QVariant(msg.stamp));
    r.set(m.column("ContentCell"), msg.text);
    r.data = id;
    return r;
}

void Fill(QLXRowModel& m) {
    std::vector<QLXRow> rows;
    int id = 0;
    for (const Msg& msg : kFolder) rows.push_back(RowOf(m, msg, id++));
    m.setRows(std::move(rows));
}

// The ids of the shown rows, in order.
QList<int> Ids(const QLXRowModel& m) {
    QList<int> ids;
    for (int r = 0; r < m.count(); ++r) ids << m.rowData(r).toInt();
    return ids;
}

TEST(RowModel, ShowsRowsByKeyInFolderOrderUntilSorted) {
    QLXRowModel m(Columns());
    EXPECT_EQ(m.column("TimeCell"), 2);
    EXPECT_EQ(m.column("Nope"), -1);
    Fill(m);
    EXPECT_EQ(m.dump(),
              "0: SIM [sim] | Anna | 2026/12/01 09:00:00 | lunch?\n"
              "1: ME [me] | Zoe | 2026/11/30 10:00:00 | Call me\n"
              "2: PC [pc] | Émile | 2026/12/02 08:00:00 | ok\n"
              "3: SIM [sim] | anna | 2026/01/05 07:00:00 | Happy new year\n");
    EXPECT_EQ(m.text(1, "ContentCell"), "Call me");
    EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "Time");
    // Outside the rows: neutral answers, never a crash.
    EXPECT_EQ(m.text(4, "ContentCell"), "");
    EXPECT_EQ(m.text(-1, "Nope"), "");
    EXPECT_FALSE(m.rowData(9).isValid());
    EXPECT_FALSE(m.replaceRow(4, QLXRow{}));
    EXPECT_FALSE(m.removeRow(-1));
}

TEST(RowModel, SortsByTheCellsSortKeyNotItsText) {
    // Each case: column, order, ids expected. Equal keys keep their previous order.
    struct Case {
        const char* key;
        Qt::SortOrder order;
        QList<int> ids;
    };
    const Case cases[] = {
        // By stamp: "2026/01/05" (100) is oldest though it sorts last as text among years.
        {"TimeCell", Qt::AscendingOrder, {3, 1, 0, 2}},
        {"TimeCell", Qt::DescendingOrder, {2, 0, 1, 3}},
        // Texts in the user's locale, ignoring case: "anna" and "Anna" tie and keep their order,
        // "Émile" sorts with E, not after Z as its bytes would.
        {"FromToCell", Qt::AscendingOrder, {0, 3, 2, 1}},
        {"MemoryCell", Qt::AscendingOrder, {1, 2, 0, 3}},
        {"MemoryCell", Qt::DescendingOrder, {0, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        QLXRowModel m(Columns());
        Fill(m);
        m.sort(m.column(c.key), c.order);
        EXPECT_EQ(Ids(m), c.ids) << c.key << " " << int(c.order);
    }
}

TEST(RowModel, NewContentTakesTheSortAndAppendedRowsStayAtTheEnd) {
    QLXRowModel m(Columns());
    m.sort(m.column("TimeCell"), Qt::DescendingOrder);
    Fill(m);
    EXPECT_EQ(Ids(m), (QList<int>{2, 0, 1, 3}));
    EXPECT_EQ(m.appendRow(RowOf(m, {"PC", "Zed", "2027/01/01 00:00:00", 999, "new"}, 7)), 4);
    EXPECT_EQ(Ids(m), (QList<int>{2, 0, 1, 3, 7}));
    m.sort(-1);
    EXPECT_EQ(m.sortColumn(), -1);
    EXPECT_EQ(Ids(m), (QList<int>{2, 0, 1, 3, 7})) << "clearing the sort leaves the rows";
}

TEST(RowModel, FilterHidesRowsAndKeepsThem) {
    QLXRowModel m(Columns());
    Fill(m);
    const int from = m.column("FromToCell"), text = m.column("ContentCell");
    m.setFilter("ANNA", {from});
    EXPECT_EQ(Ids(m), (QList<int>{0, 3}));
    m.setFilter("call", {from});
    EXPECT_EQ(Ids(m), QList<int>{}) << "only the chosen columns are searched";
    m.setFilter("call", {from, text});
    EXPECT_EQ(Ids(m), QList<int>{1});
    m.setFilter("ok");  // every column
    EXPECT_EQ(Ids(m), QList<int>{2});
    // Rows appended while filtered are kept, and shown only when they match.
    EXPECT_EQ(m.appendRow(RowOf(m, {"PC", "Zed", "t", 5, "not this"}, 8)), -1);
    EXPECT_EQ(m.appendRow(RowOf(m, {"PC", "Zed", "t", 6, "ok too"}, 9)), 1);
    // Row numbers are the shown ones: removing shown row 0 removes id 2, not the first held.
    EXPECT_TRUE(m.removeRow(0));
    EXPECT_EQ(Ids(m), QList<int>{9});
    m.setFilter("");
    EXPECT_EQ(Ids(m), (QList<int>{0, 1, 3, 8, 9}));
    EXPECT_EQ(m.totalCount(), 5);
    EXPECT_EQ(m.findRow(8), 3);
    EXPECT_EQ(m.findRow(42), -1);

    // An icon registered while the filter shows nothing tells no view of rows that are not there.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.setFilter("nothing like this");
    m.setIcon("pc", QIcon());
    EXPECT_EQ(changed.count(), 0);
    m.setFilter("");
    m.setIcon("pc", QIcon());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), m.index(4, 3));
}

// Sorting leaves the rows where they were given and only changes the order shown: removing
// and replacing by shown row must still reach the row shown there.
TEST(RowModel, RowsOfASortedListAreReachedByTheirShownRow) {
    QLXRowModel m(Columns());
    Fill(m);
    m.sort(m.column("TimeCell"), Qt::DescendingOrder);
    ASSERT_EQ(Ids(m), (QList<int>{2, 0, 1, 3}));
    ASSERT_TRUE(m.removeRow(1));
    EXPECT_EQ(Ids(m), (QList<int>{2, 1, 3}));
    ASSERT_TRUE(m.replaceRow(0, RowOf(m, {"PC", "New", "x", 1, "edited"}, 33)));
    EXPECT_EQ(Ids(m), (QList<int>{33, 1, 3}));
    EXPECT_EQ(m.text(0, "ContentCell"), "edited");
    m.setFilter("e");  // "edited", "Call me", "Happy new year"
    ASSERT_TRUE(m.removeRow(1));
    EXPECT_EQ(Ids(m), (QList<int>{33, 3}));
    m.setFilter("");
    EXPECT_EQ(Ids(m), (QList<int>{33, 3}));
    m.sort(m.column("TimeCell"), Qt::AscendingOrder);
    EXPECT_EQ(Ids(m), (QList<int>{33, 3}));
    EXPECT_EQ(m.findRow(3), 1);
}

// A list large enough that its collation keys are made on several threads must come out in
// the order a single collator gives: texts by the locale ignoring case, equal and alike texts
// in the order they were shown, numbers before texts. The texts repeat, some shared and some
// stored apart, with accents and case variants among them.
TEST(RowModel, ALargeTextSortMatchesOneCollatorsOrder) {
    const QString words[] = {"anna", "Anna", "émile", "Emma", "zoe", "Zoë", "bert", "Ärger",
                             "arger", "øre", "ore", "straße", "strasse", "Ωmega", "omega"};
    const int kRows = 30000;  // distinct texts of more than two threads' worth
    std::vector<QString> texts;
    std::vector<QLXRow> rows;
    for (int i = 0; i < kRows; ++i) {
        QLXRow r;
        if (i % 97 == 0) {
            r.set(0, QString::number(i), QVariant(qint64(kRows - i)));
        } else {
            // One in three is a shared word, one in three a text that repeats stored apart, the
            // others are distinct.
            QString text = i % 3 == 0   ? words[i % 15]
                           : i % 3 == 1 ? words[i % 15] + QString(" %1").arg(i % 40)
                                        : words[i % 15] + QString(" %1").arg(i * 7919 % kRows);
            r.set(0, text);
        }
        r.data = i;
        texts.push_back(r.cell(0).text);
        rows.push_back(std::move(r));
    }
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto isNumber = [](int i) { return i % 97 == 0; };
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        std::vector<int> want(kRows);
        std::iota(want.begin(), want.end(), 0);
        const bool up = order == Qt::AscendingOrder;
        std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
            if (isNumber(a) != isNumber(b)) return up ? isNumber(a) : isNumber(b);
            if (isNumber(a)) return up ? (kRows - a) < (kRows - b) : (kRows - b) < (kRows - a);
            const int c = collator.compare(texts[size_t(a)], texts[size_t(b)]);
            return up ? c < 0 : c > 0;
        });
        QLXRowModel m(QList<QLXColumn>{{"C", "C"}});
        m.setRows(std::vector<QLXRow>(rows));
        m.sort(0, order);
        QList<int> got = Ids(m);
        ASSERT_EQ(got.size(), kRows);
        int wrong = 0;
        for (int k = 0; k < kRows && wrong < 5; ++k)
            if (got[k] != want[size_t(k)]) {
                ++wrong;
                ADD_FAILURE() << "row " << k << ": " << texts[size_t(got[k])].toStdString()
                              << " in place of " << texts[size_t(want[size_t(k)])].toStdString();
            }
    }
}

TEST(RowModel, ReplacedRowKeepsItsPlace) {
    QLXRowModel m(Columns());
    Fill(m);
    m.appendRow(RowOf(m, kFolder[0], 4));
    ASSERT_TRUE(m.replaceRow(3, RowOf(m, {"PC", "New", "x", 1, "edited"}, 33)));
    EXPECT_EQ(Ids(m), (QList<int>{0, 1, 2, 33, 4}));
    EXPECT_EQ(m.text(3, "ContentCell"), "edited");
}

// Sorting by a column again reuses what the last sort worked out; every change of the rows in
// between must show in the next sort, which must match a fresh model's sort of the same rows.
TEST(RowModel, SortAgainAfterAChangeMatchesAFreshSort) {
    struct Case {
        const char* change;
        std::function<void(QLXRowModel&)> apply;
    };
    const Case cases[] = {
        {"none", [](QLXRowModel&) {}},
        {"filter", [](QLXRowModel& m) { m.setFilter("a"); }},
        {"replace",
         [](QLXRowModel& m) {
             m.replaceRow(0, RowOf(m, {"PC", "Bob", "t", 7, "x"}, 40));
         }},
        {"replace with a number",
         [](QLXRowModel& m) {
             QLXRow r = RowOf(m, kFolder[1], 41);
             r.set(m.column("FromToCell"), "12", QVariant(12));
             m.replaceRow(2, std::move(r));
         }},
        {"append",
         [](QLXRowModel& m) {
             m.appendRow(RowOf(m, {"PC", "Aaron", "t", 8, "y"}, 42));
         }},
        {"remove", [](QLXRowModel& m) { m.removeRow(0); }},
        {"new rows",
         [](QLXRowModel& m) {
             std::vector<QLXRow> rows;
             rows.push_back(RowOf(m, {"PC", "Yann", "t", 9, "z"}, 43));
             rows.push_back(RowOf(m, {"PC", "anna", "t", 9, "z"}, 44));
             rows.push_back(RowOf(m, kFolder[2], 45));
             m.setRows(std::move(rows));
         }},
    };
    for (const Case& c : cases) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            QLXRowModel m(Columns());
            Fill(m);
            const int from = m.column("FromToCell");
            m.sort(from, Qt::DescendingOrder);
            m.sort(from, Qt::AscendingOrder);
            c.apply(m);
            m.sort(from, order);
            m.setFilter("");

            std::vector<QLXRow> same;
            for (int r = 0; r < m.count(); ++r) same.push_back(m.row(r));
            QLXRowModel fresh(Columns());
            fresh.setRows(std::move(same));
            fresh.sort(from, order);
            EXPECT_EQ(m.dump(), fresh.dump()) << c.change << " " << int(order);
        }
    }
}

class RowTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetsApp();
        Fill(model);
        table.setRowModel(&model);
        table.resize(640, 240);
    }
    QLXRowModel model{Columns()};
    QLXRowTable table;
};

TEST_F(RowTableTest, SelectionFollowsRowsThroughASortAndIsReported) {
    table.setMultipleSelection(true);
    QSignalSpy changed(&table, &QLXRowTable::rowSelectionChanged);
    table.selectOnly(1);  // id 1
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(table.selectedRows(), QList<int>{1});
    table.sortRows(model.column("TimeCell"), Qt::AscendingOrder);
    // id 1 is now second of {3, 1, 0, 2}.
    EXPECT_EQ(table.selectedRows(), QList<int>{1});
    table.sortRows(model.column("TimeCell"), Qt::DescendingOrder);
    EXPECT_EQ(table.selectedRows(), QList<int>{2});
    EXPECT_EQ(model.rowData(table.firstSelectedRow()).toInt(), 1);

    table.selectAll();
    EXPECT_EQ(table.selectedCount(), 4);
    // New content drops the selection, and the controller hears of it.
    changed.clear();
    Fill(model);
    EXPECT_EQ(table.selectedCount(), 0);
    EXPECT_EQ(changed.count(), 1);
    table.selectOnly(99);
    EXPECT_EQ(table.firstSelectedRow(), -1);
}

TEST_F(RowTableTest, SingleSelectionKeepsOneRow) {
    table.selectOnly(0);
    table.selectAll();
    EXPECT_LE(table.selectedCount(), 1);
    QTest::keyClick(table.viewport(), Qt::Key_Down);
    EXPECT_EQ(table.selectedRows(), QList<int>{1});
}

TEST_F(RowTableTest, HeaderClicksSortFirstByTheChosenOrderThenReverse) {
    table.setFirstSortOrder(Qt::DescendingOrder);
    QSignalSpy sorted(&table, &QLXRowTable::sortChanged);
    const int time = model.column("TimeCell");
    QHeaderView* head = table.horizontalHeader();
    emit head->sectionClicked(time);
    EXPECT_EQ(Ids(model), (QList<int>{2, 0, 1, 3}));
    emit head->sectionClicked(time);
    EXPECT_EQ(Ids(model), (QList<int>{3, 1, 0, 2}));
    EXPECT_EQ(head->sortIndicatorSection(), time);
    EXPECT_EQ(head->sortIndicatorOrder(), Qt::AscendingOrder);
    // Another column starts again from the first order.
    emit head->sectionClicked(model.column("FromToCell"));
    EXPECT_EQ(model.sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(sorted.count(), 3);
}

TEST_F(RowTableTest, KeysOpenAndDeleteTheCurrentRow) {
    QSignalSpy opened(&table, &QLXRowTable::rowActivated);
    QSignalSpy deleted(&table, &QLXRowTable::deleteRequested);
    table.selectOnly(2);
    QTest::keyClick(table.viewport(), Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toInt(), 2);
    QTest::keyClick(table.viewport(), Qt::Key_Delete);
    QTest::keyClick(table.viewport(), Qt::Key_Backspace);
    EXPECT_EQ(deleted.count(), 2);
    // Home and End move the selection to the ends.
    QTest::keyClick(table.viewport(), Qt::Key_End);
    EXPECT_EQ(table.selectedRows(), QList<int>{3});
    QTest::keyClick(table.viewport(), Qt::Key_Home);
    EXPECT_EQ(table.selectedRows(), QList<int>{0});
}

TEST_F(RowTableTest, ARightClickOutsideTheSelectionActsOnThatRowAlone) {
    table.setMultipleSelection(true);
    table.show();
    QApplication::processEvents();
    table.selectOnly(0);
    table.selectionModel()->select(model.index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(table.selectedRows(), (QList<int>{0, 1}));

    QList<int> acted;
    int clicked = -2;
    QObject::connect(&table, &QLXRowTable::contextMenuRequested, &table,
                     [&](int row, const QPoint&) {
                         clicked = table.clickedRow();
                         acted = table.rowsToActOn();
                         EXPECT_EQ(row, clicked);
                     });
    auto rightClick = [&](int row) {
        const QPoint at = table.visualRect(model.index(row, 1)).center();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
        QApplication::sendEvent(table.viewport(), &ev);
    };
    rightClick(3);
    EXPECT_EQ(clicked, 3);
    EXPECT_EQ(acted, QList<int>{3});
    rightClick(1);
    EXPECT_EQ(acted, (QList<int>{0, 1})) << "inside the selection: the whole selection";
    EXPECT_EQ(table.clickedRow(), -1) << "only while the menu is handled";
    EXPECT_EQ(table.rowsToActOn(), (QList<int>{0, 1}));
}

TEST_F(RowTableTest, Screenshot) {
    TestEnvironment env;
    model.loadIcons(*env.bundle, {"sim", "me", "pc"});
    table.setMultipleSelection(true);
    table.sortRows(model.column("TimeCell"), Qt::DescendingOrder);
    table.selectOnly(1);
    table.setColumnWidth(0, 90);
    table.setColumnWidth(1, 110);
    table.setColumnWidth(2, 170);
    const QString path = WriteScreenshot(&table, "row-table");
    EXPECT_FALSE(path.isEmpty());
    // Texts fit their columns at the default font: nothing is elided.
    const QFontMetrics fm(table.font());
    EXPECT_LE(fm.horizontalAdvance("2026/12/02 08:00:00"), table.columnWidth(2) - 8);
    EXPECT_TRUE(table.horizontalHeader()->isSortIndicatorShown());
}

}  // namespace
