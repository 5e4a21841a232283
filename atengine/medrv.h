// The AT channel: one command at a time over a serial AT port, with line assembly, final
// results, time-outs, cancel, the "> " prompt exchange of SMS sending and the raw PDU line that
// follows a +CMGR/+CMGL header.
//
// Three layers, each usable alone:
//   transport  CommModule (CommModule.h) hands received chunks to medrv_on_receive and writes
//              the command text;
//   framing    medrv_on_receive/medrv_feed_char turn bytes into lines and the prompt;
//   dispatch   every completed line goes first to the channel's URC dispatcher (the
//              unsolicited-result table, UrcTable.h), unclaimed lines to the running command's
//              line handler, which classifies them (medrv_check_final) and feeds its parser.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ATResult.h"
#include "CommModule.h"

class CommModule;
struct ATCHANNEL;

// ---- result codes ----
enum {
    AT_RC_OK = 0,              // "OK" or "CONNECT"
    AT_RC_ERROR = 100,         // "ERROR", a failed write, channel absent or busy
    AT_RC_TIMEOUT = 0x7f00,    // no final result within the time-out
    AT_RC_CANCELLED = 0x7f02,  // ended by medrv_cancel
    AT_RC_ERRNUM = 0x7f03,     // inside the final-result table only: the error number follows
};
// Otherwise a result is the positive number after "+CME ERROR:" or "+CMS ERROR:".

// Completion reasons.
enum { AT_RESPONSE = 0, AT_TIMEOUT = 1, AT_WRITEFAIL = 2, AT_CANCEL = 3 };
// Command states: 0, 1, 2 are the phases of a running command.
enum { AT_STATE_IDLE = 4 };

enum {
    MEDRV_RING_SIZE = 8192,
    MEDRV_LINE_SIZE = 8192,  // at most 8191 characters per line; the rest is dropped
    MEDRV_OUT_SIZE = 8192,   // PDU text, Ctrl-Z and NUL of an SMS send or write
    MEDRV_PREFIX_SIZE = 16,  // expected prefix, at most 15 characters
    MEDRV_COMMAND_SIZE = 256,
    AT_URC_COUNT = 23,
};

// A line handler runs for every completed line that no URC parser claimed, and on time-out,
// failed write and cancel, always under the channel mutex.
typedef int (*MEDRV_LINE_HANDLER)(ATCHANNEL*);
// A parser reads medrv_line(ch) and appends one row to medrv_result(ch). record is the one given
// to medrv_submit_record (null otherwise); for +CMGL it is the ATCMGLENTRY to fill.
typedef void (*MEDRV_PARSER)(ATCHANNEL*, void* record);
// Receives a parsed unsolicited result on the serial reader thread; the result is valid only
// during the call. A null result is also delivered once by the port's owner after opening.
typedef void (*MEDRV_URC_CALLBACK)(ATRESULT*);
// One entry of the unsolicited-result table: answers 1 when it claimed medrv_line(ch).
typedef int (*MEDRV_URC_PARSER)(ATCHANNEL*);
typedef bool (*MEDRV_URC_DISPATCHER)(ATCHANNEL*);

// One +CMGL message: header fields from medrv_parse_cmgl, the PDU line copied by the channel.
struct ATCMGLENTRY {
    int nIndex;
    int nStat;
    char szAlpha[52];
    int nLength;
    char szPdu[512];
    ATCMGLENTRY* pLast;  // in the first entry: the last entry of the list
    ATCMGLENTRY* pNext;
};
struct ATCMGLLIST {
    int nResult;
    ATCMGLENTRY* pFirst;
};

// The command timer: one thread, armed per command, never polling.
struct ATTIMER {
    void (*pfnProc)(void* arg, unsigned tag) = nullptr;  // medrv_on_timeout
    void* pArg = nullptr;
    std::thread thread;
    std::mutex lock;
    std::condition_variable cond;
    bool bReady = false;
    bool bExit = false;
    bool bArmed = false;
    unsigned nTag = 0;  // the command the armed time-out belongs to
    int nTimeout = -1;  // ms; -1 none
    std::chrono::steady_clock::time_point deadline;
    // When the thread will look again by itself (max while it waits unarmed): a start with a
    // later deadline needs no wake-up, so back-to-back commands cost the timer nothing.
    std::chrono::steady_clock::time_point wakeAt = std::chrono::steady_clock::time_point::max();
};

struct ATCHANNEL {
    // framing, owned by the reader thread
    int nLineState = 0;  // 0 wait for CR, 1 wait for LF, 2 collect, 3 CR seen
    int nReadIdx = 0;
    int nWriteIdx = 0;
    int nLineLen = 0;
    bool bPromptGt = false;             // a '>' was seen while the prompt is awaited
    std::atomic<bool> bRestart{false};  // the next chunk starts the assembler clean

    // two-line unsolicited results (+CMT, +CDS, +CBM: header, then the PDU line)
    std::atomic<int> nTwoLine{0};
    std::atomic<int> nTwoLineId{-1};
    int nTwoLineNumber = 0;       // the number read from the header
    bool bTwoLineWanted = false;  // the header's slot had a callback

