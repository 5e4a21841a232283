// The statistics view's once-a-second work, which runs whether the view is shown or not: the
// table's values from the counters and the diagram drawn with a full plot of samples. At one
// refresh a second, a refresh of t microseconds costs t / 10000 % of a core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "AppEnvironment.h"
#include "DialupMgr.h"
#include "FakeDelegate.h"
#include "staticsViewController.h"
#include "statisticDiagramView.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_dialupui";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void BM_StatisticsRefresh(benchmark::State& state) {
    App();
    TestEnvironment env;
    FakeDelegate app(env, nullptr);
    DialupMgr mgr(DialupMgrConfig{});
    app.dialup = &mgr;
    staticsViewController view(app);
    view.view()->resize(900, 520);
    view.view()->show();
    QApplication::processEvents();
    statisticDiagramView* diagram = view.diagramView();
    for (size_t i = 0; i < diagram->capacity(); ++i) {
        mgr.Samples().Add(static_cast<int64_t>(i * 37 % 20000),
                          static_cast<int64_t>(i * 91 % 45000));
    }
    QImage image(diagram->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        view.Refresh();
        QPainter p(&image);
        diagram->render(&p);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["samples"] = static_cast<double>(mgr.Samples().Size());
}
BENCHMARK(BM_StatisticsRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
