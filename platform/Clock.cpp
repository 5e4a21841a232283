/*
 * Runs tasks after a delay or at intervals, on Qt's timers or on a time moved by hand. Both clocks
 * keep their timers under ids counted up from 1, and both let a task cancel its own timer while it
 * runs.
 */
#include "Clock.h"

#include <QTimer>

QtClock::QtClock() = default;

QtClock::~QtClock() {
    for (QTimer* t : m_timers) delete t;
}

int QtClock::start(int ms, Task task, bool once) {
    const int id = m_next++;
    auto* timer = new QTimer;
    timer->setSingleShot(once);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, once, task = std::move(task)] {
        const Task run = task;  // the timer, and this lambda, may be deleted by cancel within
        if (once) cancel(id);
        run();
    });
    m_timers.insert(id, timer);
    timer->start(ms < 0 ? 0 : ms);
    return id;
}

void QtClock::cancel(int id) {
    QTimer* t = m_timers.take(id);
    if (!t) return;
    t->stop();
    // cancel may be called from this timer's own timeout, where deleting it at once would destroy
    // the sender in mid-signal.
    t->deleteLater();
}

ManualClock::ManualClock(const QDateTime& start) : m_now(start) {}

int ManualClock::add(int ms, Task task, int period) {
    const int id = m_next++;
    m_timers[id] = {m_elapsed + (ms < 0 ? 0 : ms), period, std::make_shared<Task>(std::move(task))};
    return id;
}

// With every(30) and after(60) started at 0, advance(100) runs the first at 30 and 60, the second
// at 60, then the first at 90, and ends at 100. Ties go to the lower id because the comparison is
// strict and the map is sorted by id.
void ManualClock::advance(qint64 ms) {
    const qint64 end = m_elapsed + (ms < 0 ? 0 : ms);
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_timers.end()) break;
        const qint64 due = next->second.due;
        m_now = m_now.addMSecs(due - m_elapsed);
        m_elapsed = due;
        // The shared pointer keeps the task alive if it cancels itself. The entry is moved on or
        // erased before the call, since the task may change m_timers and make next invalid.
        const std::shared_ptr<Task> task = next->second.task;
        if (next->second.period > 0)
            next->second.due += next->second.period;
        else
            m_timers.erase(next);
        (*task)();
    }
    m_now = m_now.addMSecs(end - m_elapsed);
    m_elapsed = end;
}
