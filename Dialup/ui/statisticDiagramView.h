// The speed diagram: the per-second download and upload speeds of the last minutes, newest at
// the right edge, two pixels a second, over a grid of ten steps that always spans the peak.
//
// The samples live in the manager; the diagram tells it how many fit the plot whenever its size
// changes, so the model is trimmed there and drawing only reads a copy taken at refresh.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

class DialupMgr;

class statisticDiagramView : public QWidget {
public:
    explicit statisticDiagramView(QWidget* parent = nullptr);

    // The manager whose samples it shows (null: none); sets their capacity at once.
    void setManager(DialupMgr* mgr);
    // Takes a copy of the samples and the peak, and repaints.
    void refresh();

    int64_t bytesPerScale() const { return m_BytesPerScale; }
    // The plot inside the margins, in widget coordinates.
    QRect plotRect() const;
    // Samples of each direction that fit the plot.
    size_t capacity() const;

    QSize sizeHint() const override { return {460, 300}; }
    QSize minimumSizeHint() const override { return {240, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int YOf(int64_t bytesPerSecond, const QRect& plot) const;
    void ApplyCapacity();

    DialupMgr* m_mgr = nullptr;
    int64_t m_BytesPerScale = 5000;
    std::vector<int64_t> m_tx, m_rx;  // newest first
};
