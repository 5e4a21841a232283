// Connection: SIM Toolkit answers, cell broadcast, ETWS and SIM file reads.
#include <cstdarg>

#include "ATCommands.h"
#include "Connection.h"
#include "ConnectionUtil.h"
#include "TextConv.h"

using conn::CellInt;
using conn::CellText;
using conn::RowCols;
using conn::ToWire;
using conn::WireOk;

namespace {

// Instruction codes of the SIM in decimal, as +CRSM takes them: 192 is C0, 176 is B0 and 178 is B2
// in hexadecimal.
enum { kCrsmGetResponse = 192, kCrsmReadBinary = 176, kCrsmReadRecord = 178 };

// Hex digits [pos, pos + n) of text as a number; -1 when they are not all hex digits.
int HexField(const std::string& text, size_t pos, size_t n) {
    // A field that runs past the end gives -1 before a digit is read. The result is an int, so n
    // must stay at 7 or below; the callers use 4 and 2.
    if (pos + n > text.size()) return -1;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        int d = HexDigitValue(text[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The attribute lets the compiler check the arguments against the format. It stands on a
// declaration of its own because GCC does not accept it there on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out;
    FormatNarrowV(out, format, args);
    va_end(args);
    return out;
}

}  // namespace

// ---- SIM Toolkit ----

int Connection::StkRespond(const std::string& hex) {
    // The wide overload also ends here, so both kinds of text pass the same hex test, and nothing
    // is sent for a text that fails it.
    if (!conn::IsHex(hex)) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_stktr_set(ch, hex.c_str(), &r); });
}

int Connection::StkRespond(const CString& hex) {
    std::string w;
    if (!ToWire(hex, w)) return AT_RC_ERROR;
    return StkRespond(w);
}

int Connection::StkEnvelope(const CString& hex) {
    std::string w;
    if (!ToWire(hex, w) || !conn::IsHex(w)) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_stkenv_set(ch, w.c_str(), &r); });
}

int Connection::StkCall(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_stkcall_set(ch, n, &r); });
}
int Connection::StkSS(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_stkss_set(ch, n, &r); });
}
int Connection::StkUSSD(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_stkussd_set(ch, n, &r); });
}
int Connection::StkSMS(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_stksms_set(ch, n, &r); });
}
int Connection::StkDTMF(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_stkdtmf_set(ch, n, &r); });
}
int Connection::StkATCmd(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_stkatcmd_set(ch, n, &r); });
}

// ---- cell broadcast and ETWS ----

int Connection::GetCbDcs(std::string& dcss) {
    // A missing column 3 is not an error: dcss is cleared first and the result of CellText is not
    // tested. SetCbConfig calls this to learn which coding schemes are set now.
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cscb_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+CSCB")) return AT_RC_ERROR;
    dcss.clear();
    CellText(r, 0, 3, dcss);
    return AT_RC_OK;
}

int Connection::GetCbConfig(CBCONFIG& out) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cscb_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+CSCB")) return AT_RC_ERROR;
    int mode = -1, flag = 0;
    CellInt(r, 0, 1, mode);
    // Mode 0 of +CSCB means that the listed messages are accepted, so 0 is the enabled state. The
    // start value -1 keeps an unread cell from counting as enabled.
    out.bEnabled = mode == 0;
    CString mids, dcss;
    r.GetCString(mids, 0, 2);
    r.GetCString(dcss, 0, 3);
    SplitCommaList(out.vecMids, mids);
    SplitCommaList(out.vecDcss, dcss);
    out.bParam4 = RowCols(r, 0) > 4 && CellInt(r, 0, 4, flag) && flag != 0;
    return AT_RC_OK;
}

// mode true sends 1, which +CSCB takes as not accepted, and false sends 0. Where two commands go
// out, the result of the first is ignored and only the code of the last is returned. Without
// replace, the branches depend on which of the two lists is empty.
int Connection::SetCbConfig(bool mode, bool replace, const CString& dcss, const CString& mids) {
    std::string d, m;
    if (!ToWire(dcss, d) || !ToWire(mids, m)) return AT_RC_ERROR;
    const int md = mode ? 1 : 0;
    ATRESULT r;
    auto send = [&](const std::string& text) {
        r.Clear();
        return Run([&](ATCHANNEL* ch) { return medrv_send_cscb(ch, text.c_str(), &r); });
    };
    // The second command repeats the first with a fourth value of 1, the column that GetCbConfig
    // reads back into bParam4.
    if (replace) {
        if (!m.empty()) {
            send(Format("AT+CSCB=%d,\"%s\",\"\"\r", md, m.c_str()));
            return send(Format("AT+CSCB=%d,\"%s\",\"\",1\r", md, m.c_str()));
        }
        send(Format("AT+CSCB=%d, \"\",\"\"\r", md));
        return send(Format("AT+CSCB=%d, \"\",\"\",1\r", md));
    }
    std::string current;
    int rc = GetCbDcs(current);
    if (rc != AT_RC_OK) return rc;
    // This text comes from the modem and is about to be placed between quotes in a new command, so
    // it is tested before it is used there.
    if (!WireOk(current)) return AT_RC_ERROR;
    if (!m.empty() && !d.empty()) {
        // When accepting, the current schemes are first sent with mode 1, then the new ones with
        // mode 0. Ids "50", current "0" and new "1" send 1,"50","0" followed by 0,"50","1". With
        // md 1 the single command below is enough.
        if (md == 0) send(Format("AT+CSCB=1,\"%s\",\"%s\"\r", m.c_str(), current.c_str()));
        return send(Format("AT+CSCB=%d,\"%s\",\"%s\"\r", md, m.c_str(), d.c_str()));
    }
    if (!d.empty()) {
        if (md == 0) send(Format("AT+CSCB=1, \"\", \"%s\"\r", current.c_str()));
        return send(Format("AT+CSCB=%d, \"\", \"%s\"\r", md, d.c_str()));
    }
    if (!m.empty()) {
        // The new message ids in their own place, as the other preliminary commands have them.
        if (md == 0) send(Format("AT+CSCB=1,\"%s\",\"\"\r", m.c_str()));
        return send(Format("AT+CSCB=%d, \"%s\",\"\"\r", md, m.c_str()));
    }
    if (md == 0) send("AT+CSCB=1\r");
    return send(Format("AT+CSCB=%d\r", md));
}

