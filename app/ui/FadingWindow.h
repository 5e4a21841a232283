// A borderless window that fades in when it is shown and can fade out and close on its own,
// for notices such as the new-message pop-up. It never takes the focus from the window the user
// is typing in. The fade runs on the environment's clock, so tests step it.
//
//   auto* pop = new QLXFadingWindow(env.clock);
//   pop->setContent(widget);
//   pop->fadeIn();                       // opacity 0 to 1 over kFadeInMs
//   pop->fadeOut(1000, 0.1);             // one step a second, then closed
#pragma once

#include <QWidget>
#include <functional>

class Clock;
class QFrame;

class QLXFadingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeInSteps = 5;

    explicit QLXFadingWindow(Clock* clock, QWidget* parent = nullptr);
    ~QLXFadingWindow() override;

    // The window's one child, laid out to fill it.
    void setContent(QWidget* content);
    // Shows the window transparent and brings it to full opacity in steps.
    void fadeIn();
    // Lowers the opacity by step every stepMs; at 0 the window closes (and is deleted when it
    // has WA_DeleteOnClose). A fade-in still running is stopped.
    void fadeOut(int stepMs, double step);
    // The opacity the fade has reached (the platform may not show it: offscreen, or no
    // compositor).
    double opacity() const { return m_opacity; }
    bool fading() const { return m_timer != 0; }

signals:
    void fadedOut();

private:
    void stop();
    void setOpacity(double value);

    Clock* m_clock;
    QFrame* m_frame;
    int m_timer = 0;
    double m_opacity = 1.0;
};
