// Connection: SIM, PIN, identity, power and initialisation.
#include "ATCommands.h"
#include "Connection.h"
#include "ConnectionUtil.h"

using conn::CellInt;
using conn::CellText;
using conn::ToWire;

namespace {

// Tries left are small counters; anything else is a broken answer.
constexpr int kMaxTries = 255;

}  // namespace

// ---- SIM and PIN ----

int Connection::QuerySim(int* state) {
    return ReadInt(medrv_at_esims_read, "+ESIMS", state);
}

// Column 0 of the answer row holds the prefix, so the state text is read from column 1. A wrong
// prefix or a missing text gives AT_RC_ERROR even though the command itself succeeded.
int Connection::QueryPin(std::string& state) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cpin_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+CPIN") || !CellText(r, 0, 1, state)) return AT_RC_ERROR;
    return AT_RC_OK;
}

int Connection::QueryPin2(std::string& state) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_epin2_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    if (!r.HasPrefix("+EPIN2") || !CellText(r, 0, 1, state)) return AT_RC_ERROR;
    return AT_RC_OK;
}

// Picks one of the four counters in the +EPINC answer; column 0 is the prefix, so 1 to 4 are
// valid. count is written only after the value has passed the range check, and it may be null.
int Connection::QueryPinCount(int* count, unsigned column) {
    if (column < 1 || column > 4) return AT_RC_ERROR;
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_epinc_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    int v = 0;
    if (!r.HasPrefix("+EPINC") || !CellInt(r, 0, column, v) || v < 0 || v > kMaxTries)
        return AT_RC_ERROR;
    if (count) *count = v;
    return AT_RC_OK;
}

// An empty newPin is passed as nullptr rather than as an empty string. +CPIN takes a second value
// when the first one is a PUK, so the same call also serves to unblock.
int Connection::PinValidate(const CString& pin, const CString& newPin) {
    std::string p, n;
    if (!ToWire(pin, p) || !ToWire(newPin, n)) return AT_RC_ERROR;
    ATRESULT r;
    // The lambda refers to p, n and r, which are locals of this call, so it must not be kept or
    // called after Run has returned.
    return Run([&](ATCHANNEL* ch) {
        return medrv_at_cpin_set(ch, p.c_str(), n.empty() ? nullptr : n.c_str(), &r);
    });
}

int Connection::Pin2Validate(const CString& pin2, const CString& newPin2) {
    std::string p, n;
    if (!ToWire(pin2, p) || !ToWire(newPin2, n)) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) {
        return medrv_at_epin2_set(ch, p.c_str(), n.empty() ? nullptr : n.c_str(), &r);
    });
}

// Unlike in PinValidate, an empty new PIN travels as an empty string and not as nullptr. A null
// facility also becomes an empty string.
int Connection::UnblockPIN(const char* facility, const CString& puk, const CString& newPin) {
    std::string p, n;
    if (!ToWire(puk, p) || !ToWire(newPin, n)) return AT_RC_ERROR;
    std::string f = facility ? facility : "";
    ATRESULT r;
    return Run(
        [&](ATCHANNEL* ch) { return medrv_at_epin_set(ch, p.c_str(), n.c_str(), f.c_str(), &r); });
}

int Connection::ChangePwd(const CString& facility, const CString& oldPwd, const CString& newPwd) {
    std::string f, o, n;
    if (!ToWire(facility, f) || !ToWire(oldPwd, o) || !ToWire(newPwd, n)) return AT_RC_ERROR;
    ATRESULT r;
    return Run(
        [&](ATCHANNEL* ch) { return medrv_at_cpwd_set(ch, f.c_str(), o.c_str(), n.c_str(), &r); });
}

// Mode 2 asks +CLCK for the state of the "SC" lock without changing it, so no password goes along.
// A status above 0 is reported as 1; locked stays untouched when the call fails.
int Connection::GetSimLock(signed char* locked) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_clck_set(ch, "SC", 2, nullptr, -1, &r); });
    if (rc != AT_RC_OK) return rc;
    int status = 0;
    if (!r.HasPrefix("+CLCK") || !CellInt(r, 0, 1, status)) return AT_RC_ERROR;
    if (locked) *locked = status > 0 ? 1 : 0;
    return AT_RC_OK;
}

