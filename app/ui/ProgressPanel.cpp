/*
 * Shows a job's text, bar and Cancel button, and turns Cancel into one cancelled signal per job.
 * Two flags drive the button: whether the owner allows cancelling and whether it was already asked
 * for; it is enabled only when the first holds and the second does not. reset clears the request
 * but keeps the owner's choice, the range and the text.
 */
#include "ProgressPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "AppEnvironment.h"

namespace {

// Falls back when there is no environment, when the text is empty, and when the lookup hands the
// key itself back.
QString Tr(const char* key, const char* fallback) {
    AppEnvironment* env = AppEnvironment::current();
    const QString text = env ? env->tr(key) : QString();
    return text.isEmpty() || text == key ? QString(fallback) : text;
}

}  // namespace

QLXProgress::QLXProgress(QWidget* parent)
    : QWidget(parent),
      m_text(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(Tr("IDS_BTNTITLE_CANCEL", "Cancel"), this)) {
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(true);
    m_bar->setMinimumWidth(240);
    auto* row = new QHBoxLayout;
    row->addWidget(m_bar, 1);
    row->addWidget(m_cancel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);  // it sits in the window's own layout
    column->addWidget(m_text);
    column->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &QLXProgress::requestCancel);
}

void QLXProgress::setText(const QString& text) {
    m_text->setText(text);
}

QString QLXProgress::text() const {
    return m_text->text();
}

void QLXProgress::setRange(int maximum) {
    m_bar->setRange(0, std::max(0, maximum));
}

int QLXProgress::maximum() const {
    return m_bar->maximum();
}

void QLXProgress::setValue(int value) {
    if (m_bar->maximum() == 0) return;  // busy bar: no value to show
    m_bar->setValue(std::clamp(value, 0, m_bar->maximum()));
}

int QLXProgress::value() const {
    // A QProgressBar that was reset holds one less than its minimum, here -1, which callers get as
    // 0.
    return std::max(0, m_bar->value());
}

void QLXProgress::setCancelText(const QString& text) {
    m_cancel->setText(text);
}

void QLXProgress::setCancelEnabled(bool enabled) {
    m_cancelEnabled = enabled;
    m_cancel->setEnabled(enabled && !m_cancelRequested);
}

void QLXProgress::setCancelVisible(bool visible) {
    m_cancel->setVisible(visible);
}

void QLXProgress::reset() {
    m_cancelRequested = false;
    m_bar->reset();
    if (m_bar->maximum() > 0) m_bar->setValue(0);
    m_cancel->setEnabled(m_cancelEnabled);
}

void QLXProgress::requestCancel() {
    if (m_cancelRequested || !m_cancelEnabled) return;
    // Set before the signal, so a slot that calls requestCancel again stops at the check above
    // instead of emitting twice.
    m_cancelRequested = true;
    m_cancel->setEnabled(false);
    emit cancelled();
}
