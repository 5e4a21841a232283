// The AT channel's line assembler, command dispatch and unsolicited-result table, fed with
// modem bytes in chunks of varying size while commands of every exchange start and end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DebugPrint.h"
#include "UrcTable.h"
#include "medrv.h"

namespace {

size_t g_sink;

// Recurses through the children so that nested parameters are read as well as the top ones.
void Touch(const ATPARAM& p) {
    g_sink += p.strText.size() + (size_t)p.nValue + (size_t)p.nLow + (size_t)p.nHigh;
    for (const ATPARAM& c : p.children) Touch(c);
}

void OnUrc(ATRESULT* r) {
    if (!r) return;
    for (const ATROW& row : r->rows)
        for (const ATPARAM& p : row) Touch(p);
}

// The record pointer chooses the form of the answer: with one, fields are written into it; without
// one, the line becomes a new row of the channel's result, if there is one.
void Parse(ATCHANNEL* ch, void* record) {
    ATRESULT* res = medrv_result(ch);
    const char* line = medrv_line(ch);
    if (record) {
        // A +CMGL entry: bounded fields only.
        ATCMGLENTRY* e = (ATCMGLENTRY*)record;
        e->nIndex = medrv_field_int(line, medrv_find_nth_char(line, ':', 1),
                                    medrv_find_nth_char(line, ',', 1));
        // The array's full size goes along as the bound, since the quoted text can be longer than
        // szAlpha.
        medrv_field_text(line, e->szAlpha, medrv_find_nth_char(line, '"', 1),
                         medrv_find_nth_char(line, '"', 2), sizeof e->szAlpha);
        return;
    }
    if (res) res->AddRow(medrv_expected_prefix(ch)).push_back(ATPARAM::MakeText(line));
}

int OnLine(ATCHANNEL* ch) {
    return medrv_on_line(ch, Parse);
}
int OnPdu(ATCHANNEL* ch) {
    return medrv_on_pdu_line(ch, Parse);
}
int OnList(ATCHANNEL* ch) {
    return medrv_on_list_line(ch, Parse);
}
int OnPrompt(ATCHANNEL* ch) {
    return medrv_on_prompt_line(ch, Parse, "+CMGS");
}

const char* const kPrefixes[] = {"", "+CREG", "+EIND", "+CMGR", "+CMGL", "+ECSQ", "+CSQ", "+CCWA"};

// The low two bits of sel pick the handler and the next three the prefix, giving 32 combinations.
// For sel 13, 13 % 4 = 1 picks OnPdu and 13 / 4 = 3 picks "+CMGR". The prompt handler waits for ">
// " whatever the prefix bits say.
void Start(ATCHANNEL* ch, ATRESULT* res, unsigned sel) {
    res->Clear();
    MEDRV_LINE_HANDLER handlers[] = {OnLine, OnPdu, OnList, OnPrompt};
    MEDRV_LINE_HANDLER h = handlers[sel % 4];
    const char* prefix = kPrefixes[(sel / 4) % 8];
    medrv_begin(ch, res, h, "AT+FUZZ\r", h == OnPrompt ? "> " : prefix, -1, nullptr);
    if (h == OnPrompt) ch->bPrompt.store(true);
    // Reports the command as written without a port; 8 is the length of "AT+FUZZ\r".
    medrv_on_written(1, 8, ch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        SetDebugSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    ATCHANNEL* ch = medrv_create(nullptr);
    medrv_set_urc_callback(ch, OnUrc);
    ATRESULT res;
    unsigned sel = data[0];
    Start(ch, &res, sel);
    size_t i = 1;
    while (i < size) {
        // A length byte gives a chunk of 1 to 97 bytes: 0 gives 1, 96 gives 97, and 97 gives 1
        // again.
        size_t len = data[i] % 97 + 1;
        ++i;
        if (len > size - i) len = size - i;
        // Reached when the length byte was the last byte of the input.
        if (len == 0) break;
        medrv_on_receive(1, (const char*)data + i, (unsigned)len, ch);
        i += len;
        if (ch->nCmdState == AT_STATE_IDLE) {
            // Stepping sel moves on to the next handler, and after four steps to the next prefix.
            Start(ch, &res, ++sel);
        } else if ((sel & 0x80) && (i & 7) == 0) {
            medrv_cancel(ch);
        }
    }
    // The input may end in the middle of an exchange, so it is cancelled while both the channel
    // and res still exist.
    medrv_cancel(ch);
    medrv_free(ch);
    return 0;
}
