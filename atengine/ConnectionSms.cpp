// Connection: SMS storage and settings, SMS records, phonebook storage, character set.
#include "ATCommands.h"
#include "Connection.h"
#include "ConnectionUtil.h"
#include "TextConv.h"

using conn::CellInt;
using conn::CellText;
using conn::RowCols;
using conn::ToWire;
using conn::Wire;
using conn::WireOk;

namespace {

// Record indices and counts the modem reports are used to size reads and loops; anything
// beyond this is not a storage but a broken answer.
constexpr int kMaxRecords = 65535;
// Lengths of phonebook numbers and texts size the buffers of the items.
constexpr int kMaxFieldLength = 255;

}  // namespace

// ---- SMS storage ----

int Connection::SelectSmsStorage(const CString& mem12, const CString& mem3) {
    // A call that would select what is already selected sends nothing. mem3 is not remembered, so
    // a call that names it goes to the modem.
    if (mem12 == m_cur_memtype && mem3.IsEmpty()) return AT_RC_OK;
    // +CPMS has no way to give the third storage alone, so an empty mem12 is filled in with the
    // current storage, or with "SM" when none is known. With "ME" current, an empty mem12 and mem3
    // "SM" send "ME" and "SM".
    CString m = !mem12.IsEmpty() ? mem12 : !m_cur_memtype.IsEmpty() ? m_cur_memtype : CString("SM");
    std::string wm, w3;
    if (!ToWire(m, wm) || !ToWire(mem3, w3)) return AT_RC_ERROR;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) {
        return medrv_at_cpms_set(ch, wm.c_str(), w3.empty() ? nullptr : w3.c_str(), &r);
    });
    if (rc != AT_RC_OK) {
        // After a failure the modem's selection is uncertain, so the remembered name is dropped
        // and the next call sends the command again.
        m_cur_memtype.Empty();
        return rc;
    }
    m_cur_memtype = m;
    return AT_RC_OK;
}

int Connection::GetSmsStorage(int group, CString& out) {
    if (group < 1 || group > 3) return AT_RC_ERROR;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cpms_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    // The read answer repeats name, used and total for each group, so the names stand in columns
    // 1, 4 and 7: group 2 gives 3 * 2 - 2 = 4.
    if (!r.HasPrefix("+CPMS") || !r.GetCString(out, 0, 3 * group - 2)) return AT_RC_ERROR;
    return AT_RC_OK;
}

int Connection::GetSmsStorageUsage(const CString& mem, int* total, int* used) {
    // The usage comes from the answer to a selection, so this call also makes mem the current
    // storage. The remembered name is dropped first and set only after a sound answer, so that
    // SelectSmsStorage does not rely on it after a failure.
    m_cur_memtype.Empty();
    std::string wm;
    if (!ToWire(mem, wm)) return AT_RC_ERROR;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cpms_set(ch, wm.c_str(), nullptr, &r); });
    if (rc != AT_RC_OK) return rc;
    int u = 0, t = 0;
    // The answer to a set has no storage names, unlike the one GetSmsStorage reads: column 1 is
    // used and column 2 is total.
    if (RowCols(r, 0) < 3 || !r.HasPrefix("+CPMS") || !CellInt(r, 0, 1, u) || !CellInt(r, 0, 2, t))
        return AT_RC_ERROR;
    if (t < 0 || t > kMaxRecords || u < 0 || u > t) return AT_RC_ERROR;
    if (used) *used = u;
    if (total) *total = t;
    m_cur_memtype = mem;
    return AT_RC_OK;
}

int Connection::CountSms(const CString& mem, std::vector<int>& out) {
    out.clear();
    std::string wm;
    if (!ToWire(mem, wm)) return AT_RC_ERROR;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_eqsi_set(ch, wm.c_str(), &r); });
    // These defaults remain when the command is accepted but its row is short or has another
    // prefix; the result is then {1, 1, 0}.
    int first = 1, last = 1, used = 0;
    // When medrv_at_eqsi_set fails for whatever reason, the range is built from the +CPMS usage:
    // total 50 and used 3 give {1, 50, 3}. This way also selects mem. A total of 0 puts last below
    // first and ends in AT_RC_ERROR.
    if (rc != AT_RC_OK) {
        int total = 0, u = 0;
        int rc2 = GetSmsStorageUsage(mem, &total, &u);
        if (rc2 != AT_RC_OK) return rc2;
        last = total;
        used = u;
    } else if (RowCols(r, 0) >= 5 && r.HasPrefix("+EQSI")) {
        if (!CellInt(r, 0, 2, first) || !CellInt(r, 0, 3, last) || !CellInt(r, 0, 4, used))
            return AT_RC_ERROR;
    }
    if (last < first || first < 0 || used < 0) return AT_RC_ERROR;
    if (last > kMaxRecords || used > last - first + 1) return AT_RC_ERROR;
    out = {first, last, used};
    return AT_RC_OK;
}

