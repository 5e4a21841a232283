// The AT channel's command side: submit, completion, final results, time-out, cancel and the
// multi-line exchanges (SMS prompt, +CMGR and +CMGL PDU lines).
#include "medrv.h"

#include <cstring>

#include "ATCommands.h"
#include "CommModule.h"
#include "DebugPrint.h"

const char* const g_atFinalText[] = {"OK", "ERROR", "+CME ERROR:", "+CMS ERROR:", "CONNECT"};
const int g_atFinalCode[] = {AT_RC_OK, AT_RC_ERROR, AT_RC_ERRNUM, AT_RC_ERRNUM, AT_RC_OK};
// Final results of a dial or answer only; elsewhere they are unsolicited.
static const char* const g_atCallFinalText[] = {"NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"};

// "ATD..." or a bare "ATA": the commands whose failures come as call results.
static bool IsDialCommand(const char* command) {
    if (!command || (command[0] != 'A' && command[0] != 'a') ||
        (command[1] != 'T' && command[1] != 't'))
        return false;
    char c = command[2];
    if (c == 'D' || c == 'd') return true;
    return (c == 'A' || c == 'a') && (command[3] == '\r' || command[3] == 0);
}

typedef std::lock_guard<std::recursive_mutex> ChannelLock;

static void FreeCmglList(ATCHANNEL* ch) {
    if (!ch->pCmglList) return;
    ATCMGLENTRY* e = ch->pCmglList->pFirst;
    while (e) {
        ATCMGLENTRY* next = e->pNext;
        medrv_mem_free(e);
        e = next;
    }
    medrv_mem_free(ch->pCmglList);
    ch->pCmglList = nullptr;
}

// ---------------------------------------------------------------- life cycle

ATCHANNEL* medrv_create(CommModule* port) {
    ATCHANNEL* ch = new ATCHANNEL;
    memset(ch->ring, 0, sizeof ch->ring);
    memset(ch->szLine, 0, sizeof ch->szLine);
    memset(ch->szOut, 0, sizeof ch->szOut);
    memset(ch->szPrefix, 0, sizeof ch->szPrefix);
    memset(ch->szEcho, 0, sizeof ch->szEcho);
    ch->nCmdState = AT_STATE_IDLE;
    ch->port = port;
    ch->pfnWritten = medrv_on_written;
    ch->pfnDispatchUrc = medrv_dispatch_urc;
    for (auto& slot : ch->urcSlots) slot.store(nullptr);
    medrv_timer_init(&ch->timer, medrv_on_timeout, ch);
    return ch;
}

bool medrv_free(ATCHANNEL* ch) {
    if (!ch) return false;
    {
        ChannelLock lk(ch->lock);
        if (ch->nCmdState != AT_STATE_IDLE || ch->pfnLine) return false;
    }
    medrv_timer_exit(&ch->timer);
    FreeCmglList(ch);
    delete ch;
    return true;
}

void medrv_set_resync(ATCHANNEL* ch, bool on) {
    if (!ch) return;
    ChannelLock lk(ch->lock);
    ch->bResyncOn = on;
}

void medrv_force_next(ATCHANNEL* ch) {
    if (!ch) return;
    ChannelLock lk(ch->lock);
    ch->bForceNext = true;
}

void medrv_set_urc_callback(ATCHANNEL* ch, MEDRV_URC_CALLBACK cb) {
    if (!ch) return;
    for (auto& slot : ch->urcSlots) slot.store(cb);
}

// ---------------------------------------------------------------- submit

