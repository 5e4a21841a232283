// Helpers that drive the channel's framing and dispatch directly, without a port: a command is
// started as a submit would, bytes are fed as the reader thread would hand them over.
#pragma once

#include <string>
#include <vector>

#include "ATResult.h"
#include "medrv.h"

namespace probe {

// Lines the test parser received, with the command phase at the time.
struct Seen {
    int phase;
    std::string line;
};
extern std::vector<Seen> g_parsed;
extern std::vector<std::string> g_urcs;  // dumps of the results the URC callback received

void ParseRecord(ATCHANNEL* ch, void*);
int LineHandler(ATCHANNEL* ch);       // medrv_on_line with ParseRecord
int PduHandler(ATCHANNEL* ch);        // the +CMGR exchange with ParseRecord
void UrcRecord(ATRESULT* r);          // appends Dump(*r) to g_urcs
std::string Dump(const ATRESULT& r);  // "+CREG|2|'1A2B'" : ints bare, texts quoted

// Captures log lines while alive; quiet drops them.
struct LogCapture {
    explicit LogCapture(bool keep = true);
    ~LogCapture();
    static std::string Text();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    void* m_previous;
};

// A channel without a port, a command started on it, and its write reported.
struct Bench {
    LogCapture quiet{false};
    ATCHANNEL* ch;
    ATRESULT res;
    explicit Bench(bool urcs = true);
    ~Bench();
    void Start(const char* prefix, MEDRV_LINE_HANDLER handler = LineHandler,
               const char* command = "AT+TEST\r");
    void Feed(const std::string& bytes);
    bool Done();  // the command has ended and its completion has been signalled
    int Code() const { return ch->nCode; }
};

// Feeds bytes in chunks of at most 511, cut once at `cut`.
void FeedCut(Bench& b, const std::string& bytes, size_t cut);

}  // namespace probe
