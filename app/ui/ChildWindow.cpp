#include "ChildWindow.h"

#include <QCloseEvent>

#include "AppEnvironment.h"
#include "ModalRuns.h"

// The dialog of a child window: outside a modal run, Escape and the close button go through
// the owner's performClose, so the view hears of every close the same way.
class QLXChildDialog : public QDialog {
public:
    QLXChildDialog(QLXChildWindow* owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}
    void detach() { m_owner = nullptr; }

protected:
    void reject() override {
        if (!m_owner || m_owner->m_inModal) {
            QDialog::reject();
            return;
        }
        m_owner->performClose();
    }
    void closeEvent(QCloseEvent* event) override {
        if (!m_owner || m_owner->m_inModal) {
            QDialog::closeEvent(event);
            return;
        }
        event->ignore();
        m_owner->performClose();
    }

private:
    QLXChildWindow* m_owner;
};

QLXChildWindow::QLXChildWindow(AppEnvironment& env, QWidget* owner) : m_env(env), m_owner(owner) {
    Create();
}

QLXChildWindow::~QLXChildWindow() {
    // No message or signal may reach the derived class's members from here on.
    DetachTarget();
    m_lifetime.reset();
    if (m_dialog) {
        static_cast<QLXChildDialog*>(m_dialog.data())->detach();
        delete m_dialog.data();
    }
}

QDialog* QLXChildWindow::window() {
    if (!m_dialog) {
        auto* dialog = new QLXChildDialog(this, m_owner);
        dialog->setModal(false);
        m_dialog = dialog;
        loadWindow(dialog);
    }
    return m_dialog;
}

void QLXChildWindow::showWindow() {
    if (m_released) return;
    QDialog* w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void QLXChildWindow::orderOut() {
    if (m_dialog) m_dialog->hide();
}

bool QLXChildWindow::performClose() {
    if (m_released || !windowShouldClose()) return false;
    if (m_inModal && m_dialog) {
        m_dialog->done(QDialog::Rejected);
    } else if (m_dialog) {
        m_dialog->hide();
    }
    windowWillClose();
    return true;
}

int QLXChildWindow::runModal() {
    if (m_released || !m_env.modal) return kModalAborted;
    QDialog* w = window();
    m_inModal = true;
    const int answer = m_env.modal->runModalForWindow(w);
    m_inModal = false;
    // Released while running: the delete waited for the run to end, as the caller's frame is
    // still on the stack inside it.
    if (m_deleteAfterRun) deleteLater();
    return answer;
}

void QLXChildWindow::deleteLater() {
    // A deferred delete, not a queued call: Qt runs it only once the event loop that was
    // running at the release has control again, never inside a message box the releasing
    // handler opens afterwards.
    auto* reaper = new QObject;
    QObject::connect(reaper, &QObject::destroyed, [this] { delete this; });
    reaper->deleteLater();
}

void QLXChildWindow::stopModal(int response) {
    if (!m_inModal || !m_dialog) return;
    m_dialog->done(response == kModalStopped ? QDialog::Accepted : QDialog::Rejected);
}

void QLXChildWindow::release() {
    if (m_released) return;
    m_released = true;
    // Answers that arrive from now on are dropped by the bridge, which frees what they carry.
    DetachTarget();
    if (m_inModal) {
        if (m_dialog) m_dialog->done(QDialog::Rejected);
        m_deleteAfterRun = true;
        return;
    }
    if (m_dialog) m_dialog->hide();
    deleteLater();
}