bool medrv_begin(ATCHANNEL* ch, ATRESULT* out, MEDRV_LINE_HANDLER handler, const char* command,
                 const char* prefix, int timeoutMs, void* record) {
    if (!ch) return false;
    ChannelLock lk(ch->lock);
    if (ch->nCmdState != AT_STATE_IDLE || ch->pfnLine) return false;
    int last = ch->nReason.load();
    if (last == AT_TIMEOUT || last == AT_CANCEL) {
        // The modem may still be sending the old answer: start the next line clean, and never
        // take what follows as the PDU of an old two-line header.
        ch->bRestart.store(true);
    }
    ch->pfnDone = medrv_signal_done;
    ch->pfnLine = handler;
    ch->nCmdState = 0;
    ch->pResult = out;
    ch->pRecord = record;
    ch->pszPhase1Prefix = nullptr;
    ch->bDialCmd = IsDialCommand(command);
    ch->bPromptCmd = false;
    ch->bProbe = false;
    FreeCmglList(ch);
    medrv_strlcpy(ch->szPrefix, prefix ? prefix : "", sizeof ch->szPrefix);
    int n = medrv_strlcpy(ch->szEcho, command ? command : "", sizeof ch->szEcho);
    if (n > (int)sizeof ch->szEcho - 1) n = sizeof ch->szEcho - 1;
    while (n > 0 && (ch->szEcho[n - 1] == '\r' || ch->szEcho[n - 1] == '\n')) ch->szEcho[--n] = 0;
    ch->bPrompt.store(false);
    ch->bRawLine.store(false);
    ch->bWriteDone = false;
    ch->nCode = 0;
    {
        std::lock_guard<std::mutex> dl(ch->doneLock);
        ch->bDone = false;
    }
    ch->nReason.store(AT_RESPONSE);
    ++ch->nCmdSeq;
    medrv_timer_start(&ch->timer, timeoutMs, ch->nCmdSeq);
    return true;
}

int medrv_wait_done(ATCHANNEL* ch) {
    std::unique_lock<std::mutex> dl(ch->doneLock);
    ch->doneCond.wait(dl, [ch] { return ch->bDone; });
    ch->bDone = false;
    return ch->nDoneCode;
}

static int SubmitAndWait(ATCHANNEL* ch, const char* command) {
    int code = AT_RC_ERROR;
    bool ok = medrv_write_wait(ch->port, command, ch, &code);
    return ok ? code : AT_RC_ERROR;
}

const char* const g_atProbe = "AT+CMEE?\r";
static const char kEscProbe[] =
    "\x1b"
    "AT+CMEE?\r";

static bool IsProbeAnswer(const char* line) {
    return strncmp(line, "+CMEE", 5) == 0 && (line[5] == ':' || line[5] == ' ' || line[5] == 0);
}

static int medrv_on_probe_line(ATCHANNEL* ch);

constexpr int kMaxFailedProbes = 2;

// Runs the probe when an ended command's answer may still come. Answers 0 when the channel is
// in step (or needs no probe), else the code the command is to end with.
static int Resynchronise(ATCHANNEL* ch, ATRESULT* out) {
    bool esc = false;
    {
        ChannelLock lk(ch->lock);
        esc = ch->bEscPending;
        if (!esc && (!ch->bResyncOn || !ch->bStale.load())) {
            ch->bForceNext = false;
            return AT_RC_OK;
        }
    }
    const char* text = esc ? kEscProbe : g_atProbe;
    ATRESULT probe;
    if (!medrv_begin(ch, &probe, medrv_on_probe_line, text, "+CMEE",
                     medrv_timeout_ms(AT_TMO_DEFAULT), nullptr))
        return AT_RC_ERROR;
    {
        ChannelLock lk(ch->lock);
        ch->bProbe = true;
        ch->bEscPending = false;
    }
    int rc = SubmitAndWait(ch, text);
    ChannelLock lk(ch->lock);
    const bool force = ch->bForceNext;
    ch->bForceNext = false;
    if (rc == AT_RC_OK) {
        ch->nFailedProbes = 0;
        return rc;
    }
    if (force && rc != AT_RC_CANCELLED) {
        DebugPrintA("\r\n[medrv] channel not in step, command sent all the same\r\n");
        return AT_RC_OK;
    }
    // A modem that answers the probe with ERROR, or not at all, would hold every command back
    // for ever: after two probes in a row without their line the channel is taken as in step.
    if (rc == AT_RC_TIMEOUT && ++ch->nFailedProbes >= kMaxFailedProbes) {
        DebugPrintA("\r\n[medrv] probe not answered; the channel is taken as in step\r\n");
        ch->nFailedProbes = 0;
        ch->nLostProbes.store(0);
        ch->bStale.store(false);
        return AT_RC_OK;
    }
    DebugPrintA("\r\n[medrv] channel not in step, command not sent\r\n");
    if (out) out->nResult = rc;
    return rc;
}

