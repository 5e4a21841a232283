// The message bridge of the application: the Qt main thread carries every message and timer.
//
// Tasks wait in a queue of our own and each is run by one queued invocation on the bridge
// object, so they keep their order and keep flowing inside nested event loops (modal dialogs,
// menus). Timers are QTimers owned by the bridge on the main thread.
#pragma once

#include <QObject>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Bridge.h"

class QTimer;

class CQtBridge : public QObject, public CMessageBridge {
    Q_OBJECT
public:
    // Constructed on the thread of the QApplication, after it. Puts number formatting of the
    // process back to the "C" locale (the application object sets the user's), so that the core
    // formats numbers alike everywhere. With install, becomes the bridge until destroyed.
    explicit CQtBridge(bool install = true, QObject* parent = nullptr);
    ~CQtBridge() override;

    bool IsMainThread() const override;
    void PostTask(std::unique_ptr<CBridgeTask> task) override;
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) override;

protected:
    void StartPlatformTimer(UINT_PTR timer, UINT ms) override;
    void StopPlatformTimer(UINT_PTR timer) override;

private:
    // Invoked by name, so that nothing our code wrote travels inside Qt's own event: the task
    // crosses threads only through m_tasks and its lock.
    Q_INVOKABLE void RunOne();

    const std::thread::id m_main;
    std::mutex m_lock;  // guards m_tasks
    std::deque<std::unique_ptr<CBridgeTask>> m_tasks;
    std::map<UINT_PTR, QTimer*> m_qtimers;  // main thread only
};
