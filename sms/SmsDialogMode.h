// Dialog mode of the SMS view: the count of its child windows that are open (editor, reader,
// sending, download, storage job). While it is above zero the view's commands stay disabled and
// the call-history view is told that the SMS view is busy.
//
// Each window enters once when it opens and leaves once when it goes away, however it ends; a
// Ticket held by the window makes that so. Leaving more often than entering never drives the
// count below zero.
#pragma once

#include <functional>

class SmsDialogMode {
public:
    // Told on the change from idle to busy (true) and back (false), not on every window.
    using Listener = std::function<void(bool busy)>;

    void enterDlg();
    void leaveDlg();
    int count() const { return m_count; }
    bool busy() const { return m_count > 0; }
    void setListener(Listener listener) { m_listener = std::move(listener); }

    // Enters on construction (with a mode), leaves once on release() or destruction.
    class Ticket {
    public:
        Ticket() = default;
        explicit Ticket(SmsDialogMode* mode);
        ~Ticket() { release(); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket(Ticket&& other) noexcept : m_mode(other.m_mode) { other.m_mode = nullptr; }
        Ticket& operator=(Ticket&& other) noexcept;
        void release();
        bool held() const { return m_mode != nullptr; }

    private:
        SmsDialogMode* m_mode = nullptr;
    };

private:
    int m_count = 0;
    Listener m_listener;
};
