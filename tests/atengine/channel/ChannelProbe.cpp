/*
 * Runs commands on a channel that has no port and records what comes out. Bench starts a command
 * and reports its write, Feed passes in the modem's bytes, and the line handlers and URC callback
 * append what they receive to two global lists. Making a Bench empties those lists, so the results
 * of one must be read before the next is made. LogCapture swaps the log sink for as long as it
 * lives.
 */
#include "ChannelProbe.h"

#include <mutex>

#include "DebugPrint.h"
#include "PtyPair.h"

namespace probe {

std::vector<Seen> g_parsed;
std::vector<std::string> g_urcs;

void ParseRecord(ATCHANNEL* ch, void*) {
    g_parsed.push_back({medrv_phase(ch), std::string(medrv_line(ch))});
}

int LineHandler(ATCHANNEL* ch) {
    return medrv_on_line(ch, ParseRecord);
}
int PduHandler(ATCHANNEL* ch) {
    return medrv_on_pdu_line(ch, ParseRecord);
}

static void DumpParam(std::string& s, const ATPARAM& p) {
    switch (p.nKind) {
        case AT_PARAM_STRING:
            s += "'" + p.strText + "'";
            break;
        case AT_PARAM_INT:
            s += std::to_string(p.nValue);
            break;
        // Nested lists recurse, so a list holding 1 and the list 2,3 prints as (1,(2,3)).
        default:
            s += "(";
            for (size_t i = 0; i < p.children.size(); ++i) {
                if (i) s += ",";
                DumpParam(s, p.children[i]);
            }
            s += ")";
    }
}

std::string Dump(const ATRESULT& r) {
    std::string s;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        if (i) s += "/";
        for (size_t j = 0; j < r.rows[i].size(); ++j) {
            if (j) s += "|";
            if (j == 0 && r.rows[i][0].nKind == AT_PARAM_STRING) {
                s += r.rows[i][0].strText;
            } else {
                DumpParam(s, r.rows[i][j]);
            }
        }
    }
    return s.empty() ? "<no rows>" : s;
}

void UrcRecord(ATRESULT* r) {
    g_urcs.push_back(r ? Dump(*r) : "<null>");
}

static std::mutex s_logLock;
static std::string s_log;

LogCapture::LogCapture(bool keep) {
    {
        std::lock_guard<std::mutex> lk(s_logLock);
        s_log.clear();
    }
    // Each capture puts back the sink it found, so nested captures must end in reverse order. The
    // text is shared: making a quiet one also clears what an outer one kept.
    m_previous = new DebugSink(SetDebugSink([keep](std::string_view text) {
        if (keep) {
            std::lock_guard<std::mutex> lk(s_logLock);
            s_log.append(text.data(), text.size());
        }
        // Sent for dropped text too, so a WaitFor looks again even when the log is quiet.
        NotifyTestEvent();
    }));
}

LogCapture::~LogCapture() {
    SetDebugSink(*static_cast<DebugSink*>(m_previous));
    delete static_cast<DebugSink*>(m_previous);
}

std::string LogCapture::Text() {
    std::lock_guard<std::mutex> lk(s_logLock);
    return s_log;
}

Bench::Bench(bool urcs) : ch(medrv_create(nullptr)) {
    g_parsed.clear();
    g_urcs.clear();
    if (urcs) medrv_set_urc_callback(ch, UrcRecord);
}

Bench::~Bench() {
    // The channel refuses to be freed while a command runs, so that command is cancelled first.
    if (!medrv_free(ch)) {
        medrv_cancel(ch);
        medrv_free(ch);
    }
}

void Bench::Start(const char* prefix, MEDRV_LINE_HANDLER handler, const char* command) {
    res.Clear();
    medrv_begin(ch, &res, handler, command, prefix, -1, nullptr);
    medrv_on_written(1, 0, ch);
}

void Bench::Feed(const std::string& bytes) {
    // 1200 bytes go in as 511, 511 and 178; an empty string feeds nothing.
    for (size_t at = 0; at < bytes.size(); at += 511) {
        std::string part = bytes.substr(at, 511);
        medrv_on_receive(1, part.c_str(), (unsigned)part.size(), ch);
    }
}

bool Bench::Done() {
    std::lock_guard<std::mutex> lk(ch->doneLock);
    return ch->bDone && ch->nCmdState == AT_STATE_IDLE && ch->pfnLine == nullptr;
}

void FeedCut(Bench& b, const std::string& bytes, size_t cut) {
    b.Feed(bytes.substr(0, cut));
    b.Feed(bytes.substr(cut));
}

}  // namespace probe
