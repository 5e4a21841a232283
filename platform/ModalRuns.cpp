/*
 * Runs dialogs and file panels either for real, through Qt, or from a queue of prepared answers.
 * The scripted classes take the front of their queue on each run; a run the queue does not allow
 * is recorded, passed to onUnexpected if that is set, and answered as cancelled, so the calling
 * code carries on.
 */
#include "ModalRuns.h"

#include <QDialog>
#include <QFileDialog>

int QtModalRunner::runModalForWindow(QDialog* window) {
    if (!window) return kModalAborted;
    // exec answers whatever code the dialog ended with; any code but Accepted counts as cancelled.
    return window->exec() == QDialog::Accepted ? kModalStopped : kModalAborted;
}

void ScriptedModalRunner::expect(std::function<void(QDialog*)> act, int answer) {
    m_script.emplace_back(std::move(act), answer);
}

int ScriptedModalRunner::runModalForWindow(QDialog* window) {
    if (m_script.empty()) {
        const QString what = QString("unexpected modal run of \"%1\"")
                                 .arg(window ? window->windowTitle() : QString("(no window)"));
        m_unexpected << what;
        if (onUnexpected) onUnexpected(what);
        return kModalAborted;
    }
    // The step leaves the queue before act runs, so an act that opens another modal run gets the
    // next step, not this one again.
    auto [act, answer] = std::move(m_script.front());
    m_script.pop_front();
    if (act) act(window);
    return answer;
}

QString QtFilePanels::openFile(const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(nullptr, title, folder, filter);
}

QString QtFilePanels::saveFile(const QString& title, const QString& folder, const QString& name,
                               const QString& filter) {
    return QFileDialog::getSaveFileName(nullptr, title, folder.isEmpty() ? name : folder + '/' + name,
                                        filter);
}

QString ScriptedFilePanels::next(bool open, const QString& title) {
    // A panel of the wrong kind leaves the front answer queued, so remaining() still counts it.
    if (m_script.empty() || m_script.front().first != open) {
        const QString what =
            QString("unexpected %1 panel \"%2\"").arg(open ? "open" : "save", title);
        m_unexpected << what;
        if (onUnexpected) onUnexpected(what);
        return {};
    }
    const QString path = m_script.front().second;
    m_script.pop_front();
    return path;
}

QString ScriptedFilePanels::openFile(const QString& title, const QString&, const QString&) {
    return next(true, title);
}

QString ScriptedFilePanels::saveFile(const QString& title, const QString&, const QString&,
                                     const QString&) {
    return next(false, title);
}