    char ring[MEDRV_RING_SIZE];
    char szLine[MEDRV_LINE_SIZE];
    char szOut[MEDRV_OUT_SIZE];

    std::atomic<bool> bPrompt{false};   // a "> " prompt is awaited
    std::atomic<bool> bRawLine{false};  // the next line belongs to the +CMGR/+CMGL header
    bool bWriteDone = false;
    char szPrefix[MEDRV_PREFIX_SIZE];  // stays set after the command, until the next submit
    char szEcho[MEDRV_COMMAND_SIZE];   // the command text as an echoing modem returns it

    int nCmdState = AT_STATE_IDLE;
    std::atomic<int> nReason{AT_RESPONSE};
    unsigned nCmdSeq = 0;
    int nCode = 0;  // the last command's result code
    ATRESULT* pResult = nullptr;
    void* pRecord = nullptr;
    const char* pszPhase1Prefix = nullptr;  // prefix after the prompt ("+CMGS"/"+CMGW")
    bool bPromptCmd = false;                // the running command is an SMS send or write
    bool bEscPending = false;  // a given-up SMS exchange may have left the modem taking PDU text
    bool bDialCmd = false;     // the running command dials or answers (ATD..., ATA)
    int nPhase1Timeout = 0;

    std::mutex doneLock;  // completion "event"
    std::condition_variable doneCond;
    bool bDone = false;
    int nDoneCode = 0;  // the code handed over with the completion

    MEDRV_LINE_HANDLER pfnLine = nullptr;
    void (*pfnDone)(ATCHANNEL*) = nullptr;
    ATTIMER timer;
    std::recursive_mutex lock;  // the channel mutex
    CommModule* port = nullptr;
    void (*pfnWritten)(int ok, int length, ATCHANNEL*) = nullptr;
    ATCMGLLIST* pCmglList = nullptr;
    std::atomic<MEDRV_URC_CALLBACK> urcSlots[AT_URC_COUNT];
    MEDRV_URC_DISPATCHER pfnDispatchUrc = nullptr;

    // resynchronisation after a time-out or cancel (medrv_set_resync)
    bool bResyncOn = false;
    bool bProbe = false;              // the running command is the probe
    std::atomic<bool> bStale{false};  // an ended command's answer may still come
    std::atomic<int> nLostProbes{0};  // probes that ended before their answer came
    int nFailedProbes = 0;  // probes in a row that ended without their line (channel mutex)
    bool bForceNext = false;  // the next command goes even when its probe fails (channel mutex)

    // the "[rxd]" log (reader thread), and the echo it notices
    RxdLogFilter rxdLog;
    std::atomic<bool> bEchoSeen{false};  // a command line came back since medrv_take_echo
};

// ---- life cycle ----
ATCHANNEL* medrv_create(CommModule* port);
// Refuses (0) while a command runs: cancel it first and free once it has returned. The port's
// reader must have stopped (CommModule::Close) before: it runs inside the channel.
bool medrv_free(ATCHANNEL* ch);
void medrv_set_urc_callback(ATCHANNEL* ch, MEDRV_URC_CALLBACK cb);
// With resync on, a command submitted after a time-out or cancel whose late answer has not been
// seen yet is preceded by a probe, AT+CMEE?, whose information line no other command elicits:
// final results before that line are the late answer and are dropped, so the command reads its
// own answer. A probe that fails ends the command with its code, unsent.
// After an SMS send or write that ended by time-out, cancel or failed write, the modem may be
// taking PDU text still: the next command is preceded by ESC, which aborts that input, and the
// probe (resync on or off), which passes over the abort's own result.
void medrv_set_resync(ATCHANNEL* ch, bool on);
// The probe's command text.
extern const char* const g_atProbe;

// ---- commands (the submitting thread blocks until the command has ended) ----
// Answers the result code; 100 at once when the channel is absent or busy.
int medrv_submit(ATCHANNEL* ch, ATRESULT* out, MEDRV_LINE_HANDLER handler, const char* command,
                 const char* prefix, int timeoutMs);
// As medrv_submit; the parser receives record.
int medrv_submit_record(ATCHANNEL* ch, ATRESULT* out, MEDRV_LINE_HANDLER handler,
                        const char* command, const char* prefix, int timeoutMs, void* record);
// SMS send or write: writes command ("AT+CMGS=<len>\r" or "AT+CMGW=<len>,<stat>\r"), waits up
// to promptMs for "> ", then writes pduHex with Ctrl-Z and allows finalMs for the final result.
// handler is medrv_on_cmgs_set or medrv_on_cmgw_set. 100 when the PDU text does not fit.
int medrv_submit_prompt(ATCHANNEL* ch, ATRESULT* out, MEDRV_LINE_HANDLER handler,
                        const char* command, const char* pduHex, int promptMs, int finalMs);
// Ends the running command with AT_RC_CANCELLED; any thread. 0 only for a null channel.
bool medrv_cancel(ATCHANNEL* ch);
// Whether the modem echoed a submitted command line since the last call (a modem that was reset
// has its echo back); clears the mark.
bool medrv_take_echo(ATCHANNEL* ch);
int medrv_get_result(ATCHANNEL* ch);

