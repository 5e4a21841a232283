// Time for the controllers: the current time, one-shot and repeating timers on the main thread.
// QtClock runs on QTimer; ManualClock is the test double, whose time moves only when the test
// advances it, so no test sleeps for a pop-up's fade or a pause.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <functional>
#include <map>
#include <memory>

class QTimer;

class Clock {
public:
    using Task = std::function<void()>;
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // Runs task once after ms; answers an id for cancel (never 0).
    virtual int after(int ms, Task task) = 0;
    // Runs task every ms until cancelled.
    virtual int every(int ms, Task task) = 0;
    // Cancelling an id that ran out or was cancelled already does nothing; a task may cancel
    // its own timer.
    virtual void cancel(int id) = 0;
};

class QtClock : public Clock {
public:
    QtClock();
    ~QtClock() override;
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    int after(int ms, Task task) override { return start(ms, std::move(task), true); }
    int every(int ms, Task task) override { return start(ms, std::move(task), false); }
    void cancel(int id) override;

private:
    int start(int ms, Task task, bool once);
    QHash<int, QTimer*> m_timers;
    int m_next = 1;
};

class ManualClock : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    QDateTime now() const override { return m_now; }
    int after(int ms, Task task) override { return add(ms, std::move(task), 0); }
    int every(int ms, Task task) override { return add(ms, std::move(task), ms < 1 ? 1 : ms); }
    void cancel(int id) override { m_timers.erase(id); }

    // Moves the time on by ms, running every timer that falls due, in order of due time (then
    // of creation), each at its own moment.
    void advance(qint64 ms);
    int pending() const { return static_cast<int>(m_timers.size()); }

private:
    struct Timer {
        qint64 due;
        int period;  // 0: once
        std::shared_ptr<Task> task;
    };
    int add(int ms, Task task, int period);
    QDateTime m_now;
    qint64 m_elapsed = 0;
    std::map<int, Timer> m_timers;
    int m_next = 1;
};
