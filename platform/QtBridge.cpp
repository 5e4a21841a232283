#include "QtBridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <clocale>

CQtBridge::CQtBridge(bool install, QObject* parent)
    : QObject(parent), m_main(std::this_thread::get_id()) {
    std::setlocale(LC_NUMERIC, "C");
    if (install) SetMessageBridge(this);
}

CQtBridge::~CQtBridge() {
    ShutdownBridge();
    std::deque<std::unique_ptr<CBridgeTask>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(m_tasks);
    }
    dropped.clear();  // releases references and wakes senders; queued invocations go with us
}

bool CQtBridge::IsMainThread() const {
    return std::this_thread::get_id() == m_main;
}

void CQtBridge::PostTask(std::unique_ptr<CBridgeTask> task) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    // One invocation per task: a nested event loop started by a task runs the following ones.
    QMetaObject::invokeMethod(this, "RunOne", Qt::QueuedConnection);
}

void CQtBridge::RunOne() {
    std::unique_ptr<CBridgeTask> task;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_tasks.empty()) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task->Run();
}

bool CQtBridge::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    // As the standalone loop: a year or more has no end (and would overflow the clock).
    const bool unbounded = bound >= std::chrono::hours(24 * 365);
    const auto end = unbounded ? Clock::time_point::max() : Clock::now() + bound;
    QTimer wake;  // its event ends the wait for events at the bound
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (done && done()) return true;
        if (unbounded) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return false;
        wake.start(static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void CQtBridge::StartPlatformTimer(UINT_PTR timer, UINT ms) {
    auto* t = new QTimer(this);
    t->setTimerType(Qt::PreciseTimer);
    t->setInterval(static_cast<int>(std::min<UINT>(ms, 1u << 30)));
    QObject::connect(t, &QTimer::timeout, this, [this, timer] { TimerFired(timer); });
    m_qtimers[timer] = t;
    t->start();
}

void CQtBridge::StopPlatformTimer(UINT_PTR timer) {
    auto it = m_qtimers.find(timer);
    if (it == m_qtimers.end()) return;
    it->second->stop();
    it->second->deleteLater();  // it may be the sender of the tick being handled
    m_qtimers.erase(it);
}

#if defined(__SANITIZE_THREAD__)
// Qt is not built for the thread checker: its own locks and the events it allocates on one
// thread and frees on another are invisible to it. Tasks cross threads only through m_tasks and
// its std::mutex, which the checker sees; what happens inside Qt's libraries is left out.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
#endif
