// The message list of a computer folder of 100 000 messages: building the rows (storage,
// sender through the phonebook look-up, time, text), and filling the table's model with them
// sorted by each column. The goal is the whole list well under 100 ms, so that a large folder
// opens and sorts without a pause.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AppEnvironment.h"
#include "FakeDelegate.h"
#include "SMSMessage.h"
#include "ems_api.h"
#include "smsListRows.h"

namespace {

constexpr int kRows = 100000;

constexpr int kTexts = 1000;  // the EMS pool holds fewer records than the folder has messages

EMSMessageData* MakeText(int i) {
    auto* ems = new EMSMessageData{};
    EMSInitMessageData(ems, 8);
    const std::wstring text = L"Message number " + std::to_wstring(i * 7919 % kRows) +
                              L": see you at the station at seven, bring the tickets";
    std::string be;
    for (wchar_t c : text) {
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    AddString(ems, be.data(), static_cast<uint16_t>(text.size()), nullptr);
    return ems;
}

SMSMessage* Make(int i, const std::vector<EMSMessageData*>& texts) {
    auto* m = new SMSMessage;
    const std::string number = "+49151" + std::to_string(1000000 + i % 500);
    m->m_DestAddr.SetNumber(number, 0);
    m->m_DataCodingScheme = 8;
    m->msgstatus = 1 + i % 2;
    m->SetMemType(CString(L"PC"));
    m->m_SMSTimeStamp.Year = static_cast<uint16_t>(10 + i % 17);
    m->m_SMSTimeStamp.Month = static_cast<uint8_t>(1 + i % 12);
    m->m_SMSTimeStamp.Day = static_cast<uint8_t>(1 + i % 28);
    m->m_SMSTimeStamp.Hour = static_cast<uint8_t>(i % 24);
    m->m_SMSTimeStamp.Minute = static_cast<uint8_t>(i % 60);
    m->m_pEmsData = texts[static_cast<size_t>(i % kTexts)];
    return m;
}

// Made once and kept to the end of the program: the messages share their text records.
struct Folder {
    std::vector<SMSMessage*> msgs;
    Folder() {
        EMSInitPool();
        std::vector<EMSMessageData*> texts;
        for (int i = 0; i < kTexts; ++i) texts.push_back(MakeText(i));
        for (int i = 0; i < kRows; ++i) msgs.push_back(Make(i, texts));
    }
};

Folder& TheFolder() {
    static Folder* f = new Folder;
    return *f;
}

struct App {
    TestEnvironment env;
    FakeDelegate app{env, nullptr};
    App() {
        // A phonebook that knows one sender in five.
        for (int i = 0; i < 500; i += 5)
            app.names["+49151" + QString::number(1000000 + i)] = "Contact " + QString::number(i);
    }
};

QList<QLXColumn> Columns() {
    QList<QLXColumn> out;
    for (int c = 0; c < kSmsColCount; ++c)
        out.push_back({SmsListColumnKey(c), SmsListColumnKey(c)});
    return out;
}

std::vector<QLXRow> BuildAll(App& a) {
    std::vector<QLXRow> rows;
    rows.reserve(kRows);
    SmsRowBuilder builder(&a.app);
    for (SMSMessage* m : TheFolder().msgs) rows.push_back(SmsTableRow(builder.build(m)));
    return rows;
}

// The rows of the folder as the list makes them for the table (dropping them is timed apart,
// by LeaveFolder).
void BuildRows(benchmark::State& state) {
    App a;
    TheFolder();
    for (auto _ : state) {
        std::vector<QLXRow> rows = BuildAll(a);
        benchmark::DoNotOptimize(rows.data());
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BuildRows)->Unit(benchmark::kMillisecond);

// Opening the folder and sorting it by time, newest first, as a user does with a large folder:
// the rows built, the table's model filled with them and sorted by the time column. The list
// must do this well under 100 ms. Leaving the folder again (its rows dropped) is timed apart.
void OpenAndSortByTime(benchmark::State& state) {
    App a;
    TheFolder();
    QLXRowModel model(Columns());
    for (auto _ : state) {
        model.setRows(BuildAll(a));
        model.sort(kSmsColTime, Qt::DescendingOrder);
        benchmark::DoNotOptimize(model.count());
        state.PauseTiming();
        model.sort(-1);
        model.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OpenAndSortByTime)->Unit(benchmark::kMillisecond);

// Leaving the folder: its rows dropped for an empty one.
void LeaveFolder(benchmark::State& state) {
    App a;
    TheFolder();
    QLXRowModel model(Columns());
    for (auto _ : state) {
        state.PauseTiming();
        model.setRows(BuildAll(a));
        model.sort(kSmsColTime, Qt::DescendingOrder);
        state.ResumeTiming();
        model.clear();
        benchmark::DoNotOptimize(model.count());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(LeaveFolder)->Unit(benchmark::kMillisecond);

// The folder shown and sorted by a column, as a header click does it.
void FillAndSort(benchmark::State& state) {
    App a;
    const std::vector<QLXRow> built = BuildAll(a);
    const int column = static_cast<int>(state.range(0));
    QLXRowModel model(Columns());
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QLXRow> rows = built;
        model.sort(-1);
        state.ResumeTiming();
        model.setRows(std::move(rows));
        model.sort(column, Qt::DescendingOrder);
        benchmark::DoNotOptimize(model.count());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(FillAndSort)
    ->Arg(kSmsColMemory)
    ->Arg(kSmsColFromTo)
    ->Arg(kSmsColTime)
    ->Arg(kSmsColContent)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