int medrv_submit_record(ATCHANNEL* ch, ATRESULT* out, MEDRV_LINE_HANDLER handler,
                        const char* command, const char* prefix, int timeoutMs, void* record) {
    if (!ch || !command) return AT_RC_ERROR;
    if (int rc = Resynchronise(ch, out)) return rc;
    if (!medrv_begin(ch, out, handler, command, prefix, timeoutMs, record)) return AT_RC_ERROR;
    return SubmitAndWait(ch, command);
}

int medrv_submit(ATCHANNEL* ch, ATRESULT* out, MEDRV_LINE_HANDLER handler, const char* command,
                 const char* prefix, int timeoutMs) {
    return medrv_submit_record(ch, out, handler, command, prefix, timeoutMs, nullptr);
}

int medrv_submit_prompt(ATCHANNEL* ch, ATRESULT* out, MEDRV_LINE_HANDLER handler,
                        const char* command, const char* pduHex, int promptMs, int finalMs) {
    if (!ch || !command || !pduHex) return AT_RC_ERROR;
    int len = medrv_strlen(pduHex);
    if (len + 2 > MEDRV_OUT_SIZE) return AT_RC_ERROR;
    if (int rc = Resynchronise(ch, out)) return rc;
    if (!medrv_begin(ch, out, handler, command, "> ", promptMs, nullptr)) return AT_RC_ERROR;
    {
        ChannelLock lk(ch->lock);
        memcpy(ch->szOut, pduHex, (size_t)len);
        ch->szOut[len] = 26;  // Ctrl-Z ends the PDU
        ch->szOut[len + 1] = 0;
        ch->nPhase1Timeout = finalMs;
        ch->bPrompt.store(true);
        ch->bPromptCmd = true;
    }
    return SubmitAndWait(ch, command);
}

bool medrv_write_wait(CommModule* port, const char* text, ATCHANNEL* ch, int* code) {
    int len = medrv_strlen(text);
    bool ok = port && port->Write(text, (unsigned)len, 0);
    ch->pfnWritten(ok ? 1 : 0, len, ch);
    int c = medrv_wait_done(ch);
    if (code) *code = c;
    return ok;
}

bool medrv_write_nowait(CommModule* port, const char* text, ATCHANNEL* ch) {
    int len = medrv_strlen(text);
    bool ok = port && port->Write(text, (unsigned)len, 0);
    ch->pfnWritten(ok ? 1 : 0, len, ch);
    return ok;
}

// ---------------------------------------------------------------- completion

void medrv_signal_done(ATCHANNEL* ch) {
    {
        std::lock_guard<std::mutex> dl(ch->doneLock);
        ch->bDone = true;
        ch->nDoneCode = ch->nCode;
    }
    ch->doneCond.notify_all();
}

// Completion is signalled once: when the command has ended and its write has been reported,
// whichever comes last. Caller holds the channel mutex.
static void CompleteIfDone(ATCHANNEL* ch) {
    if (ch->nCmdState != AT_STATE_IDLE || !ch->bWriteDone || !ch->pfnLine) return;
    ch->pfnLine = nullptr;
    FreeCmglList(ch);
    if (ch->pfnDone) ch->pfnDone(ch);
}