int Connection::GetEtwsMode(char flags[3]) {
    int v = 0;
    int rc = ReadInt(medrv_at_etws_read, "+ETWS", &v);
    if (rc != AT_RC_OK) return rc;
    if (flags) {
        // Bits 0, 1 and 2 fill flags[0] to flags[2]: a value of 5 gives 1, 0, 1. SetEtwsMode packs
        // its arguments in the same order, so a mode can be read and written back.
        flags[0] = (v & 1) ? 1 : 0;
        flags[1] = (v & 2) ? 1 : 0;
        flags[2] = (v & 4) ? 1 : 0;
    }
    return AT_RC_OK;
}

int Connection::SetEtwsMode(bool b0, bool b1, bool b2) {
    int n = (b0 ? 1 : 0) + 2 * (b1 ? 1 : 0) + 4 * (b2 ? 1 : 0);
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_etws_set(ch, n, &r); });
}

// ---- SIM files ----

int Connection::SimFileInfo(int fileId, int* size, int* recordLength) {
    // Both results are zeroed first, so that a failed call does not leave old sizes with the
    // caller.
    if (size) *size = 0;
    if (recordLength) *recordLength = 0;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) {
        return medrv_at_crsm_set(ch, kCrsmGetResponse, fileId, -1, 0, 0, &r);
    });
    if (rc != AT_RC_OK) return rc;
    std::string data;
    if (!r.HasPrefix("+CRSM") || !CellText(r, 0, 3, data) || data.size() < 8) return AT_RC_ERROR;
    // Two digits make a byte, so position 4 is bytes 2 and 3, the file size, and position 28 is
    // byte 14, the record length. A text that starts with 0000001E gives size 30. Under 30 digits
    // that last byte is absent, and length 0 then stands for a file without records.
    int s = HexField(data, 4, 4);
    int l = data.size() >= 30 ? HexField(data, 28, 2) : 0;
    if (s < 0 || l < 0) return AT_RC_ERROR;
    if (size) *size = s;
    if (recordLength) *recordLength = l;
    return AT_RC_OK;
}

int Connection::SimReadRecord(int fileId, int record, std::string& hex) {
    int size = 0, length = 0;
    int rc = SimFileInfo(fileId, &size, &length);
    if (rc != AT_RC_OK) return rc;
    // Length 0 is refused before it is used as a divisor. size / length is the number of records:
    // 100 bytes in records of 20 allow numbers up to 5.
    if (size == 0 || length == 0 || record < 0 || record > size / length) return AT_RC_ERROR;
    ATRESULT r;
    rc = Run([&](ATCHANNEL* ch) {
        return medrv_at_crsm_set(ch, kCrsmReadRecord, fileId, record, 4, length, &r);
    });
    if (rc != AT_RC_OK) return rc;
    std::string data;
    if (!r.HasPrefix("+CRSM") || !CellText(r, 0, 3, data) || !conn::IsHex(data) ||
        data.size() > 2 * static_cast<size_t>(length))
        return AT_RC_ERROR;
    hex = data;
    return AT_RC_OK;
}

int Connection::SimReadBinary(int fileId, std::string& hex) {
    int size = 0, length = 0;
    int rc = SimFileInfo(fileId, &size, &length);
    if (rc != AT_RC_OK) return rc;
    // A file with a record length belongs to SimReadRecord and is refused here.
    if (size == 0 || length > 0) return AT_RC_ERROR;
    std::string all;
    // Reads in blocks of 256 bytes, with i as the high byte of the offset and 0 as the low byte. A
    // size of 600 gives blocks 0, 1 and 2 with len 0, 0 and 88.
    for (int remaining = size, i = 0; remaining > 0; remaining -= 256, ++i) {
        int len = remaining >= 256 ? 0 : remaining;  // 0 asks for 256 bytes
        ATRESULT r;
        rc = Run([&](ATCHANNEL* ch) {
            return medrv_at_crsm_set(ch, kCrsmReadBinary, fileId, i, 0, len, &r);
        });
        if (rc != AT_RC_OK) return rc;
        std::string data;
        size_t want = 2 * static_cast<size_t>(len == 0 ? 256 : len);
        if (!r.HasPrefix("+CRSM") || !CellText(r, 0, 3, data) || !conn::IsHex(data) ||
            data.size() > want)
            return AT_RC_ERROR;
        all += data;
    }
    // The blocks are gathered in all, so a failure halfway leaves hex as it was. The result is
    // added to the end of hex, whereas SimReadRecord replaces its contents.
    hex += all;
    return AT_RC_OK;
}