int Connection::GetSmsc(CString& out) {
    out.Empty();
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_csca_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+CSCA")) return AT_RC_ERROR;
    r.GetCString(out, 0, 1);
    int type = 0;
    // Type 145 marks an international number, whose '+' is added unless the text already has it:
    // "4512" with 145 becomes "+4512".
    if (CellInt(r, 0, 2, type) && type == 145 && !(out.GetLength() > 0 && out.GetAt(0) == L'+'))
        out = CString("+") + out;
    return AT_RC_OK;
}

int Connection::SetSmsc(const CString& address) {
    std::string w;
    if (!ToWire(address, w)) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_csca_set(ch, w.c_str(), &r); });
}

int Connection::SetSmsFormat(int mode) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cmgf_set(ch, mode, &r); });
}

int Connection::SetSmsStat(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_esmss_set(ch, n, &r); });
}

int Connection::SetSmsIndication(int mode, int mt, int bm, int ds, int bfr) {
    ATCNMIPARAM p{mode, mt, bm, ds, bfr};
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cnmi_set(ch, &p, &r); });
}

// ---- SMS records ----

int Connection::ReadSms(int index, ATRESULT* out) {
    if (!out || index < 0) return AT_RC_ERROR;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cmgr_set(ch, index, out); });
}

// In PDU mode +CMGS counts the octets of the TPDU alone, without the service centre address that
// leads the text. tpduLength is passed as given and is not compared with pduHex here.
int Connection::SendSmsPdu(int tpduLength, const std::string& pduHex, ATRESULT* out) {
    // The PDU goes after the prompt and ends with Ctrl-Z: only hexadecimal text may travel.
    if (!out || tpduLength < 1 || !conn::IsHex(pduHex)) return AT_RC_ERROR;
    // A "+CMS ERROR:" ends the exchange with its number, which reaches the caller unchanged.
    return Run(
        [&](ATCHANNEL* ch) { return medrv_at_cmgs_set(ch, pduHex.c_str(), tpduLength, out); });
}

int Connection::DeleteSms(int index, ATRESULT* out) {
    if (!out || index < 0) return AT_RC_ERROR;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cmgd_set(ch, index, -1, out); });
}

int Connection::WriteSmsPdu(int tpduLength, int stat, const std::string& pduHex, ATRESULT* out) {
    if (!out || tpduLength < 1 || !conn::IsHex(pduHex)) return AT_RC_ERROR;
    return Run([&](ATCHANNEL* ch) {
        return medrv_at_cmgw_set(ch, pduHex.c_str(), tpduLength, stat, out);
    });
}

// ---- phonebook ----

int Connection::SelectPbStorage(const CString& mem) {
    // Remembers the selection as SelectSmsStorage does. The IsEmpty test keeps two empty strings
    // from counting as a match, so an empty name is refused below even while nothing is selected.
    if (!m_cur_pbmemtype.IsEmpty() && mem == m_cur_pbmemtype) return AT_RC_OK;
    std::string w;
    if (mem.IsEmpty() || !ToWire(mem, w)) return AT_RC_ERROR;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cpbs_set(ch, w.c_str(), &r); });
    if (rc != AT_RC_OK) {
        m_cur_pbmemtype.Empty();
        return rc;
    }
    m_cur_pbmemtype = mem;
    return AT_RC_OK;
}