// ---- what line handlers and parsers read (valid on the reader thread, under the mutex) ----
inline const char* medrv_line(ATCHANNEL* ch) {
    return ch->szLine;
}
inline int medrv_line_length(ATCHANNEL* ch) {
    return ch->nLineLen;
}
inline const char* medrv_expected_prefix(ATCHANNEL* ch) {
    return ch->szPrefix;
}
inline int medrv_phase(ATCHANNEL* ch) {
    return ch->nCmdState;
}
inline ATRESULT* medrv_result(ATCHANNEL* ch) {
    return ch->pResult;
}
// Copies the expected prefix under the channel mutex (for readers outside line handlers).
void medrv_copy_expected_prefix(ATCHANNEL* ch, char* out, int outSize);
// Whether a command is running and waiting for answer lines named name ("+CGREG"); for the
// unsolicited-result parsers, whose lines can share the shape of a read reply.
bool medrv_awaits_answer(ATCHANNEL* ch, const char* name);

// ---- line handling ----
// The common line handler: every command's handler is medrv_on_line with its parser (or none).
int medrv_on_line(ATCHANNEL* ch, MEDRV_PARSER parser);
// 0 a data line for the parser, 1 final (code stored), 2 a line to ignore.
int medrv_check_final(ATCHANNEL* ch, int* code);
// Whether the current line is a call result ("NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE")
// that ends a running dial or answer command. Caller holds the channel mutex.
bool medrv_ends_dial(ATCHANNEL* ch);
// The number after "+CME ERROR:"/"+CMS ERROR:" for AT_RC_ERRNUM; a missing, non-numeric or
// non-positive number is AT_RC_ERROR. Other codes unchanged.
int medrv_error_number(int code, ATCHANNEL* ch);
// The two-phase and two-line exchanges. The named handlers below are one-liners that bind them
// to their parsers and are defined beside those parsers:
//   medrv_on_cmgs_set = medrv_on_prompt_line(ch, medrv_parse_int, "+CMGS")
//   medrv_on_cmgw_set = medrv_on_prompt_line(ch, medrv_parse_int, "+CMGW")
//   medrv_on_cmgr_set = medrv_on_pdu_line(ch, medrv_parse_cmgr)   (header in phase 0, PDU in 1)
//   medrv_on_cmgl_set = medrv_on_list_line(ch, medrv_parse_cmgl)  (record: the new entry)
int medrv_on_prompt_line(ATCHANNEL* ch, MEDRV_PARSER parser, const char* phase1Prefix);
// As medrv_on_line, for answers given as bare text ("<manufacturer>") by most modems and after
// the command's name ("+CGMI: <manufacturer>") by some: a line without the expected prefix is
// the answer too, unless it is the echo, a line of another name or a result code.
int medrv_on_text_line(ATCHANNEL* ch, MEDRV_PARSER parser);
int medrv_on_pdu_line(ATCHANNEL* ch, MEDRV_PARSER parser);
int medrv_on_list_line(ATCHANNEL* ch, MEDRV_PARSER parser);
int medrv_on_cmgs_set(ATCHANNEL* ch);
int medrv_on_cmgw_set(ATCHANNEL* ch);
int medrv_on_cmgr_set(ATCHANNEL* ch);
int medrv_on_cmgl_set(ATCHANNEL* ch);

// ---- framing ----
// The receive callback of the AT port (CommModule::SetReceiveCallback); answers bytes taken.
int medrv_on_receive(int event, const char* data, unsigned length, void* channel);
void medrv_feed_char(ATCHANNEL* ch, unsigned char c);
void medrv_drain_line(ATCHANNEL* ch, const char* line);
// The next command is sent even when the probe before it fails: a hang-up that must reach the
// modem whatever the channel's state.
void medrv_force_next(ATCHANNEL* ch);

// ---- internals, visible for tests ----
bool medrv_dispatch_urc(ATCHANNEL* ch);
void medrv_on_written(int ok, int length, ATCHANNEL* ch);
void medrv_signal_done(ATCHANNEL* ch);
void medrv_on_timeout(void* channel, unsigned tag);
// Starts a command without writing anything (what medrv_submit does before its write).
bool medrv_begin(ATCHANNEL* ch, ATRESULT* out, MEDRV_LINE_HANDLER handler, const char* command,
                 const char* prefix, int timeoutMs, void* record);
// Waits for the completion of the command started last; answers its result code.
int medrv_wait_done(ATCHANNEL* ch);

bool medrv_timer_init(ATTIMER* t, void (*proc)(void*, unsigned), void* arg);
bool medrv_timer_create(ATTIMER* t);
void medrv_timer_start(ATTIMER* t, int ms, unsigned tag);
void medrv_timer_kill(ATTIMER* t, int reason);
void medrv_timer_exit(ATTIMER* t);
bool medrv_write_wait(CommModule* port, const char* text, ATCHANNEL* ch, int* code = nullptr);
bool medrv_write_nowait(CommModule* port, const char* text, ATCHANNEL* ch);
