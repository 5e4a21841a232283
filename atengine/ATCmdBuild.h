// What the builders share: the command buffer and the hand-over to the channel.
#pragma once

#include <cstddef>

#include "ATCommands.h"

namespace atcmd {

// The text of one command, formed in a buffer of MEDRV_COMMAND_SIZE bytes (closing CR and NUL
// included). A text that does not fit, or a missing argument, refuses the command: nothing is
// cut short and nothing is sent.
class Text {
public:
    Text() { m_buf[0] = '\0'; }
    Text& Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Refuse() { m_ok = false; }
    bool Ok() const { return m_ok; }
    const char* Get() const { return m_buf; }

private:
    char m_buf[MEDRV_COMMAND_SIZE];
    std::size_t m_len = 0;
    bool m_ok = true;
};

// Answers 100 (also in out) without sending anything.
int Refused(ATRESULT* out);
// Hands the command to the channel (or to the test hook) and answers its result code; an answer
// line that could not be read turns a final OK into 100.
int Run(ATCHANNEL* ch, ATRESULT* out, const Text& text, MEDRV_LINE_HANDLER handler,
        const char* prefix, int timeoutMs, void* record = nullptr);
// The SMS send and write exchange: the command, the "> " prompt, the PDU with Ctrl-Z.
int RunPrompt(ATCHANNEL* ch, ATRESULT* out, const Text& text, MEDRV_LINE_HANDLER handler,
              const char* pduHex, int promptMs, int finalMs);

inline int Ms(ATTIMEOUTCLASS c) {
    return medrv_timeout_ms(c);
}

}  // namespace atcmd
