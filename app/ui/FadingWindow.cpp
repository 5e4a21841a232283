/*
 * Fades a frameless window that takes no focus in and out by stepping its opacity on a repeating
 * timer of the given clock. Both fades share m_timer and m_opacity and begin with stop(), so one
 * replaces the other. Without a clock each jumps straight to its end state.
 */
#include "FadingWindow.h"

#include <QFrame>
#include <QVBoxLayout>
#include <algorithm>

#include "Clock.h"

QLXFadingWindow::QLXFadingWindow(Clock* clock, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      m_clock(clock) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a title bar the panel's own edge sets it off from what lies beneath.
    m_frame = new QFrame(this);
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_frame->setFrameShadow(QFrame::Raised);
    m_frame->setAutoFillBackground(true);
    auto* inner = new QVBoxLayout(m_frame);
    inner->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_frame);
}

QLXFadingWindow::~QLXFadingWindow() {
    // The timer's callback holds this, so it must be cancelled before the window goes.
    stop();
}

void QLXFadingWindow::setContent(QWidget* content) {
    m_frame->layout()->addWidget(content);
}

void QLXFadingWindow::setOpacity(double value) {
    m_opacity = std::clamp(value, 0.0, 1.0);
    setWindowOpacity(m_opacity);
}

void QLXFadingWindow::stop() {
    if (m_timer && m_clock) m_clock->cancel(m_timer);
    m_timer = 0;
}

void QLXFadingWindow::fadeIn() {
    stop();
    setOpacity(0.0);
    show();
    if (!m_clock) {
        setOpacity(1.0);
        return;
    }
    // 200 / 5 gives a tick every 40 ms that adds 0.2: full opacity on the fifth tick.
    m_timer = m_clock->every(kFadeInMs / kFadeInSteps, [this] {
        setOpacity(m_opacity + 1.0 / kFadeInSteps);
        if (m_opacity >= 1.0) stop();
    });
}

void QLXFadingWindow::fadeOut(int stepMs, double step) {
    stop();
    if (!m_clock || step <= 0) {
        setOpacity(0.0);
        emit fadedOut();
        close();
        return;
    }
    m_timer = m_clock->every(stepMs, [this, step] {
        setOpacity(m_opacity - step);
        if (m_opacity > 0.0) return;
        // Stopped before the signal, so fading() is already false for its listeners. With a step
        // of 0.25 an opaque window gets here on the fourth tick.
        stop();
        emit fadedOut();
        close();  // may delete this (WA_DeleteOnClose): nothing after it
    });
}