// Ends the running command with its one result code. Caller holds the channel mutex.
static void EndCommand(ATCHANNEL* ch, int code) {
    const int reason = ch->nReason.load();
    if (ch->bResyncOn && (reason == AT_TIMEOUT || reason == AT_CANCEL)) {
        // The modem may answer yet: the next command is sent after a probe.
        ch->bStale.store(true);
        if (ch->bProbe) ch->nLostProbes.fetch_add(1);
    }
    // The prompt may have come (or come yet) without the PDU and its Ctrl-Z reaching the modem.
    if (ch->bPromptCmd && reason != AT_RESPONSE) ch->bEscPending = true;
    ch->nCode = code;
    if (ch->pResult) ch->pResult->nResult = code;
    if (ch->pCmglList) ch->pCmglList->nResult = code;
    ch->nCmdState = AT_STATE_IDLE;
    ch->bPrompt.store(false);
    ch->bRawLine.store(false);
    ch->pszPhase1Prefix = nullptr;
    medrv_timer_kill(&ch->timer, ch->nReason.load());
}

// A data line goes to the parser, a final result ends the command; answers what
// medrv_check_final made of the line.
static int FeedLine(ATCHANNEL* ch, MEDRV_PARSER parser) {
    int code = 0;
    const int kind = medrv_check_final(ch, &code);
    if (kind == 0) {
        if (parser) parser(ch, ch->pRecord);
    } else if (kind == 1) {
        EndCommand(ch, code);
    }
    return kind;
}

void medrv_on_written(int ok, int length, ATCHANNEL* ch) {
    ChannelLock lk(ch->lock);
    ch->bWriteDone = true;
    if (!ok) {
        if (ch->nCmdState != AT_STATE_IDLE) ch->nReason.store(AT_WRITEFAIL);
        if (ch->pfnLine) ch->pfnLine(ch);
    } else if (ch->nCmdState == AT_STATE_IDLE && ch->pfnLine) {
        ch->pfnLine(ch);
    }
}

int medrv_error_number(int code, ATCHANNEL* ch) {
    if (code != AT_RC_ERRNUM) return code;
    const char* line = ch->szLine;
    int colon = medrv_find_nth_char(line, ':', 1);
    if (colon < 0) return AT_RC_ERROR;
    const char* p = line + colon + 1;
    while (*p == ' ') ++p;
    // A text error or 0 is still an error: never let it read as success.
    if (*p < '0' || *p > '9') return AT_RC_ERROR;
    int n = medrv_field_int(line, colon, -1);
    return n > 0 ? n : AT_RC_ERROR;
}

bool medrv_ends_dial(ATCHANNEL* ch) {
    if (!ch->bDialCmd || !ch->pfnLine || ch->nCmdState == AT_STATE_IDLE ||
        ch->nReason.load() != AT_RESPONSE)
        return false;
    for (const char* t : g_atCallFinalText)
        if (strcmp(ch->szLine, t) == 0) return true;
    return false;
}

int medrv_check_final(ATCHANNEL* ch, int* code) {
    if (ch->nCmdState == AT_STATE_IDLE) return 2;
    int c;
    switch (ch->nReason.load()) {
        case AT_RESPONSE: {
            const char* line = ch->szLine;
            if (medrv_ends_dial(ch)) {
                *code = AT_RC_ERROR;
                if (ch->pResult) ch->pResult->nResult = AT_RC_ERROR;
                return 1;
            }
            for (size_t i = 0; i < sizeof g_atFinalCode / sizeof g_atFinalCode[0]; ++i) {
                const char* t = g_atFinalText[i];
                if (medrv_strncmp(line, t, medrv_strlen(t)) == 0) {
                    c = medrv_error_number(g_atFinalCode[i], ch);
                    *code = c;
                    if (ch->pResult) ch->pResult->nResult = c;
                    return 1;
                }
            }
            // An echoing modem repeats the command line first.
            if (ch->szEcho[0] && strcmp(line, ch->szEcho) == 0) return 2;
            int plen = medrv_strlen(ch->szPrefix);
            if (plen == 0) return 0;
            return medrv_strncmp(line, ch->szPrefix, plen) == 0 ? 0 : 2;
        }
        case AT_TIMEOUT:
            DebugPrintA("\r\n[error] time out\r\n");
            c = AT_RC_TIMEOUT;
            break;
        case AT_WRITEFAIL:
            DebugPrintA("\r\n[error] failed to write\r\n");
            c = AT_RC_ERROR;
            break;
        case AT_CANCEL:
            DebugPrintA("\r\n[error] cancel operation\r\n");
            c = AT_RC_CANCELLED;
            break;
        default:
            return 2;
    }
    *code = c;
    if (ch->pResult) ch->pResult->nResult = c;
    return 1;
}

