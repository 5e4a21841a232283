/*
 * Keeps a nesting count and calls the listener only when it moves between 0 and 1. A Ticket pairs
 * one enter with one leave across moves.
 */
#include "SmsDialogMode.h"

void SmsDialogMode::enterDlg() {
    if (m_count++ == 0 && m_listener) m_listener(true);
}

void SmsDialogMode::leaveDlg() {
    if (m_count <= 0) {
        m_count = 0;
        return;
    }
    if (--m_count == 0 && m_listener) m_listener(false);
}

SmsDialogMode::Ticket::Ticket(SmsDialogMode* mode) : m_mode(mode) {
    if (m_mode) m_mode->enterDlg();
}

SmsDialogMode::Ticket& SmsDialogMode::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        release();
        m_mode = other.m_mode;
        other.m_mode = nullptr;
    }
    return *this;
}

void SmsDialogMode::Ticket::release() {
    SmsDialogMode* mode = m_mode;
    // Cleared before leaving, so a listener that reaches this ticket again cannot leave twice.
    m_mode = nullptr;
    if (mode) mode->leaveDlg();
}
