/*
 * Runs delayed eject tries for block devices on one worker thread. Schedule adds a job with a due
 * time; the worker sleeps until a job is due, takes it off the list, ejects without holding the
 * lock, and then queues it again or reports its end to the listener. m_lock guards the job list,
 * the running name, the stop flag and the listener, and m_wake tells the worker to look at them
 * again.
 */
#include "VolumeEjector.h"

#include <algorithm>

#include "DebugPrint.h"

EjectQueue::EjectQueue(std::unique_ptr<VolumeEjector> ejector, std::chrono::milliseconds delay,
                       int maxTries)
    : m_ejector(std::move(ejector)), m_delay(delay), m_maxTries(std::max(1, maxTries)) {
    m_thread = std::thread([this] { Run(); });
}

EjectQueue::~EjectQueue() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Set under the lock, so the change cannot fall between the worker's check of the flag and
        // its wait, where the wake-up would be lost.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // The ejector belongs to the queue's thread's use; it is destroyed after the thread ends.
    m_ejector.reset();
}

void EjectQueue::Schedule(const std::string& devnode) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The medium being tried has left m_jobs, so the search below would not find it.
        if (devnode == m_running) return;
        if (std::any_of(m_jobs.begin(), m_jobs.end(),
                        [&](const Job& j) { return j.devnode == devnode; }))
            return;
        m_jobs.push_back({devnode, std::chrono::steady_clock::now() + m_delay, 0});
    }
    m_wake.notify_all();
}

void EjectQueue::Cancel(const std::string& devnode) {
    std::lock_guard<std::mutex> g(m_lock);
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                [&](const Job& j) { return j.devnode == devnode; }),
                 m_jobs.end());
    // The changed name is how Run learns, once the eject returns, that the result is to be
    // dropped, with no further try and no report.
    if (m_running == devnode) m_running = std::string(1, '\0');  // not to be queued again
}

void EjectQueue::SetListener(Listener listener) {
    std::lock_guard<std::mutex> g(m_lock);
    m_listener = std::move(listener);
}

void EjectQueue::Run() {
    std::unique_lock<std::mutex> lk(m_lock);
    for (;;) {
        if (m_stop) return;
        if (m_jobs.empty()) {
            m_wake.wait(lk);
            continue;
        }
        auto next = std::min_element(m_jobs.begin(), m_jobs.end(),
                                     [](const Job& a, const Job& b) { return a.due < b.due; });
        if (std::chrono::steady_clock::now() < next->due) {
            m_wake.wait_until(lk, next->due);
            continue;
        }
        // Copied and erased before the lock is released, since Schedule and Cancel may change the
        // vector during the eject.
        Job job = *next;
        m_jobs.erase(next);
        m_running = job.devnode;
        ++job.tries;
        lk.unlock();
        const EjectResult r = m_ejector->Eject(job.devnode);
        lk.lock();
        const bool cancelled = m_running != job.devnode;
        m_running.clear();
        if (cancelled) continue;
        Outcome outcome = Outcome::GaveUp;
        switch (r) {
            case EjectResult::Ejected:
                outcome = Outcome::Ejected;
                break;
            case EjectResult::NoService:
                outcome = Outcome::NoService;
                break;
            case EjectResult::NotMounted:
            case EjectResult::Failed:
                if (job.tries < m_maxTries) {
                    // Counted from the end of the failed try: with a delay of 5 s and a try that
                    // took 2 s, the tries start 7 s apart. With m_maxTries at 3, tries 1 and 2
                    // come here and the third gives up.
                    job.due = std::chrono::steady_clock::now() + m_delay;
                    m_jobs.push_back(job);
                    continue;
                }
                DebugPrintA("[devMgr]: %s was not ejected after %d tries; it is left as it is\n",
                            job.devnode.c_str(), job.tries);
                outcome = Outcome::GaveUp;
                break;
        }
        if (outcome == Outcome::Ejected)
            DebugPrintA("[devMgr]: ejected the modem's CD-ROM %s\n", job.devnode.c_str());
        if (m_listener) {
            // Copied under the lock and called without it, so the listener may itself call
            // Schedule, Cancel or SetListener without a deadlock.
            Listener listener = m_listener;
            lk.unlock();
            listener(job.devnode, outcome, job.tries);
            lk.lock();
        }
    }
}
