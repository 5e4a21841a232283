// Connection: supplementary services (barring, forwarding, waiting, caller identity) sent as
// control strings through the modem's USSD command, and USSD.
#include "ATCommands.h"
#include "Connection.h"
#include "ConnectionUtil.h"
#include "TextConv.h"

using conn::CellInt;
using conn::RowCols;
using conn::RowPrefix;
using conn::ToWire;

namespace {

// The longest USSD text the modem takes, as sent (plain or UCS-2 hexadecimal).
constexpr size_t kMaxUssd = 200;

// Nothing is escaped here, so s must not contain a quote or CR; the callers build it from digits,
// '*' and '#' only. "*#43#" becomes AT+ECUSD=1,1,"*#43#" and a CR.
std::string ControlString(const std::string& s) {
    return "AT+ECUSD=1,1,\"" + s + "\"\r";
}

}  // namespace

bool Connection::SetBarringPassword(const CString& password) {
    if (password.GetLength() != 4) return false;
    std::string w;
    for (int i = 0; i < 4; ++i) {
        wchar_t c = password.GetAt(i);
        // Compared before the narrowing cast, so a character such as U+0130, whose low byte is the
        // digit '0', is refused.
        if (c < L'0' || c > L'9') return false;
        w += static_cast<char>(c);
    }
    // Taken only after all four digits have passed, so readers see either the old password or the
    // complete new one.
    std::lock_guard<std::mutex> l(m_settingLock);
    m_strBarringPwd = w;
    return true;
}

CString Connection::GetBarringPassword() const {
    std::lock_guard<std::mutex> l(m_settingLock);
    return CString(m_strBarringPwd.c_str());
}

// Sends text exactly as given: the caller supplies the complete command line, including its
// closing CR, and picks the sender that collects the matching rows in out.
int Connection::SendSs(int (*sender)(ATCHANNEL*, const char*, ATRESULT*), const std::string& text,
                       ATRESULT* out) {
    return Run([&](ATCHANNEL* ch) { return sender(ch, text.c_str(), out); });
}

// ---- barring ----

int Connection::GetFacLock(int* classes, const char* facility, int serviceClass) {
    if (!facility) return AT_RC_ERROR;
    // Cleared up front, so a query that fails later leaves 0 here and not an old mask.
    if (classes) *classes = 0;
    std::string cmd;
    std::string pwd;
    {
        // The password is copied and the lock released before the command waits for the modem, so
        // a thread that sets or reads it is not held up meanwhile.
        std::lock_guard<std::mutex> l(m_settingLock);
        pwd = m_strBarringPwd;
    }
    if (!BuildBarringCommand(cmd, facility, 2, serviceClass, "", pwd)) return AT_RC_ERROR;
    ATRESULT r;
    int rc = SendSs(medrv_query_ss_clck, cmd, &r);
    if (rc != AT_RC_OK) return rc;
    int mask = 0;
    for (unsigned row = 0; row < r.rows.size(); ++row) {
        if (RowPrefix(r, row) != "+CLCK") return AT_RC_ERROR;
        int status = 0, cls = 0;
        if (!CellInt(r, row, 1, status)) return AT_RC_ERROR;
        // Only active rows add their class: "+CLCK: 1,1" and "+CLCK: 1,4" give the mask 5. An
        // answer without rows gives 0 and success.
        if (status != 1) continue;
        if (CellInt(r, row, 2, cls)) {
            if (cls < 0 || cls > 255) return AT_RC_ERROR;
            mask |= cls;
        } else {
            // An active row without a class stands for the class that was asked for, or 1 (voice)
            // when none was. It replaces what earlier rows collected.
            mask = serviceClass > 0 ? serviceClass : 1;
        }
    }
    if (classes) *classes = mask;
    return AT_RC_OK;
}

int Connection::SetFacLock(const char* facility, bool lock, const CString& password,
                           int serviceClass) {
    if (!facility) return AT_RC_ERROR;
    std::string pwd, def;
    if (!ToWire(password, pwd)) return AT_RC_ERROR;
    {
        std::lock_guard<std::mutex> l(m_settingLock);
        def = m_strBarringPwd;
    }
    std::string cmd;
    // Both passwords are handed over, the caller's and the stored default; the builder decides
    // which of them the string carries.
    if (!BuildBarringCommand(cmd, facility, lock ? 1 : 0, serviceClass, pwd, def))
        return AT_RC_ERROR;
    ATRESULT r;
    return SendSs(medrv_send_ss_clck, cmd, &r);
}

// ---- forwarding ----

int Connection::ReadCF(CFSTRUCT* cf) {
    if (!cf) return AT_RC_ERROR;
    std::string cmd;
    // The record is request and result in one: the query is built from it first, and the rows are
    // written back into it below.
    if (!BuildForwardingCommand(cmd, 2, *cf)) return AT_RC_ERROR;
    ATRESULT r;
    int rc = SendSs(medrv_query_ss_ccfc, cmd, &r);
    if (rc != AT_RC_OK) return rc;
    // Reset only after the query has succeeded, because the rows below add their classes one by
    // one.
    cf->nClass = 0;
    int answer = AT_RC_OK;
    for (unsigned row = 0; row < r.rows.size(); ++row) {
        if (RowCols(r, row) < 3 || RowPrefix(r, row) != "+CCFC") {
            // Leaves the loop instead of returning, so bStatus is still brought in line with the
            // classes collected before the bad row; the answer is 100 all the same.
            answer = AT_RC_ERROR;
            break;
        }
        int status = 0, cls = 0;
        if (!CellInt(r, row, 1, status) || !CellInt(r, row, 2, cls) || cls < 0 || cls > 255) {
            answer = AT_RC_ERROR;
            break;
        }
        // The range check above guarantees that the cast loses nothing.
        uint8_t mask = static_cast<uint8_t>(cls);
        if (status > 0 && mask != 0 && RowCols(r, row) >= 4) {
            cf->nClass |= mask;
            CString number;
            r.GetCString(number, row, 3);
            // An international number comes without its '+' and with type 145; keep the
            // '+' so that writing the record back forwards to the same number.
            int type = 0;
            if (CellInt(r, row, 4, type) && type == 145 && !number.IsEmpty() &&
                number.GetAt(0) != L'+')
                number = CString("+") + number;
            // Number and time are stored per class. "+CCFC: 1,1,"491234",145" sets bit 1 in nClass
            // and stores "+491234" for class 1.
            cf->SetNumber(number, mask);
            int seconds = 0;
            // The prefix counts as a column, so the no-reply time in column 7 needs a row of at
            // least eight.
            if (RowCols(r, row) >= 8 && CellInt(r, row, 7, seconds))
                cf->SetNoReplyTime(seconds, mask);
        }
    }
    // The status is derived, not read: 1 as soon as one class has an active forwarding, otherwise
    // 0.
    cf->bStatus = cf->nClass != 0 ? 1 : 0;
    return answer;
}

