// Connection: calls, DTMF, extended error, advice of charge and the modem's audio settings.
#include "ATCommands.h"
#include "Connection.h"
#include "ConnectionUtil.h"
#include "TextConv.h"

using conn::CellInt;
using conn::CellText;
using conn::Fits16;
using conn::RowCols;
using conn::RowPrefix;
using conn::ToWire;
using conn::Wire;

namespace {

// More current calls than this is not a call list but a broken answer.
constexpr size_t kMaxCalls = 32;
// The advice-of-charge counters are three octets.
constexpr int kMaxAcm = 0xFFFFFF;

// A 16-bit field of a +CLCC row: -1 when the cell is missing or not a number; false when the
// number does not fit the field.
bool Field16(const ATRESULT& r, unsigned row, unsigned col, int16_t& out) {
    int v = 0;
    if (!CellInt(r, row, col, v)) {
        out = -1;
        return true;
    }
    if (!Fits16(v)) return false;
    out = static_cast<int16_t>(v);
    return true;
}

}  // namespace

// ---- calls ----

int Connection::MakeCall(const CString& dial) {
    std::string w;
    if (dial.IsEmpty() || !ToWire(dial, w, Wire::Dial)) return AT_RC_ERROR;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_d(ch, w.c_str(), &r); });
    // A cancelled or timed-out dial may have reached the network: hang up so that no half call
    // stays, even when the channel cannot be brought in step first.
    if (rc == AT_RC_CANCELLED || rc == AT_RC_TIMEOUT) {
        ATRESULT h;
        Run([&](ATCHANNEL* ch) {
            medrv_force_next(ch);
            return medrv_at_h(ch, &h);
        });
    }
    return rc;
}

int Connection::EndCall() {
    ATRESULT r;
    // Also sent right after a cancel during Close: Run refuses it then, as the port is going.
    return Run([&](ATCHANNEL* ch) { return medrv_at_h(ch, &r); });
}

int Connection::AnswerCall() {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_a(ch, &r); });
}

int Connection::HoldCall(int ops, int indices) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_chld_set(ch, ops, indices, &r); });
}

int Connection::DeflectCall(const CString& number, int type) {
    std::string w;
    if (number.IsEmpty() || !ToWire(number, w)) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_ctfr_set(ch, w.c_str(), type, &r); });
}

int Connection::QueryCall(std::vector<CALL>& out) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_clcc(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (r.rows.size() > kMaxCalls) return AT_RC_ERROR;
    for (unsigned row = 0; row < r.rows.size(); ++row) {
        if (RowCols(r, row) == 0 || RowPrefix(r, row) != "+CLCC") return AT_RC_ERROR;
        CALL c;
        if (!Field16(r, row, 1, c.nIdx) || !Field16(r, row, 2, c.nDir) ||
            !Field16(r, row, 3, c.nStat) || !Field16(r, row, 4, c.nMode) ||
            !Field16(r, row, 5, c.nMpty) || !Field16(r, row, 7, c.nType))
            return AT_RC_ERROR;
        r.GetCString(c.strNumber, row, 6);
        r.GetCString(c.strAlpha, row, 8);
        out.push_back(c);
    }
    return AT_RC_OK;
}

int Connection::SendDtmf(char tone) {
    // The DTMF tones of the standard; any other character has no tone to send.
    bool ok = (tone >= '0' && tone <= '9') || tone == '*' || tone == '#' ||
              (tone >= 'A' && tone <= 'D') || (tone >= 'a' && tone <= 'd');
    if (!ok) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_vts_set(ch, tone, &r); });
}

int Connection::ExtErr(unsigned* cause, CString& text) {
    text.Empty();
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_ceer(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    int c = 0;
    if (!r.HasPrefix("+CEER") || !CellInt(r, 0, 1, c) || c < 0) return AT_RC_ERROR;
    if (cause) *cause = static_cast<unsigned>(c);
    r.GetCString(text, 0, 2);
    return AT_RC_OK;
}

// ---- advice of charge ----

int Connection::SetAocMode(unsigned char n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_caoc_set(ch, n + 1, &r); });
}

int Connection::SetAcmWarning(unsigned char n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_ccwe_set(ch, n, &r); });
}

static int CaocQuery(ATCHANNEL* ch, ATRESULT* r) {
    return medrv_at_caoc_set(ch, 0, r);
}

int Connection::GetAoc(int* ccm) {
    return ReadHex(CaocQuery, "+CAOC", ccm);
}

int Connection::GetAcm(int* acm) {
    return ReadHex(medrv_at_cacm_read, "+CACM", acm);
}

int Connection::ResetAcm(const CString& password) {
    std::string w;
    if (!ToWire(password, w)) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cacm_set(ch, w.c_str(), &r); });
}

int Connection::GetAcmMax(int* max) {
    return ReadHex(medrv_at_camm_read, "+CAMM", max);
}

int Connection::SetAcmMax(int max, const CString& password) {
    std::string w;
    if (max < 0 || max > kMaxAcm || !ToWire(password, w)) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) {
        return medrv_at_camm_set(ch, max, w.empty() ? nullptr : w.c_str(), &r);
    });
}

int Connection::GetPuc(CString& currency, CString& pricePerUnit) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cpuc_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    std::string cur;
    if (!r.HasPrefix("+CPUC") || !CellText(r, 0, 1, cur)) return AT_RC_ERROR;
    // The modem sends text in the character set selected last; only UCS-2 text is hex.
    bool ucs2 = m_cur_charset.empty() || m_cur_charset.rfind("UCS2", 0) == 0;
    if (ucs2 && conn::IsHex(cur) && cur.size() % 4 == 0)
        currency = Ucs2HexToCString(cur);
    else
        currency = CString(cur.c_str());
    r.GetCString(pricePerUnit, 0, 2);
    return AT_RC_OK;
}

int Connection::SetPuc(const CString& currency, const CString& pricePerUnit,
                       const CString& password) {
    std::string ppu, pwd;
    if (!ToWire(pricePerUnit, ppu) || !ToWire(password, pwd)) return AT_RC_ERROR;
    std::string cur;
    if (m_cur_charset.empty() || m_cur_charset.rfind("UCS2", 0) == 0) {
        cur = CStringToUcs2Hex(currency);
        for (char& c : cur)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    } else if (!ToWire(currency, cur)) {
        return AT_RC_ERROR;
    }
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) {
        return medrv_at_cpuc_set(ch, cur.c_str(), ppu.c_str(), pwd.empty() ? nullptr : pwd.c_str(),
                                 &r);
    });
}

// ---- audio settings ----

int Connection::GetMute(int* n) {
    return ReadInt(medrv_at_cmut_read, "+CMUT", n);
}
int Connection::SetMute(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cmut_set(ch, n, &r); });
}
int Connection::GetVibrator(int* n) {
    return ReadInt(medrv_at_cvib_read, "+CVIB", n);
}
int Connection::SetVibrator(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cvib_set(ch, n, &r); });
}
int Connection::GetRingerLevel(int* n) {
    return ReadInt(medrv_at_crsl_read, "+CRSL", n);
}
int Connection::SetRingerLevel(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_crsl_set(ch, n, &r); });
}
int Connection::GetSpeakerLevel(int* n) {
    return ReadInt(medrv_at_clvl_read, "+CLVL", n);
}
int Connection::SetSpeakerLevel(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_clvl_set(ch, n, &r); });
}
