// Connection: network registration, operators, network type, packet-data context.
#include <cstring>

#include "ATCommands.h"
#include "Connection.h"
#include "ConnectionUtil.h"

using conn::CellInt;
using conn::Fits16;
using conn::RowCols;
using conn::ToWire;

namespace {

// Registration states of 3GPP TS 27.007 run from 0 to 10.
constexpr int kMaxRegStat = 10;
// An operator list longer than this is not a network scan but a broken answer.
constexpr size_t kMaxOperators = 128;

}  // namespace

// Shared tail of both registration reads: a failed command's code passes through as it is, and
// *stat is written only when the whole answer holds. Column 0 is the prefix, so "+CREG: 2,5" has
// the report setting 2 in column 1 and gives the state 5 from column 2. A row with a single number
// after the prefix is refused.
static int ReadRegStat(int rc, const ATRESULT& r, const char* prefix, int* stat) {
    if (rc != AT_RC_OK) return rc;
    int v = 0;
    if (!r.HasPrefix(prefix) || !CellInt(r, 0, 2, v) || v < 0 || v > kMaxRegStat)
        return AT_RC_ERROR;
    if (stat) *stat = v;
    return AT_RC_OK;
}

int Connection::GetRegStatus(int* stat) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_creg_read(ch, &r); });
    return ReadRegStat(rc, r, "+CREG", stat);
}

int Connection::GetGprsRegStatus(int* stat) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cgreg_read(ch, &r); });
    return ReadRegStat(rc, r, "+CGREG", stat);
}

int Connection::GetOperator(int format, int* mode, CString& oper) {
    ATRESULT r;
    // Mode 3 changes only the format in which the operator is reported, not the network selection,
    // so it has to come before the read whose answer depends on it.
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cops_set(ch, 3, format, nullptr, -1, &r); });
    if (rc != AT_RC_OK) return rc;
    // The result object is reused; emptying it makes sure that row 0 below belongs to the read.
    r.Clear();
    rc = Run([&](ATCHANNEL* ch) { return medrv_at_cops_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    oper.Empty();
    int m = 0;
    if (!r.HasPrefix("+COPS") || !CellInt(r, 0, 1, m)) return AT_RC_ERROR;
    // Stored before the operator is checked, so the caller can have a new mode together with the
    // answer 100, as for "+COPS: 0", which names no operator.
    if (mode) *mode = m;
    // Column 3 is the operator alone; an access technology after it is a column of its own.
    if (!r.GetCString(oper, 0, 3)) return AT_RC_ERROR;
    return AT_RC_OK;
}

int Connection::ListOperator(std::vector<OPERINFOEX>& out) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cops_test(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+COPS")) return AT_RC_ERROR;
    size_t found = 0;
    for (unsigned col = 1; col < RowCols(r, 0); ++col) {
        const ATPARAM& g = r.rows[0][col];
        // An entry without an access technology (a standard form) has four members.
        if (g.nKind != AT_PARAM_GROUP || g.children.size() < 4) continue;
        // New entries are added behind what out already holds. The 129th operator ends the call
        // with 100, and the 128 before it stay in out.
        if (++found > kMaxOperators) return AT_RC_ERROR;
        OPERINFOEX e;
        const ATPARAM& stat = g.children[0];
        // A member of another kind or beyond 16 bits is skipped, not refused.
        // (2,"Long","Short","00101",7) gives nStat 2, strNumeric "00101" and nAcT 7; the short
        // name is not kept.
        if (stat.nKind == AT_PARAM_INT && Fits16(stat.nValue))
            e.nStat = static_cast<int16_t>(stat.nValue);
        if (g.children[1].nKind == AT_PARAM_STRING)
            e.strLongName = CString(g.children[1].strText.c_str());
        if (g.children[3].nKind == AT_PARAM_STRING)
            e.strNumeric = CString(g.children[3].strText.c_str());
        if (g.children.size() >= 5 && g.children[4].nKind == AT_PARAM_INT &&
            Fits16(g.children[4].nValue))
            e.nAcT = static_cast<int16_t>(g.children[4].nValue);
        out.push_back(e);
    }
    return AT_RC_OK;
}

int Connection::SetOperator(int mode, const CString& oper, int act) {
    ATRESULT r;
    if (mode == 1) {
        std::string w;
        if (!ToWire(oper, w)) return AT_RC_ERROR;
        // Format 2 means that oper must be the numeric network code, such as "00101", not a name.
        return Run([&](ATCHANNEL* ch) { return medrv_at_cops_set(ch, 1, 2, w.c_str(), act, &r); });
    }
    if (mode == 0)
        return Run([&](ATCHANNEL* ch) { return medrv_at_cops_set(ch, 0, -1, nullptr, -1, &r); });
    // Any other mode sends nothing and still answers 0.
    return AT_RC_OK;
}

int Connection::QueryRatPs(int* c1, int* c2, int* c3, int* c4) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_erat_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+ERAT")) return AT_RC_ERROR;
    int v1 = r.GetInt(0, 1), v2 = r.GetInt(0, 2), v3 = r.GetInt(0, 3), v4 = r.GetInt(0, 4);
    // The values go out before they are judged, so they may have changed even when the answer is
    // 100. The fourth is never tested.
    if (c1) *c1 = v1;
    if (c2) *c2 = v2;
    if (c3) *c3 = v3;
    if (c4) *c4 = v4;
    if (v1 < 0 || v2 < 0 || v3 < 0 || v3 == 255 || v1 == 255) return AT_RC_ERROR;
    return AT_RC_OK;
}

int Connection::SetNetWorkType(int mode) {
    if (mode < 0 || mode > 3) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_erat_set(ch, mode, &r); });
}

int Connection::SetAPN(const CString& apn) {
    std::string w;
    if (!ToWire(apn, w)) return AT_RC_ERROR;
    // The zero fill also ends szApn: strncpy writes no terminator when the text fills its limit,
    // and the last byte is left untouched.
    ATPDPCONTEXT ctx{};
    ctx.nCid = 1;
    std::strcpy(ctx.szPdpType, "IP");
    std::strncpy(ctx.szApn, w.c_str(), sizeof(ctx.szApn) - 1);  // at most 63 characters
    ctx.szPdpAddr[0] = 0;
    ctx.nDComp = 0;
    ctx.nHComp = 0;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cgdcont_set(ch, &ctx, &r); });
}
