// The row table at the size of a full computer folder: 100 000 rows filled, sorted by a time
// stamp and by text, filtered, and shown in a table (the model handed to the view and one paint
// of the visible rows). Each should stay well under 100 ms so a folder opens without a pause.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>

#include "RowModel.h"
#include "RowTable.h"

namespace {

constexpr int kRows = 100000;

QList<QLXColumn> Columns() {
    return {{"MemoryCell", "Storage"},
            {"FromToCell", "From"},
            {"TimeCell", "Time"},
            {"ContentCell", "Message"}};
}

// Rows as a folder of messages gives them: times not in order, names repeating.
std::vector<QLXRow> MakeRows() {
    static const char* names[] = {"Anna", "bert", "Émile", "Zoe", "+4912345678", "Mum", "Office"};
    std::vector<QLXRow> rows;
    rows.reserve(kRows);
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < kRows; ++i) {
        const qint64 stamp = base.toSecsSinceEpoch() + (qint64(i) * 7919) % 31536000;
        QLXRow r;
        r.cells.resize(4);
        r.set(0, i % 3 ? "PC" : "SIM", {}, i % 3 ? "pc" : "sim");
        r.set(1, QString("%1 %2").arg(names[i % 7]).arg(i % 101));
        r.set(2, QDateTime::fromSecsSinceEpoch(stamp).toString("yyyy/MM/dd HH:mm:ss"),
              QVariant(stamp));
        r.set(3, QString("Message number %1, see you at %2").arg(i).arg(i % 24));
        r.data = i;
        rows.push_back(std::move(r));
    }
    return rows;
}

const std::vector<QLXRow>& Rows() {
    static const std::vector<QLXRow> rows = MakeRows();
    return rows;
}

void BM_Fill(benchmark::State& state) {
    QLXRowModel model(Columns());
    for (auto _ : state) {
        std::vector<QLXRow> copy = Rows();  // the controller builds its rows anew
        model.setRows(std::move(copy));
        benchmark::DoNotOptimize(model.count());
    }
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);

void BM_FillAndSortByTime(benchmark::State& state) {
    QLXRowModel model(Columns());
    model.sort(2, Qt::DescendingOrder);
    for (auto _ : state) {
        std::vector<QLXRow> copy = Rows();
        model.setRows(std::move(copy));
        benchmark::DoNotOptimize(model.count());
    }
}
BENCHMARK(BM_FillAndSortByTime)->Unit(benchmark::kMillisecond);

void BM_SortByText(benchmark::State& state) {
    QLXRowModel model(Columns());
    model.setRows(Rows());
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        model.sort(1, order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
}
BENCHMARK(BM_SortByText)->Unit(benchmark::kMillisecond);

// The message texts: every one different, so every row needs its own collation key.
void BM_SortByDistinctText(benchmark::State& state) {
    QLXRowModel model(Columns());
    model.setRows(Rows());
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        model.sort(3, order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
}
BENCHMARK(BM_SortByDistinctText)->Unit(benchmark::kMillisecond);

// New content sorted by those texts: the first sort by a column collates every text.
void BM_FillAndSortByDistinctText(benchmark::State& state) {
    QLXRowModel model(Columns());
    model.sort(3, Qt::AscendingOrder);
    for (auto _ : state) {
        std::vector<QLXRow> copy = Rows();
        model.setRows(std::move(copy));
        benchmark::DoNotOptimize(model.count());
    }
}
BENCHMARK(BM_FillAndSortByDistinctText)->Unit(benchmark::kMillisecond);

void BM_Filter(benchmark::State& state) {
    QLXRowModel model(Columns());
    model.setRows(Rows());
    bool on = false;
    for (auto _ : state) {
        model.setFilter(on ? QString() : QString("anna 7"), {1, 3});
        on = !on;
    }
}
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);

// A new folder shown in a table on screen: the reset and the first paint.
void BM_TableFill(benchmark::State& state) {
    QLXRowModel model(Columns());
    model.sort(2, Qt::DescendingOrder);
    QLXRowTable table;
    table.setRowModel(&model);
    table.resize(800, 600);
    table.show();
    QApplication::processEvents();
    for (auto _ : state) {
        std::vector<QLXRow> copy = Rows();
        model.setRows(std::move(copy));
        table.selectOnly(0);
        table.repaint();
    }
}
BENCHMARK(BM_TableFill)->Unit(benchmark::kMillisecond);

// A full table on screen with a selected row, then a new sort: the view's share of the cost.
void BM_TableSortWithSelection(benchmark::State& state) {
    QLXRowModel model(Columns());
    model.setRows(Rows());
    QLXRowTable table;
    table.setRowModel(&model);
    table.resize(800, 600);
    table.show();
    table.selectOnly(500);
    QApplication::processEvents();
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        table.sortRows(2, order);
        table.repaint();
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
}
BENCHMARK(BM_TableSortWithSelection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Rows();  // made once, outside the timings
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
