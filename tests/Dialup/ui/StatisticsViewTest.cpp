// The statistics view over the real manager: the table follows the counters of a link through
// the fake pppd and a fake /sys tree, the diagram sets the samples' capacity from its plot and
// draws its frame and both curves where their values lie.
#include <gtest/gtest.h>

#include <QImage>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>

#include "DialupText.h"
#include "DialupUiFixture.h"
#include "Screenshot.h"
#include "staticsViewController.h"
#include "statisticDiagramView.h"

namespace {

const ENTRYINFO kHome{"Home Net", "*99#", "web", "", "apn.example"};

using Row = staticsViewController::Row;

class StatisticsViewTest : public DialupUiTest {
protected:
    static bool Near(QRgb px, QColor want) {
        const QColor c(px);
        return std::abs(c.red() - want.red()) < 60 && std::abs(c.green() - want.green()) < 60 &&
               std::abs(c.blue() - want.blue()) < 60;
    }
    // Whether a pixel of that colour lies within one pixel of (x, y).
    static bool ColourNear(const QImage& img, int x, int y, QColor want) {
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (img.valid(x + dx, y + dy) && Near(img.pixel(x + dx, y + dy), want)) return true;
            }
        }
        return false;
    }
};

TEST_F(StatisticsViewTest, TheTableAndDiagramFollowARealLink) {
    store.Store("Home Net", "pw");
    StartMgr({kHome});
    SetCounters("ppp0", 0, 0);
    staticsViewController view(app);
    EXPECT_EQ(view.model()->rowCount(), Row::kRowCount);
    EXPECT_EQ(view.model()->item(Row::kRowDaily, 0)->text(), env.tr("IDS_TABLETITLE_DAILY"));
    EXPECT_EQ(view.value(Row::kRowRx), "0B");

    ASSERT_TRUE(mgr->Connect());
    ASSERT_TRUE(WaitFor([&] { return mgr->curConnStatus == kConnConnected; }));
    view.view()->resize(900, 520);
    view.view()->show();
    view.viewWillAppear();
    // A few seconds of traffic, each step seen by the table before the next.
    uint64_t tx = 0, rx = 0;
    for (int i = 1; i <= 12; ++i) {
        tx += 1500 * (i % 4 + 1);
        rx += 9000 * (i % 5 + 2);
        SetCounters("ppp0", tx, rx);
        const QString want = QString::fromStdString(FormatData(rx, false));
        ASSERT_TRUE(WaitFor([&] { return view.value(Row::kRowRx) == want; }))
            << view.value(Row::kRowRx).toStdString() << " " << want.toStdString();
    }
    // A burst raises the grid step so that ten steps span it.
    SetCounters("ppp0", 45000, 1264567);
    ASSERT_TRUE(WaitFor([&] { return view.value(Row::kRowRx) == "1.26MB"; }));
    SetCounters("ppp0", 47000, 1284567);
    ASSERT_TRUE(WaitFor([&] { return view.value(Row::kRowRx) == "1.28MB"; }));
    EXPECT_EQ(view.value(Row::kRowTx), "47.00KB");
    EXPECT_EQ(view.value(Row::kRowDayRx), "1.28MB");
    EXPECT_EQ(view.value(Row::kRowWeekTx), "47.00KB");
    EXPECT_EQ(view.value(Row::kRowYearRx), "1.28MB");
    EXPECT_GE(view.diagramView()->bytesPerScale(), 10000);
    const int64_t step = view.diagramView()->bytesPerScale();
    EXPECT_EQ(step, DiagramBytesPerScale(mgr->GetStatistics().m_peak));

    const QString shot = WriteScreenshot(view.view(), "statistics-view");
    EXPECT_FALSE(shot.isEmpty());
    EXPECT_GE(view.recordDataView()->columnWidth(0),
              view.recordDataView()->fontMetrics().horizontalAdvance(
                  view.model()->item(Row::kRowDuration, 0)->text()));

    ASSERT_TRUE(mgr->Disconnect());
    ASSERT_TRUE(WaitFor([&] { return !view.value(Row::kRowLastLink).isEmpty(); }));
    EXPECT_EQ(view.value(Row::kRowRx), "0B");
    EXPECT_EQ(view.value(Row::kRowDayRx), "1.28MB") << "the day keeps what the link brought";
    EXPECT_EQ(view.diagramView()->bytesPerScale(), step) << "the step never shrinks";
}