int medrv_on_line(ATCHANNEL* ch, MEDRV_PARSER parser) {
    ChannelLock lk(ch->lock);
    if (ch->nCmdState != AT_STATE_IDLE) {
        FeedLine(ch, parser);
    }
    CompleteIfDone(ch);
    return 0;
}

// A line of a bare text answer: not the echo, not an information or unsolicited line of some
// name ("+..."), not a result code of the ones the final table leaves out.
static bool IsBareAnswerLine(ATCHANNEL* ch) {
    static const char* const kCodes[] = {"RING", "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"};
    const char* line = ch->szLine;
    if (line[0] == '+' || line[0] == '\0') return false;
    if (ch->szEcho[0] && strcmp(line, ch->szEcho) == 0) return false;
    if ((line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't') &&
        (line[2] == '+' || line[2] == '\0'))
        return false;  // an echo of some other command line
    for (const char* code : kCodes)
        if (strcmp(line, code) == 0) return false;
    return true;
}

int medrv_on_text_line(ATCHANNEL* ch, MEDRV_PARSER parser) {
    ChannelLock lk(ch->lock);
    if (ch->nCmdState != AT_STATE_IDLE) {
        if (FeedLine(ch, parser) == 2 && parser && ch->nReason.load() == AT_RESPONSE &&
            IsBareAnswerLine(ch))
            parser(ch, ch->pRecord);
    }
    CompleteIfDone(ch);
    return 0;
}

// The probe: every final result before its information line is a late answer; information lines
// of probes that ended earlier stand for their answers, which are passed over the same way.
static int medrv_on_probe_line(ATCHANNEL* ch) {
    ChannelLock lk(ch->lock);
    if (ch->nCmdState != AT_STATE_IDLE) {
        int code = 0;
        if (ch->nReason.load() != AT_RESPONSE) {
            if (medrv_check_final(ch, &code) == 1) EndCommand(ch, code);
        } else if (ch->nCmdState == 0) {
            if (IsProbeAnswer(ch->szLine)) {
                if (ch->nLostProbes.load() > 0)
                    ch->nLostProbes.fetch_sub(1);
                else
                    ch->nCmdState = 1;
            } else if (medrv_check_final(ch, &code) == 1) {
                DebugPrintA("\r\n[medrv] late answer dropped: %.40s\r\n", ch->szLine);
            }
        } else if (medrv_check_final(ch, &code) == 1) {
            ch->bStale.store(false);
            EndCommand(ch, code);
        }
    }
    CompleteIfDone(ch);
    return 0;
}

// While no command runs after a time-out or cancel, a late answer that completes here needs no
// probe: a final result once every lost probe's line has been seen. Reader thread only.
void medrv_drain_line(ATCHANNEL* ch, const char* line) {
    if (!line || !line[0]) return;
    if (IsProbeAnswer(line)) {
        if (ch->nLostProbes.load() > 0) ch->nLostProbes.fetch_sub(1);
        return;
    }
    if (ch->nLostProbes.load() > 0) return;
    for (const char* t : g_atFinalText) {
        if (strncmp(line, t, strlen(t)) == 0) {
            ch->bStale.store(false);
            return;
        }
    }
}

static bool IsPromptLine(ATCHANNEL* ch) {
    return ch->nLineLen == 1 && ch->szLine[0] == '>';
}

