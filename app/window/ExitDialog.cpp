/*
 * Puts a window around ExitDialogCore. The constructor gives the core two callbacks: one
 * translates a key into the prompt label, the other marks the end and closes the dialog. run()
 * starts the core and then enters the modal loop, and m_ended decides whether the window may
 * close.
 */
#include "ExitDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "AppEnvironment.h"

ExitDialog::ExitDialog(AppEnvironment& env, CComAgent& agent, ExitDialup dialup,
                       CComAgent::PCALLBACK endVoiceSession, QWidget* parent)
    : QDialog(parent), m_env(env) {
    setObjectName("ExitDialog");
    setWindowTitle(env.tr("IDS_PROMPT_CAPTION_TOOL"));
    // Customised hints with only the title leave out the close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName("promptMsg");
    m_prompt->setMinimumWidth(320);
    m_prompt->setWordWrap(true);
    auto* busy = new QProgressBar(this);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    layout->addWidget(m_prompt);
    layout->addWidget(busy);
    m_core = std::make_unique<ExitDialogCore>(
        agent, std::move(dialup), endVoiceSession,
        [this](const char* key) { m_prompt->setText(m_env.tr(key)); },
        [this] {
            // Set before done(), so that run() skips exec() when the end came during start().
            m_ended = true;
            done(0);
        });
}

ExitDialog::~ExitDialog() = default;

void ExitDialog::start(bool disconnectFirst) {
    if (m_started) return;
    m_started = true;
    m_core->Start(disconnectFirst);
}

void ExitDialog::run(bool disconnectFirst) {
    start(disconnectFirst);
    // The end may have come already (a refused power-off ends through the core's queue, so
    // never before this point, but be safe).
    if (!m_ended) exec();
}

QString ExitDialog::prompt() const {
    return m_prompt->text();
}

void ExitDialog::closeEvent(QCloseEvent* event) {
    if (!m_ended) event->ignore();
}