// The value of what chooses the queries: 3 reads only +CPBS, 2 asks for +CPBR and then +CPBS, and
// a value without bit 1 stops after +CPBR with used 0. Values not queried keep their defaults, so
// 3 reports both lengths as 20. info is written only on success.
int Connection::CountPbk(const CString& mem, int info[4], int what) {
    if (!info) return AT_RC_ERROR;
    int rc = SelectPbStorage(mem);
    if (rc != AT_RC_OK) return rc;
    int capacity = 100, used = 0, numLen = 20, textLen = 20;
    if (what != 3) {
        ATRESULT r;
        rc = Run([&](ATCHANNEL* ch) { return medrv_at_cpbr_test(ch, &r); });
        if (rc != AT_RC_OK) return rc;
        if (!r.HasPrefix("+CPBR") || RowCols(r, 0) < 2) return AT_RC_ERROR;
        const ATPARAM& range = r.rows[0][1];
        if (range.nKind != AT_PARAM_INT) return AT_RC_ERROR;
        // A range cell holds its bounds; a plain number holds the count itself.
        capacity = (range.nLow != 0 || range.nHigh != 0) ? range.nHigh : range.nValue;
        if (RowCols(r, 0) >= 4) {
            if (!CellInt(r, 0, 2, numLen) || !CellInt(r, 0, 3, textLen)) return AT_RC_ERROR;
            if (numLen < 10) numLen = 10;
            if (textLen < 10) textLen = 10;
        }
        if (capacity < 0 || capacity > kMaxRecords || numLen > kMaxFieldLength ||
            textLen > kMaxFieldLength)
            return AT_RC_ERROR;
        if (!(what & 0x2)) {
            info[0] = capacity;
            info[1] = used;
            info[2] = numLen;
            info[3] = textLen;
            return AT_RC_OK;
        }
    }
    ATRESULT r;
    rc = Run([&](ATCHANNEL* ch) { return medrv_at_cpbs_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+CPBS")) return AT_RC_ERROR;
    int u = 0, total = 0;
    // A count that is missing or not above 0 leaves the earlier value, so a modem that reports no
    // total keeps the capacity found so far.
    if (CellInt(r, 0, 2, u) && u > 0) used = u;
    if (CellInt(r, 0, 3, total) && total > 0) capacity = total;
    if (capacity > kMaxRecords || used > capacity) return AT_RC_ERROR;
    info[0] = capacity;
    info[1] = used;
    info[2] = numLen;
    info[3] = textLen;
    return AT_RC_OK;
}

// The names are the children of column 1, as in ("SM","ME"). They are added to out without
// clearing it; an answer without that column adds nothing and still succeeds.
int Connection::ListPbStorages(std::vector<CString>& out) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cpbs_test(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+CPBS")) return AT_RC_ERROR;
    if (RowCols(r, 0) < 2) return AT_RC_OK;
    for (const ATPARAM& m : r.rows[0][1].children)
        if (m.nKind == AT_PARAM_STRING) out.push_back(CString(m.strText.c_str()));
    return AT_RC_OK;
}

int Connection::ReadPbEntry(int index, ATRESULT* out) {
    if (!out || index < 0) return AT_RC_ERROR;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cpbr_set(ch, index, out); });
}

int Connection::ReadPbRange(int first, int last, ATRESULT* out) {
    if (!out || first < 1 || last < first) return AT_RC_ERROR;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cpbr_range(ch, first, last, out); });
}

int Connection::WritePbEntry(int index, const std::string& text, ATRESULT* out) {
    if (!out) return AT_RC_ERROR;
    // Only index -1 uses the text, which is checked under the rule for unquoted values. For an
    // index of 0 or more the text is ignored and nullptr is passed in its place.
    if (index == -1) {
        if (text.empty() || !WireOk(text, Wire::Unquoted)) return AT_RC_ERROR;
        return Run([&](ATCHANNEL* ch) { return medrv_at_cpbw_set(ch, -1, text.c_str(), out); });
    }
    if (index < 0) return AT_RC_ERROR;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cpbw_set(ch, index, nullptr, out); });
}

int Connection::WritePbEntry(int index, const CString& text, ATRESULT* out) {
    std::string w;
    if (!ToWire(text, w, Wire::Unquoted)) return AT_RC_ERROR;
    return WritePbEntry(index, w, out);
}

// ---- character set ----

int Connection::SetCharset(const char* name) {
    if (!name || !*name || !WireOk(name)) return AT_RC_ERROR;
    if (m_cur_charset == name) return AT_RC_OK;
    std::string n = name;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cscs_set(ch, n.c_str(), &r); });
    if (rc != AT_RC_OK) {
        m_cur_charset.clear();
        return rc;
    }
    m_cur_charset = n;
    // The listener is loaded once, so the pointer tested is the pointer called. When the set was
    // already active, the function has returned above and the listener hears nothing.
    if (CharsetListener l = m_charsetListener.load()) l(n.c_str());
    return AT_RC_OK;
}

int Connection::ProbeUcs2x81() {
    // A copy is needed because SetCharset changes m_cur_charset during the trial.
    std::string kept = m_cur_charset;
    if (SetCharset("UCS2_0x81") == AT_RC_OK) m_b0x81CharSet = true;
    // Clearing the remembered name forces the old set to be sent again, even when the trial was
    // refused. If no set was remembered before, kept is empty and SetCharset returns AT_RC_ERROR,
    // so a set has to be selected before probing.
    m_cur_charset.clear();
    return SetCharset(kept.c_str());
}