// Mode 1 sets and mode 0 clears the lock that GetSimLock reads; the PIN is passed in both
// directions.
int Connection::SetSimLock(bool lock, const CString& pin) {
    std::string p;
    if (!ToWire(pin, p)) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) {
        return medrv_at_clck_set(ch, "SC", lock ? 1 : 0, p.c_str(), -1, &r);
    });
}

// The +CIMI answer is a bare number without a prefix, so the text sits in column 0. The result of
// GetCString is not tested, so a caller that needs digits has to check the length, as GetSimOwner
// does.
int Connection::GetIMSI(CString& out) {
    out.Empty();
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cimi(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    r.GetCString(out, 0, 0);
    return AT_RC_OK;
}

int Connection::GetSimOwner(CString& out) {
    CString imsi;
    int rc = GetIMSI(imsi);
    if (rc != AT_RC_OK) return rc;
    // The first five digits are the country code and two digits of the network code:
    // 001010123456789 gives 00101. A shorter IMSI gives an empty string, still with AT_RC_OK.
    out = imsi.GetLength() >= 5 ? imsi.Mid(0, 5) : CString();
    return AT_RC_OK;
}

int Connection::GetIMEI(CString& out) {
    out.Empty();
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cgsn(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    r.GetCString(out, 0, 0);
    return AT_RC_OK;
}

int Connection::GetVersion(CString& out) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_verno_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    // This answer carries a prefix in column 0, so the text comes from column 1, unlike in
    // GetIMEI.
    if (!r.GetCString(out, 0, 1)) return AT_RC_ERROR;
    return AT_RC_OK;
}

int Connection::GetVERNO(CString& out) {
    return GetVersion(out);
}

int Connection::SetDbgPort(bool on) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_eswm_set(ch, 1, on ? 1 : 0, &r); });
}

// The value is inverted here: on sends 0 and off sends 1, while SetDbgPort sends 1 for on.
int Connection::SetLogMode(bool on) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_eswm_set(ch, 2, on ? 0 : 1, &r); });
}

// ---- power and initialisation ----

int Connection::SetSleepMode(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_eslp_set(ch, n, &r); });
}

int Connection::EchoOff() {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_e0(ch, &r); });
}

int Connection::SetErrorReport(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cmee_set(ch, n, &r); });
}

// The first read only finds out whether the modem answers; its value is not used, and a failure
// ends the call before anything is set. The result of medrv_at_cmer_set is ignored, so a modem
// that refuses it is still switched to fun.
int Connection::PowerOn(int fun) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_cfun_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    r.Clear();
    Run([&](ATCHANNEL* ch) { return medrv_at_cmer_set(ch, 1, 0, 0, 1, -1, -1, &r); });
    return SetFunctionality(fun);
}

int Connection::SetFunctionality(int fun) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cfun_set(ch, fun, -1, &r); });
}

int Connection::PowerOff() {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_eslp_set(ch, 1, &r); });
    // Only a timeout stops the sequence. After another error medrv_at_esln is still sent, and its
    // code is the one the caller gets.
    if (rc == AT_RC_TIMEOUT) return rc;
    r.Clear();
    return Run([&](ATCHANNEL* ch) { return medrv_at_esln(ch, &r); });
}

int Connection::SetInd(int mask) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_eind_set(ch, mask, &r); });
}

int Connection::QueryInd(int* value) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_eind(ch, &r); });
    // A modem without the indication query leaves the caller's value as it was.
    if (rc != AT_RC_OK) return AT_RC_OK;
    int v = 0;
    if (!r.HasPrefix("+EIND") || !CellInt(r, 0, 1, v) || v < 0) return AT_RC_ERROR;
    if (value) *value = v;
    return AT_RC_OK;
}

// If the first command fails, the second is not sent. If the second fails, the first setting stays
// in force.
int Connection::SetRegReport(int creg, int cgreg) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_creg_set(ch, creg, &r); });
    if (rc != AT_RC_OK) return rc;
    r.Clear();
    return Run([&](ATCHANNEL* ch) { return medrv_at_cgreg_set(ch, cgreg, &r); });
}

int Connection::SetSignalReport(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_ecsq_set(ch, n, &r); });
}

int Connection::SetBearerReport(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_psbearer_set(ch, n, &r); });
}