int medrv_on_prompt_line(ATCHANNEL* ch, MEDRV_PARSER parser, const char* phase1Prefix) {
    ChannelLock lk(ch->lock);
    int code = 0;
    if (ch->nCmdState == 0) {
        if (ch->nReason.load() == AT_RESPONSE && IsPromptLine(ch)) {
            // The prompt: send the PDU and wait for the final result.
            medrv_timer_kill(&ch->timer, AT_RESPONSE);
            ch->nCmdState = 1;
            medrv_strlcpy(ch->szPrefix, phase1Prefix ? phase1Prefix : "", sizeof ch->szPrefix);
            medrv_timer_start(&ch->timer, ch->nPhase1Timeout, ch->nCmdSeq);
            medrv_write_nowait(ch->port, ch->szOut, ch);
        } else if (medrv_check_final(ch, &code) == 1) {
            // A final result instead of the prompt ends the command with its code.
            EndCommand(ch, code);
        }
    } else if (ch->nCmdState == 1) {
        FeedLine(ch, parser);
    }
    CompleteIfDone(ch);
    return 0;
}

int medrv_on_pdu_line(ATCHANNEL* ch, MEDRV_PARSER parser) {
    ChannelLock lk(ch->lock);
    int code = 0;
    switch (ch->nCmdState) {
        case 0:
            switch (medrv_check_final(ch, &code)) {
                case 0:  // the header
                    if (parser) parser(ch, ch->pRecord);
                    ch->nCmdState = 1;
                    ch->bRawLine.store(true);
                    break;
                case 1:
                    EndCommand(ch, code);
                    break;
                default:
                    break;
            }
            break;
        case 1:
            // The line after the header is the PDU; a final result (never valid hex) is not.
            if (medrv_check_final(ch, &code) == 1) {
                EndCommand(ch, code);
            } else {
                if (parser) parser(ch, ch->pRecord);
                ch->nCmdState = 2;
                ch->bRawLine.store(false);
            }
            break;
        case 2:
            if (medrv_check_final(ch, &code) == 1) EndCommand(ch, code);
            break;
        default:
            break;
    }
    CompleteIfDone(ch);
    return 0;
}

int medrv_on_list_line(ATCHANNEL* ch, MEDRV_PARSER parser) {
    ChannelLock lk(ch->lock);
    if (ch->nCmdState != AT_STATE_IDLE && !ch->pCmglList) {
        ch->pCmglList = (ATCMGLLIST*)medrv_mem_alloc(sizeof(ATCMGLLIST));
    }
    int code = 0;
    if (ch->nCmdState == 0) {
        switch (medrv_check_final(ch, &code)) {
            case 0: {  // a header starts the next entry
                ATCMGLENTRY* e = (ATCMGLENTRY*)medrv_mem_alloc(sizeof(ATCMGLENTRY));
                ATCMGLLIST* list = ch->pCmglList;
                if (!list->pFirst) {
                    list->pFirst = e;
                } else {
                    list->pFirst->pLast->pNext = e;
                }
                list->pFirst->pLast = e;
                if (parser) parser(ch, e);
                ch->nCmdState = 1;
                ch->bRawLine.store(true);
                break;
            }
            case 1:
                EndCommand(ch, code);
                break;
            default:
                break;
        }
    } else if (ch->nCmdState == 1) {
        if (medrv_check_final(ch, &code) == 1) {
            EndCommand(ch, code);
        } else {
            ATCMGLENTRY* e = ch->pCmglList->pFirst->pLast;
            medrv_strlcpy(e->szPdu, ch->szLine, sizeof e->szPdu);
            ch->nCmdState = 0;
            ch->bRawLine.store(false);
        }
    }
    CompleteIfDone(ch);
    return 0;
}

// ---------------------------------------------------------------- time-out and cancel

