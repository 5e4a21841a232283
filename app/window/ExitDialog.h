// The Exit dialog: a modal window that says what the end is waiting for (the data connection
// going down, the modem switching off) while ExitDialogCore runs the sequence. It cannot be
// cancelled; the sequence's own bounds make sure it always ends.
#pragma once

#include <QDialog>
#include <memory>

#include "ExitDialogCore.h"

struct AppEnvironment;
class QLabel;

class ExitDialog : public QDialog {
    Q_OBJECT
public:
    ExitDialog(AppEnvironment& env, CComAgent& agent, ExitDialup dialup,
               CComAgent::PCALLBACK endVoiceSession, QWidget* parent = nullptr);
    ~ExitDialog() override;

    // Starts the sequence and runs the dialog modally until the sequence has ended.
    void run(bool disconnectFirst);
    // Starts the sequence without a modal run (tests pump the loop themselves).
    void start(bool disconnectFirst);

    bool ended() const { return m_ended; }
    QString prompt() const;
    ExitSequence::Phase phase() const { return m_core->GetPhase(); }

    void reject() override {}  // Escape does not cancel the end

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppEnvironment& m_env;
    QLabel* m_prompt;
    std::unique_ptr<ExitDialogCore> m_core;
    bool m_started = false;
    bool m_ended = false;
};