// Hidden behind the current page of a shown window, the view spends nothing on the manager's
// ticks; shown again, it is up to date at once.
TEST_F(StatisticsViewTest, AHiddenPageIsRefreshedWhenShownNotEverySecond) {
    store.Store("Home Net", "pw");
    StartMgr({kHome});
    SetCounters("ppp0", 0, 0);
    staticsViewController view(app);
    QStackedWidget stack;
    auto* other = new QWidget;
    stack.addWidget(other);
    stack.addWidget(view.view());
    stack.setCurrentWidget(other);
    stack.resize(900, 520);
    stack.show();
    ASSERT_TRUE(mgr->Connect());
    ASSERT_TRUE(WaitFor([&] { return mgr->curConnStatus == kConnConnected; }));
    SetCounters("ppp0", 1000, 2000);
    ASSERT_TRUE(WaitFor([&] { return mgr->GetStatistics().m_Rx == 2000; }));
    view.OnMessage(WM_DIALUP_STATISTIC, 0, 0);
    EXPECT_EQ(view.value(Row::kRowRx), "0B") << "a hidden page is left as it was";
    stack.setCurrentWidget(view.view());
    view.viewWillAppear();
    EXPECT_EQ(view.value(Row::kRowRx), QString::fromStdString(FormatData(2000, false)));
    EXPECT_EQ(mgr->statisticReceiver.load(), view.GetTargetHandle()) << "shown: it follows";
    view.viewDidHide();
    EXPECT_EQ(mgr->statisticReceiver.load(), nullptr) << "hidden: the manager posts nothing";
    ASSERT_TRUE(mgr->Disconnect());
}

TEST_F(StatisticsViewTest, TheDiagramSetsTheSamplesItsPlotHolds) {
    StartMgr({});
    staticsViewController view(app);
    statisticDiagramView* diagram = view.diagramView();
    auto layOut = [&](int width) {
        view.view()->resize(width, 400);
        view.view()->show();
        QApplication::processEvents();
        return static_cast<size_t>(diagram->plotRect().width() / 2);
    };
    const size_t fits = layOut(900);
    ASSERT_GT(fits, 100u);
    EXPECT_EQ(mgr->Samples().Capacity(), fits);
    for (int i = 0; i < 1000; ++i) mgr->Samples().Add(i, i);
    EXPECT_EQ(mgr->Samples().Size(), fits) << "trimmed in the model, not while drawing";

    // Narrower: the older samples go at once; wider keeps what is there.
    const size_t fewer = layOut(650);
    ASSERT_LT(fewer, fits);
    EXPECT_EQ(mgr->Samples().Size(), fewer);
    const size_t more = layOut(1000);
    EXPECT_EQ(mgr->Samples().Capacity(), more);
    // The worker's ticks go on adding; what was trimmed does not come back.
    EXPECT_LT(mgr->Samples().Size(), fits);
}

TEST_F(StatisticsViewTest, FrameAndCurvesAreDrawnWhereTheirValuesLie) {
    StartMgr({});
    staticsViewController view(app);
    statisticDiagramView* diagram = view.diagramView();
    view.view()->resize(800, 360);
    view.view()->show();
    QApplication::processEvents();
    // Five and a half grid steps down, two and a half up, at the default 5000 bytes a step.
    for (int i = 0; i < 400; ++i) mgr->Samples().Add(12500, 27500);
    diagram->refresh();
    const QImage img = diagram->grab().toImage();
    const QRect plot = diagram->plotRect();
    const QColor cyan(0, 255, 255), yellow(255, 255, 0), green(0, 255, 0);

    EXPECT_TRUE(ColourNear(img, plot.left(), plot.center().y(), cyan)) << "left frame";
    EXPECT_TRUE(ColourNear(img, plot.right(), plot.center().y() + 7, cyan)) << "right frame";
    EXPECT_TRUE(ColourNear(img, plot.center().x(), plot.top(), cyan)) << "top frame";
    const int x = plot.right() - 40;
    const int yDown = plot.bottom() - plot.height() * 55 / 100;
    const int yUp = plot.bottom() - plot.height() * 25 / 100;
    EXPECT_TRUE(ColourNear(img, x, yDown, yellow)) << "download curve";
    EXPECT_TRUE(ColourNear(img, x, yUp, green)) << "upload curve";
    EXPECT_TRUE(ColourNear(img, plot.left() + 4, yDown, yellow)) << "as far back as the plot";
    EXPECT_TRUE(Near(img.pixel(x, plot.bottom() - plot.height() * 35 / 100), Qt::black))
        << "background between the lines";
    EXPECT_TRUE(Near(img.pixel(2, 2), Qt::black));
    EXPECT_FALSE(WriteScreenshot(diagram, "statistics-diagram").isEmpty());

    // Without samples no curve is drawn: the row of the download line is grid and black only.
    mgr->Samples().SetCapacity(0);
    diagram->refresh();
    const QImage empty = diagram->grab().toImage();
    EXPECT_FALSE(ColourNear(empty, x, yDown, yellow));
}

TEST_F(StatisticsViewTest, WithoutAManagerTheViewStillShows) {
    staticsViewController view(app);
    EXPECT_EQ(view.value(Row::kRowRx), "0B");
    view.OnMessage(WM_DIALUP_STATISTIC, 0, 0);
    view.diagramView()->refresh();
    EXPECT_FALSE(view.view()->grab().isNull());
}

}  // namespace
