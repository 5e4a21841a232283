#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "ATCmdBuild.h"
#include "ATLineHandlers.h"
#include "DebugPrint.h"
#include "Timing.h"

namespace {
std::atomic<MEDRV_SUBMIT_HOOK> g_hook{nullptr};
}

int medrv_timeout_ms(ATTIMEOUTCLASS c) {
    switch (c) {
        case AT_TMO_DEFAULT:
            return static_cast<int>(TimingMs(TimingId::AtDefault));
        case AT_TMO_RADIO:
            return static_cast<int>(TimingMs(TimingId::AtRadio));
        case AT_TMO_NETWORK:
            return static_cast<int>(TimingMs(TimingId::AtNetwork));
        case AT_TMO_SELECT:
            return static_cast<int>(TimingMs(TimingId::AtOperatorSelect));
        case AT_TMO_SMS_PROMPT:
            return static_cast<int>(TimingMs(TimingId::AtSmsPrompt));
        case AT_TMO_SMS_PDU:
            return static_cast<int>(TimingMs(TimingId::AtSmsPdu));
    }
    return static_cast<int>(TimingMs(TimingId::AtDefault));
}

MEDRV_SUBMIT_HOOK medrv_set_submit_hook(MEDRV_SUBMIT_HOOK hook) {
    return g_hook.exchange(hook);
}

namespace atcmd {

Text& Text::Add(const char* format, ...) {
    if (!m_ok) return *this;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(m_buf + m_len, sizeof m_buf - m_len, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof m_buf - m_len) {
        m_ok = false;
        m_buf[m_len] = '\0';
        return *this;
    }
    m_len += static_cast<std::size_t>(n);
    return *this;
}

int Refused(ATRESULT* out) {
    if (out) out->nResult = AT_RC_ERROR;
    return AT_RC_ERROR;
}

namespace {

// An unreadable row of a list fails the answer only when no row could be read.
int Finish(ATRESULT* out, int rc) {
    const int unreadable = out ? medrv_take_unreadable(out) : 0;
    if (rc == AT_RC_OK && (unreadable == MEDRV_UNREADABLE_ANSWER ||
                           (unreadable == MEDRV_UNREADABLE_ROW && out->rows.empty()))) {
        rc = AT_RC_ERROR;
        out->nResult = rc;
    }
    return rc;
}

}  // namespace

int Run(ATCHANNEL* ch, ATRESULT* out, const Text& text, MEDRV_LINE_HANDLER handler,
        const char* prefix, int timeoutMs, void* record) {
    if (!text.Ok()) {
        DebugPrintA("\r\n[medrv] command not sent: missing argument or too long\r\n");
        return Refused(out);
    }
    if (!ch) return Refused(out);
    if (prefix && prefix[0] == '\0') prefix = nullptr;
    if (out) medrv_clear_unreadable(out);
    int rc;
    if (MEDRV_SUBMIT_HOOK hook = g_hook.load()) {
        const ATSUBMISSION s{text.Get(), prefix, timeoutMs, handler, record, nullptr, 0};
        rc = hook(ch, out, s);
    } else if (record) {
        rc = medrv_submit_record(ch, out, handler, text.Get(), prefix, timeoutMs, record);
    } else {
        rc = medrv_submit(ch, out, handler, text.Get(), prefix, timeoutMs);
    }
    return Finish(out, rc);
}

int RunPrompt(ATCHANNEL* ch, ATRESULT* out, const Text& text, MEDRV_LINE_HANDLER handler,
              const char* pduHex, int promptMs, int finalMs) {
    if (!text.Ok() || !pduHex) {
        DebugPrintA("\r\n[medrv] command not sent: missing argument or too long\r\n");
        return Refused(out);
    }
    if (!ch) return Refused(out);
    if (out) medrv_clear_unreadable(out);
    int rc;
    if (MEDRV_SUBMIT_HOOK hook = g_hook.load()) {
        const ATSUBMISSION s{text.Get(), "> ", promptMs, handler, nullptr, pduHex, finalMs};
        rc = hook(ch, out, s);
    } else {
        rc = medrv_submit_prompt(ch, out, handler, text.Get(), pduHex, promptMs, finalMs);
    }
    return Finish(out, rc);
}

}  // namespace atcmd
