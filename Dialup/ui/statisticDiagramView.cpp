/*
 * Draws the recent speeds as two curves over a labelled grid. refresh picks the scale from the
 * manager's peak and copies the samples, and paintEvent draws from those copies without asking the
 * manager. The scale sets the width of the labels, that sets plotRect, and plotRect sets how many
 * samples the manager is told to keep, so the capacity is applied at a refresh as well as on a
 * resize. YOf and the grid share one scale and step count, which keeps curves and labels in
 * agreement.
 */
#include "statisticDiagramView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "DialupMgr.h"

namespace {

constexpr int kRightMargin = 20;
constexpr int kTopMargin = 30;
constexpr int kBottomMargin = 30;
constexpr int kPixelsPerSample = 2;
constexpr int kGridSteps = 10;

const QColor kGrid(0, 255, 255);
const QColor kDownload(255, 255, 0);
const QColor kUpload(0, 255, 0);

}  // namespace

statisticDiagramView::statisticDiagramView(QWidget* parent) : QWidget(parent) {
    setObjectName("diagramView");
    // With this set Qt does not clear the background, so paintEvent has to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void statisticDiagramView::setManager(DialupMgr* mgr) {
    m_mgr = mgr;
    ApplyCapacity();
    refresh();
}

QRect statisticDiagramView::plotRect() const {
    // Room on the left for the widest grid label.
    const QFontMetrics fm(font());
    const int label = fm.horizontalAdvance(QString::number(m_BytesPerScale * kGridSteps / 1000));
    const int left = std::max(30, label + 10);
    const int right = width() - kRightMargin;
    const int top = kTopMargin;
    const int bottom = height() - kBottomMargin;
    // QRect includes both corner points: at 460 by 300 with left at 30, the plot runs from 30 to
    // 440 and is 411 wide. The max calls keep a tiny widget from giving an inverted rectangle.
    return QRect(QPoint(left, top), QPoint(std::max(left, right), std::max(top, bottom)));
}

// A plot 411 wide holds 411 / 2 = 205 samples; the result is at least 1.
size_t statisticDiagramView::capacity() const {
    return static_cast<size_t>(std::max(1, plotRect().width() / kPixelsPerSample));
}

void statisticDiagramView::ApplyCapacity() {
    if (m_mgr) m_mgr->Samples().SetCapacity(capacity());
}

void statisticDiagramView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ApplyCapacity();
}

void statisticDiagramView::refresh() {
    if (m_mgr) {
        m_BytesPerScale = DiagramBytesPerScale(m_mgr->GetStatistics().m_peak, m_BytesPerScale);
        m_mgr->Samples().Snapshot(&m_tx, &m_rx);
        // A wider label may have narrowed the plot.
        ApplyCapacity();
    } else {
        m_tx.clear();
        m_rx.clear();
    }
    update();
}

// Values outside 0 to span land on the lowest or highest grid line. With a scale of 5000 span is
// 50000, and in a plot with bottom 270 and height 241 a speed of 25000 gives 25000 * 241 / 50000 =
// 120, so y is 150.
int statisticDiagramView::YOf(int64_t v, const QRect& plot) const {
    const int64_t span = static_cast<int64_t>(kGridSteps) * m_BytesPerScale;
    const int64_t clamped = std::clamp<int64_t>(v, 0, span);
    return plot.bottom() - static_cast<int>(clamped * plot.height() / span);
}

void statisticDiagramView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRect plot = plotRect();
    const QFontMetrics fm(font());

    // Grid with its labels in KB/s.
    p.setPen(QPen(kGrid, 1));
    for (int k = 0; k <= kGridSteps; ++k) {
        const int y = plot.bottom() - k * plot.height() / kGridSteps;
        p.drawLine(plot.left(), y, plot.right(), y);
        const QString label = QString::number(k * m_BytesPerScale / 1000);
        p.drawText(plot.left() - 6 - fm.horizontalAdvance(label), y + fm.ascent() / 2, label);
    }

    // The unit above the labels, the legend of the two curves under the plot.
    p.setPen(kGrid);
    p.drawText(plot.left(), plot.top() - 8 - fm.descent(), "Speed unit: KB/s");
    const int base = plot.bottom() + 8 + fm.ascent();
    int x = plot.left() + 10;
    auto legend = [&](const QString& t, const QColor& c) {
        p.setPen(kGrid);
        p.drawText(x, base, t);
        x += fm.horizontalAdvance(t) + 6;
        p.fillRect(QRect(x, base - 8, 10, 7), c);
        x += 10 + 24;
    };
    legend("Download:", kDownload);
    legend("Upload:", kUpload);

    // Curves, newest sample at the right edge.
    p.setRenderHint(QPainter::Antialiasing, false);
    auto curve = [&](const std::vector<int64_t>& samples, const QColor& c) {
        if (samples.empty()) return;
        QPainterPath path;
        path.moveTo(plot.right(), YOf(samples[0], plot));
        for (size_t i = 0; i < samples.size(); ++i) {
            const int px = plot.right() - static_cast<int>(i) * kPixelsPerSample;
            // The copy may predate a resize and hold more samples than fit; those left of the plot
            // are dropped.
            if (px < plot.left()) break;
            path.lineTo(px, YOf(samples[i], plot));
        }
        p.strokePath(path, QPen(c, 2));
    };
    curve(m_tx, kUpload);
    // Drawn second, so download covers upload where the curves meet.
    curve(m_rx, kDownload);

    p.setPen(QPen(kGrid, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
}