int Connection::WriteCF(CFSTRUCT* cf) {
    if (!cf) return AT_RC_ERROR;
    std::string cmd;
    // bStatus selects the operation in the place where ReadCF passes 2 for a query, so it must be
    // set before the call.
    if (!BuildForwardingCommand(cmd, cf->bStatus, *cf)) return AT_RC_ERROR;
    ATRESULT r;
    return SendSs(medrv_send_ss_ccfc, cmd, &r);
}

// ---- waiting ----

int Connection::ReadCW(int* classes, int serviceClass) {
    // A class below 1 leaves the class out and asks with "*#43#"; class 1 asks with "*#43*1#".
    std::string s = serviceClass < 1 ? "*#43#" : "*#43*" + std::to_string(serviceClass) + "#";
    ATRESULT r;
    int rc = SendSs(medrv_query_ss_ccwa, ControlString(s), &r);
    if (rc != AT_RC_OK) return rc;
    // Unlike the barring query, an OK without any row is an error here, not an empty mask.
    if (r.rows.empty()) return AT_RC_ERROR;
    int mask = 0;
    for (unsigned row = 0; row < r.rows.size(); ++row) {
        int status = 0, cls = 0;
        if (RowCols(r, row) < 3 || RowPrefix(r, row) != "+CCWA" || !CellInt(r, row, 1, status) ||
            !CellInt(r, row, 2, cls) || cls < 0 || cls > 255)
            return AT_RC_ERROR;
        // Inactive rows must be well formed too but add nothing; active rows for classes 1 and 4
        // give 5.
        if (status != 0) mask |= cls;
    }
    if (classes) *classes = mask;
    return AT_RC_OK;
}

int Connection::WriteCW(bool enable, int serviceClass) {
    // '*' switches on and '#' switches off: enabling class 1 sends "*43*1#", disabling without a
    // class sends "#43#".
    std::string s = enable ? "*43" : "#43";
    if (serviceClass > 0) {
        s += '*';
        s += std::to_string(serviceClass);
    }
    s += '#';
    ATRESULT r;
    return SendSs(medrv_send_ss_ccwa, ControlString(s), &r);
}

int Connection::SetCallWaitingReport(unsigned char n) {
    ATRESULT r;
    // A direct AT+CCWA command, not a control string, so the CR is added here. to_string prints
    // the unsigned char as a number, not as a character.
    return SendSs(medrv_send_ss_ccwa, "AT+CCWA=" + std::to_string(n) + "\r", &r);
}

int Connection::SetSsNotification(int n, int m) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cssn_set(ch, n, m, &r); });
}

// ---- caller identity ----

int Connection::GetClir(int* n, int* m) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return medrv_at_clir_read(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    int vn = 0, vm = 0;
    // Both values must be present before either is stored, so a refused answer changes neither *n
    // nor *m.
    if (!r.HasPrefix("+CLIR") || !CellInt(r, 0, 1, vn) || !CellInt(r, 0, 2, vm)) return AT_RC_ERROR;
    if (n) *n = vn;
    if (m) *m = vm;
    return AT_RC_OK;
}

int Connection::SetClir(int n) {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_clir_set(ch, n, &r); });
}

// ---- USSD ----

int Connection::SetUssdMode(int n) {
    ATRESULT r;
    // Sets the mode alone: the null text means that no USSD string goes with it.
    return Run([&](ATCHANNEL* ch) { return medrv_at_cusd_set(ch, n, nullptr, 0, &r); });
}

int Connection::SendUssd(int n, const CString& text) {
    // Plain text only when every character is printable ASCII that cannot end the quoted
    // field or the line; anything else travels as UCS-2 hexadecimal, which cannot.
    bool plain = true;
    for (int i = 0; i < text.GetLength() && plain; ++i) {
        wchar_t c = text.GetAt(i);
        if (c < 0x20 || c > 0x7E || c == L'\\' || c == L';' || c == L'`' || c == L'"')
            plain = false;
    }
    std::string coded;
    // Data coding scheme 15 is the GSM default alphabet, 72 is UCS-2; it must match the way coded
    // is built below.
    int dcs = 15;
    if (plain) {
        coded = CStringToStdString(text);
    } else {
        coded = CStringToUcs2Hex(text);
        for (char& c : coded)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        dcs = 72;
    }
    // Measured after coding: 200 plain characters fit, but only 50 as UCS-2, where each 16-bit
    // unit takes four hexadecimal digits.
    if (coded.size() > kMaxUssd) return AT_RC_ERROR;
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at_cusd_set(ch, n, coded.c_str(), dcs, &r); });
}
