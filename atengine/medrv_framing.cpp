// The AT channel's framing: received chunks into the ring, bytes into lines and the "> " prompt.
// Runs on the serial reader thread only.
#include <cstring>
#include <string>

#include "DebugPrint.h"
#include "medrv.h"

enum { CR = 13, LF = 10 };

static void RestartClean(ATCHANNEL* ch) {
    ch->nLineState = 0;
    ch->nReadIdx = ch->nWriteIdx = 0;
    ch->nLineLen = 0;
    ch->szLine[0] = 0;
    ch->bPromptGt = false;
    ch->nTwoLine.store(0);
    ch->nTwoLineId.store(-1);
    ch->bTwoLineWanted = false;
}

static void RunLineHandler(ATCHANNEL* ch, bool claimed = false) {
    std::lock_guard<std::recursive_mutex> lk(ch->lock);
    // A claimed line still ends a dial or answer it is the result of ("NO CARRIER" is also the
    // call-end notice).
    if (claimed && !medrv_ends_dial(ch)) return;
    if (ch->pfnLine) ch->pfnLine(ch);
}

static void CompleteLine(ATCHANNEL* ch) {
    ch->szLine[ch->nLineLen] = 0;
    bool claimed = ch->pfnDispatchUrc && ch->pfnDispatchUrc(ch);
    const int reason = ch->nReason.load();
    if (reason == AT_TIMEOUT || reason == AT_CANCEL) {
        // No command takes lines now; only the end of a late answer is looked for.
        if (!claimed && ch->bStale.load()) medrv_drain_line(ch, ch->szLine);
    } else {
        RunLineHandler(ch, claimed);
    }
    // A line may follow the LF at once (multi-line answers, the PDU after a header).
    ch->nLineState = 2;
    ch->nLineLen = 0;
    ch->szLine[0] = 0;
}

static void Collect(ATCHANNEL* ch, unsigned char c) {
    if (ch->nLineLen == 0 && ch->bPrompt.load()) {
        if (ch->bPromptGt) {
            ch->bPromptGt = false;
            if (c == ' ') {
                ch->bPrompt.store(false);
                ch->nLineState = 1;
                ch->szLine[0] = '>';
                ch->szLine[1] = 0;
                ch->nLineLen = 1;
                RunLineHandler(ch);
                ch->nLineLen = 0;
                ch->szLine[0] = 0;
            }
            return;
        }
        if (c == '>') {
            ch->bPromptGt = true;
            return;
        }
    }
    if (c == CR) {
        if (ch->nLineLen < 2) {
            // A line of fewer than two characters is dropped.
            ch->nLineState = 1;
            ch->nLineLen = 0;
        } else {
            ch->nLineState = 3;
        }
        return;
    }
    ch->nLineState = 2;
    if (ch->nLineLen < MEDRV_LINE_SIZE - 1) ch->szLine[ch->nLineLen++] = (char)c;
}

void medrv_feed_char(ATCHANNEL* ch, unsigned char c) {
    if (!ch->bPrompt.load()) ch->bPromptGt = false;
    switch (ch->nLineState) {
        case 0:
            if (c == CR) ch->nLineState = 1;
            return;
        case 1:
            if (c == LF) {
                ch->nLineState = 2;
                ch->nLineLen = 0;
                return;
            }
            if (c == CR) return;
            Collect(ch, c);
            return;
        case 2:
            Collect(ch, c);
            return;
        case 3:
            if (c == LF) CompleteLine(ch);
            return;
        default:
            ch->nLineState = 0;
            return;
    }
}

int medrv_on_receive(int event, const char* data, unsigned length, void* channel) {
    ATCHANNEL* ch = (ATCHANNEL*)channel;
    if (!ch || !data || length == 0) return 0;
    const std::string shown =
        ch->rxdLog.Filter(data, length, [ch](std::string_view head, bool whole) {
            if (!whole || head.size() < 2) return;
            std::lock_guard<std::recursive_mutex> lk(ch->lock);
            if (head == ch->szEcho) ch->bEchoSeen.store(true);
        });
    DebugPrintA("\r\n[rxd] %.*s\r\n", (int)shown.size(), shown.data());
    // After a time-out or cancel the lines are still framed, so that unsolicited results reach
    // the table; the late answer's lines go to no command (see CompleteLine).
    if (ch->bRestart.exchange(false)) RestartClean(ch);

    int freeSpace = ch->nReadIdx <= ch->nWriteIdx ? ch->nReadIdx + MEDRV_RING_SIZE - ch->nWriteIdx
                                                  : ch->nReadIdx - ch->nWriteIdx;
    if ((int)length >= freeSpace) return 0;
    for (unsigned i = 0; i < length; ++i) {
        ch->ring[ch->nWriteIdx] = data[i];
        ch->nWriteIdx = (ch->nWriteIdx + 1) % MEDRV_RING_SIZE;
    }
    while (ch->nReadIdx != ch->nWriteIdx) {
        unsigned char c = (unsigned char)ch->ring[ch->nReadIdx];
        ch->nReadIdx = (ch->nReadIdx + 1) % MEDRV_RING_SIZE;
        if (c == 0xFF) continue;  // an ordinary byte to ignore
        medrv_feed_char(ch, c);
    }
    return (int)length;
}

bool medrv_take_echo(ATCHANNEL* ch) {
    return ch && ch->bEchoSeen.exchange(false);
}
