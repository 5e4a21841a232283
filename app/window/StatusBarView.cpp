/*
 * Builds the widgets of the main window's status bar and turns plain values into pictures, tool
 * tips and texts on them. The constructor lays everything out once; afterwards the setters only
 * change contents, each for its own field. The cells remember what they last showed and skip
 * repeats, while the missed-call button is driven by an endless opacity animation that
 * showMissCall starts and either showMissCall or stopBlink ends. The widgets belong to the status
 * bar, so this object must not be used after the bar is gone.
 */
#include "StatusBarView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QStatusBar>
#include <QToolButton>

#include "AppEnvironment.h"
#include "StatusTexts.h"

namespace {

constexpr int kCellSize = 20;
// One fade direction; a full blink, out and back in, takes two of these, 1000 ms.
constexpr int kBlinkHalfMs = 500;

QLabel* MakeCell(QWidget* parent, const char* name) {
    auto* cell = new QLabel(parent);
    cell->setObjectName(name);
    // A 20-pixel picture in a 24-pixel label leaves a 2-pixel margin on each side.
    cell->setFixedSize(kCellSize + 4, kCellSize + 4);
    cell->setAlignment(Qt::AlignCenter);
    return cell;
}

}  // namespace

StatusBarView::StatusBarView(QStatusBar* bar, AppEnvironment& env, QObject* parent)
    : QObject(parent), m_env(env) {
    bar->setSizeGripEnabled(true);
    auto* cells = new QWidget(bar);
    auto* row = new QHBoxLayout(cells);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_network = MakeCell(cells, "networkTypeCell");
    m_signal = MakeCell(cells, "signalCell");
    m_conn = MakeCell(cells, "connectionCell");
    row->addWidget(m_network);
    row->addWidget(m_signal);
    row->addWidget(m_conn);

    m_statusBtn = new QPushButton(bar);
    m_statusBtn->setObjectName("statusBtn");
    m_statusBtn->setFlat(true);
    m_statusBtn->setToolTip(env.tr("The modem's state; opens the PIN entry when it asks"));

    m_message = new QLabel(bar);
    m_message->setObjectName("msgStatusBar");
    m_message->setMinimumWidth(80);

    m_vendor = new QLabel(bar);
    m_vendor->setObjectName("msgVendorBar");
    m_vendor->setTextFormat(Qt::PlainText);  // a broadcast page is outside text
    m_vendor->setToolTip(env.tr("Cell broadcast"));

    m_missCall = new QToolButton(bar);
    m_missCall->setObjectName("missCallButton");
    m_missCall->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_missCall->setIcon(env.bundle ? env.bundle->imageNamed("missed calls") : QIcon());
    m_missCall->setToolTip(env.tr("Missed calls and new messages"));
    auto* effect = new QGraphicsOpacityEffect(m_missCall);
    effect->setOpacity(1.0);
    // The button takes ownership of the effect here; the animations below only point at it.
    m_missCall->setGraphicsEffect(effect);
    m_blink = new QSequentialAnimationGroup(this);
    // Fading 1 to 0 and then 0 to 1 makes each round begin and end fully opaque, so the loop has
    // no jump.
    for (auto [from, to] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}}) {
        auto* half = new QPropertyAnimation(effect, "opacity", m_blink);
        half->setDuration(kBlinkHalfMs);
        half->setStartValue(from);
        half->setEndValue(to);
        m_blink->addAnimation(half);
    }
    // A loop count of -1 repeats until stop() is called.
    m_blink->setLoopCount(-1);
    m_missCall->setEnabled(false);
    m_missCall->hide();

    bar->addWidget(m_statusBtn);
    bar->addWidget(m_message, 1);
    // Permanent widgets sit at the right end of the bar; with stretch 2 against 1, the vendor
    // field gets the larger share of the spare width.
    bar->addPermanentWidget(m_vendor, 2);
    bar->addPermanentWidget(m_missCall);
    bar->addPermanentWidget(cells);
}

void StatusBarView::setCells(int networkTypeIndex, int signal, bool connected) {
    // Both values are normalised before the comparison below, so two different raw inputs that
    // lead to the same picture count as a repeat.
    const int net = NetworkTypeIndex(networkTypeIndex);
    const int level = ClampSignalLevel(signal);
    // The 5-second network-type poll mostly repeats what is shown: nothing to repaint then.
    if (m_shownCells && *m_shownCells == std::array<int, 3>{net, level, connected ? 1 : 0}) return;
    // Empty until the first call, which therefore paints the cells whatever values it brings.
    m_shownCells = std::array<int, 3>{net, level, connected ? 1 : 0};
    const int px = kCellSize;
    // Without a bundle the cells stay without pictures, but the tool tips, accessible names and
    // words are still updated.
    if (m_env.bundle) {
        m_network->setPixmap(m_env.bundle->imageNamed(NetworkTypeImage(net)).pixmap(px, px));
        m_signal->setPixmap(
            m_env.bundle->imageNamed(QString::fromStdString(SignalImage(level))).pixmap(px, px));
        m_conn->setPixmap(m_env.bundle->imageNamed(ConnectionImage(connected)).pixmap(px, px));
    }
    m_network->setToolTip(NetworkTypeTip(net));  // shown as they stand
    m_signal->setToolTip(m_env.tr("Signal"));
    m_conn->setToolTip(m_env.tr(ConnectionTipKey(connected)));
    m_network->setAccessibleName(QString("network %1").arg(NetworkTypeTip(net)));
    m_signal->setAccessibleName(QString("signal %1").arg(level));
    m_conn->setAccessibleName(connected ? "connected" : "not connected");
    m_words = QString("signal %1, %2, %3")
                  .arg(level)
                  .arg(NetworkTypeTip(net))
                  .arg(connected ? "connected" : "not connected");
}

void StatusBarView::setStatusTitle(const QString& title) {
    m_statusBtn->setText(title);
    m_statusBtn->setAccessibleName(title);
}

void StatusBarView::setMessage(const QString& text) {
    m_message->setText(text);
}

void StatusBarView::setVendorText(const QString& text) {
    // One line: a page may carry line breaks.
    QString line = text;
    // Each break character becomes one space, so "A\r\nB" turns into "A", two spaces and "B";
    // trimming then affects only the ends.
    line.replace('\r', ' ').replace('\n', ' ');
    m_vendor->setText(line.trimmed());
}

void StatusBarView::showMissCall(bool show, int count) {
    // A count of 0 hides the button even when show is set.
    if (show && count > 0) {
        m_missCall->setText(QString::number(count));
        m_missCall->setEnabled(true);
        m_missCall->show();
        // A new count arriving during the blink changes the number without restarting the fade;
        // after stopBlink the next call sets it blinking again.
        if (m_blink->state() != QAbstractAnimation::Running) m_blink->start();
    } else {
        m_blink->stop();
        m_missCall->setEnabled(false);
        m_missCall->hide();
    }
}

void StatusBarView::stopBlink() {
    m_blink->stop();
    // Stopping leaves the opacity wherever the fade had got to, possibly near 0, so it is put back
    // to full or the button could stay invisible.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_missCall->graphicsEffect()))
        effect->setOpacity(1.0);
}

bool StatusBarView::blinking() const {
    return m_blink->state() == QAbstractAnimation::Running;
}

QString StatusBarView::describe() const {
    // Empty until setCells has run for the first time.
    return m_words;
}