void medrv_on_timeout(void* channel, unsigned tag) {
    ATCHANNEL* ch = (ATCHANNEL*)channel;
    ChannelLock lk(ch->lock);
    // Only the command the timer was armed for: one that ended meanwhile is left alone.
    if (!ch->pfnLine || ch->nCmdState == AT_STATE_IDLE || tag != ch->nCmdSeq) return;
    ch->nReason.store(AT_TIMEOUT);
    DebugPrintW(L"[medrv]: no final result in time, ending the command\n");
    ch->pfnLine(ch);
}

bool medrv_cancel(ATCHANNEL* ch) {
    if (!ch) return false;
    ChannelLock lk(ch->lock);
    if (ch->pfnLine && ch->nCmdState != AT_STATE_IDLE) {
        ch->nReason.store(AT_CANCEL);
        ch->pfnLine(ch);
    }
    return true;
}

int medrv_get_result(ATCHANNEL* ch) {
    if (!ch) return AT_RC_ERROR;
    ChannelLock lk(ch->lock);
    return ch->pResult ? ch->pResult->nResult : ch->nCode;
}

void medrv_copy_expected_prefix(ATCHANNEL* ch, char* out, int outSize) {
    ChannelLock lk(ch->lock);
    medrv_strlcpy(out, ch->szPrefix, outSize);
}

bool medrv_awaits_answer(ATCHANNEL* ch, const char* name) {
    ChannelLock lk(ch->lock);
    return ch->pfnLine && ch->nCmdState != AT_STATE_IDLE && ch->nReason.load() == AT_RESPONSE &&
           strcmp(ch->szPrefix, name) == 0;
}

// ---------------------------------------------------------------- timer

static void TimerThread(ATTIMER* t) {
    std::unique_lock<std::mutex> lk(t->lock);
    t->bReady = true;
    t->cond.notify_all();
    while (!t->bExit) {
        if (!t->bArmed) {
            t->wakeAt = std::chrono::steady_clock::time_point::max();
            t->cond.wait(lk);
            continue;
        }
        if (std::chrono::steady_clock::now() >= t->deadline) {
            t->bArmed = false;
            unsigned tag = t->nTag;
            lk.unlock();
            t->pfnProc(t->pArg, tag);
            lk.lock();
            continue;
        }
        t->wakeAt = t->deadline;
        t->cond.wait_until(lk, t->deadline);
    }
}

bool medrv_timer_init(ATTIMER* t, void (*proc)(void*, unsigned), void* arg) {
    t->pfnProc = proc;
    t->pArg = arg;
    t->nTimeout = -1;
    t->bArmed = false;
    t->bExit = false;
    return medrv_timer_create(t);
}

bool medrv_timer_create(ATTIMER* t) {
    if (t->thread.joinable()) return true;
    t->bReady = false;
    t->thread = std::thread(TimerThread, t);
    // Ready handshake: the thread is waiting before the first command can arm it.
    std::unique_lock<std::mutex> lk(t->lock);
    t->cond.wait(lk, [t] { return t->bReady; });
    return true;
}

void medrv_timer_start(ATTIMER* t, int ms, unsigned tag) {
    std::lock_guard<std::mutex> lk(t->lock);
    t->nTimeout = ms;
    t->nTag = tag;
    t->bArmed = ms >= 0;
    if (ms < 0) return;
    t->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (t->deadline < t->wakeAt) {
        t->wakeAt = t->deadline;
        t->cond.notify_all();
    }
}

void medrv_timer_kill(ATTIMER* t, int reason) {
    if (reason == AT_TIMEOUT) {
        // The timer thread itself is ending the command; it has disarmed already.
        DebugPrintA("[medrv]: Kill timer, event is AT_TIMEOUT\n");
        return;
    }
    // No wake-up: the thread finds the timer disarmed when it looks next.
    std::lock_guard<std::mutex> lk(t->lock);
    t->bArmed = false;
}

void medrv_timer_exit(ATTIMER* t) {
    {
        std::lock_guard<std::mutex> lk(t->lock);
        t->bExit = true;
        t->cond.notify_all();
    }
    if (t->thread.joinable()) t->thread.join();
    DebugPrintA("[medrv]: Exit timer thread\n");
}
