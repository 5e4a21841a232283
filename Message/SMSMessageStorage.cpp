// SMSMessage: the storage operations that move a message between the computer and the modem.
#include <cstdlib>
#include <string>
#include <vector>

#include "ATResult.h"
#include "CodePages.h"
#include "Connection.h"
#include "SMSMessage.h"
#include "medrv.h"

int g_smsConcatRef = 0;

namespace {

constexpr int kMaxParts = 10;

struct Plan {
    // Cut points of the text: [begin, end) character ranges, one per part.
    std::vector<std::pair<size_t, size_t>> parts;
};

// Cuts a plain text into the parts it is sent or written in: one part when it fits a single
// message, else parts that leave room for the concatenation header. Septets (7-bit) or 16-bit
// units (UCS-2) are counted, so that an escaped character or a surrogate pair is never cut and
// no part overflows.
template <class Text, class Cost>
bool PlanParts(const Text& text, unsigned single, unsigned part, Cost cost, Plan& plan) {
    plan.parts.clear();
    unsigned total = 0;
    for (auto c : text) total += cost(c);
    if (total <= single) {
        plan.parts.emplace_back(0, text.size());
        return true;
    }
    size_t begin = 0;
    unsigned used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned c = cost(text[i]);
        if (used + c > part) {
            plan.parts.emplace_back(begin, i);
            begin = i;
            used = 0;
        }
        used += c;
    }
    plan.parts.emplace_back(begin, text.size());
    return plan.parts.size() <= static_cast<size_t>(kMaxParts);
}

// The scheme-0 or scheme-8 plan of a message's plain text; false for any other scheme or a text
// beyond ten parts.
bool PlanMessage(const SMSMessage& m, Plan& plan, std::string& text, std::wstring& wtext) {
    if (m.GetAlphabet() == 8) {
        wtext = m.GetWText();
        auto units = [](wchar_t c) { return static_cast<uint32_t>(c) > 0xFFFF ? 2u : 1u; };
        return PlanParts(wtext, 70, 67, units, plan);
    }
    if (m.GetAlphabet() == 0 && !m.message_wtext.empty()) {
        // Greek capitals or the euro sign: cut the wide text; a character the alphabet cannot
        // hold refuses the message.
        wtext = m.message_wtext;
        for (wchar_t c : wtext)
            if (GsmSeptetCount(static_cast<uint32_t>(c)) == 0) return false;
        auto septets = [](wchar_t c) {
            return static_cast<unsigned>(GsmSeptetCount(static_cast<uint32_t>(c)));
        };
        return PlanParts(wtext, 160, 153, septets, plan);
    }
    if (m.GetAlphabet() == 0) {
        text = m.GetText();
        auto septets = [](char c) {
            return Latin1ToGsmExt(static_cast<unsigned char>(c)) != kGsmNoCharacter ? 2u : 1u;
        };
        return PlanParts(text, 160, 153, septets, plan);
    }
    return false;
}

// The reference of the next plain concatenated message. Unsigned arithmetic: the sum wraps
// instead of overflowing.
uint8_t NextConcatRef() {
    g_smsConcatRef = static_cast<int>(static_cast<unsigned>(std::rand()) +
                                      static_cast<unsigned>(g_smsConcatRef) + 1u);
    return static_cast<uint8_t>(g_smsConcatRef & 0xFF);
}

// Puts part s of t of the plan into the working copy.
void PreparePart(SMSMessage& copy, const Plan& plan, size_t s, uint8_t ref, const std::string& text,
                 const std::wstring& wtext) {
    const auto [begin, end] = plan.parts[s];
    if (copy.GetAlphabet() == 8) {
        copy.message_wtext = wtext.substr(begin, end - begin);
        copy.message_text.clear();
    } else if (!wtext.empty()) {
        copy.message_wtext = wtext.substr(begin, end - begin);
        copy.message_text.clear();
    } else {
        copy.message_text = text.substr(begin, end - begin);
        copy.message_wtext.clear();
    }
    copy.m_TPUD_list.clear();
    const uint8_t element[5] = {0x00, 0x03, ref, static_cast<uint8_t>(plan.parts.size()),
                                static_cast<uint8_t>(s + 1)};
    copy.SetConcatHeader(element, sizeof element);
}

std::string FirstPrefix(const ATRESULT& r) {
    std::string p;
    if (!r.rows.empty()) r.GetStdString(p, 0, 0);
    return p;
}

}  // namespace

bool SMSMessage::SendPdu(Connection* conn, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!conn) return false;
    std::string hex;
    if (!EncodeSubmitPdu(hex)) return false;
    const int length = static_cast<int>(hex.size() / 2) - GetSCAddressLength();
    ATRESULT r;
    const int rc = conn->SendSmsPdu(length, hex, &r);
    if (rc == AT_RC_OK) {
        const std::string prefix = FirstPrefix(r);
        if (!r.rows.empty() && prefix != "ERROR" && prefix != "+CMS ERROR") {
            msgstatus = kStatusSentByApp;
            e = AT_RC_OK;
            return true;
        }
        if (prefix == "+CMS ERROR" && r.GetInt(0, 1) > 0) e = r.GetInt(0, 1);
        return false;
    }
    // A time-out, a "+CMS ERROR" number or another failure of the exchange, as it came.
    e = rc;
    return false;
}

bool SMSMessage::SendEms(Connection* conn, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!PackEms()) return false;
    std::list<std::string> parts;
    parts.swap(m_TPUD_list);
    for (std::string& part : parts) {
        m_TPUD_list.clear();
        m_TPUD_list.push_back(std::move(part));
        if (!SendPdu(conn, &e)) {
            m_TPUD_list.clear();
            return false;
        }
    }
    m_TPUD_list.clear();
    return true;
}

bool SMSMessage::Send(Connection* conn, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!conn) return false;
    if (BindEms()) return SendEms(conn, &e);

    SMSMessage copy(*this);
    Plan plan;
    std::string text;
    std::wstring wtext;
    if (!PlanMessage(copy, plan, text, wtext)) return false;
    m_SMSTimeStamp.SetNow();
    if (plan.parts.size() == 1) return SendPdu(conn, &e);

    const uint8_t ref = NextConcatRef();
    for (size_t s = 0; s < plan.parts.size(); ++s) {
        PreparePart(copy, plan, s, ref, text, wtext);
        if (!copy.SendPdu(conn, &e)) return false;
    }
    msgstatus = kStatusSentByApp;
    e = AT_RC_OK;
    return true;
}

bool SMSMessage::Read(Connection* conn, CString memtype, int index, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!conn || index < 0 || memtype.IsEmpty()) return false;
    if ((e = conn->SelectSmsStorage(memtype, CString())) != AT_RC_OK) return false;
    ATRESULT r;
    const int rc = conn->ReadSms(index, &r);
    e = rc;
    if (rc != AT_RC_OK) return false;
    e = AT_RC_ERROR;
    if (r.rows.empty()) return false;
    const ATROW& row = r.rows[0];
    const std::string prefix = FirstPrefix(r);
    if (row.size() < 4 && prefix == "+CMS ERROR") {
        if (r.GetInt(0, 1) > 0) e = r.GetInt(0, 1);
        return false;
    }
    if (row.size() < 4 || prefix != "+CMGR") return false;
    std::string pdu;
    if (!r.GetStdString(pdu, 0, static_cast<unsigned>(row.size() - 1))) return false;
    for (char& c : pdu)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    // A PDU that does not decode (a status report, damaged hex) is no message: answering true
    // would hand on whatever the object held before.
    if (!DecodePdu(pdu)) return false;
    SetStatusFromStat(static_cast<uint8_t>(r.GetInt(0, 1)));
    m_index_list = {index};
    memtype_str = memtype;
    e = AT_RC_OK;
    return true;
}

int SMSMessage::WritePdu(Connection* conn, CString, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!conn) return -1;
    std::string hex;
    if (m_Msg_Type_Indicator == 1) {
        if (!EncodeSubmitPdu(hex)) return -1;
    } else if (m_Msg_Type_Indicator == 0) {
        if (!EncodeDeliverPdu(hex)) return -1;
    } else {
        return -1;
    }
    const int stat = (msgstatus == kStatusUnread || msgstatus == kStatusRead) ? 1 : 2;
    const int length = static_cast<int>(hex.size() / 2) - GetSCAddressLength();
    ATRESULT r;
    const int rc = conn->WriteSmsPdu(length, stat, hex, &r);
    if (rc != AT_RC_OK) {
        e = rc;
        return -1;
    }
    const std::string prefix = FirstPrefix(r);
    if (prefix == "+CMGW") {
        const int index = r.GetInt(0, 1);
        if (index >= 0) e = AT_RC_OK;
        return index >= 0 ? index : -1;
    }
    if (prefix == "+CMS ERROR" && r.GetInt(0, 1) > 0) e = r.GetInt(0, 1);
    return -1;
}

bool SMSMessage::EraseParts(Connection* conn, CString, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (m_index_list.empty()) {
        e = AT_RC_OK;
        return true;
    }
    if (!conn) return false;
    if ((e = conn->SelectSmsStorage(CString("MT"), CString())) != AT_RC_OK) return false;
    // Parts are taken off the list as they go, so a retry after a failure starts with the part
    // that is still stored.
    while (!m_index_list.empty()) {
        ATRESULT r;
        if ((e = conn->DeleteSms(m_index_list.front(), &r)) != AT_RC_OK) return false;
        m_index_list.pop_front();
    }
    return true;
}

bool SMSMessage::Erase(Connection* conn, int* err) {
    return EraseParts(conn, memtype_str, err);
}

bool SMSMessage::Replace(Connection* conn, int* err) {
    if (!Erase(conn, err)) return false;
    return Write(conn, memtype_str, err);
}

namespace {

// After a failed part, the parts written so far are erased. The failed write's error is what
// the caller learns, unless the erase failed as well and left parts behind.
void UndoParts(SMSMessage& m, Connection* conn, int& e) {
    const int failed = e;
    if (m.EraseParts(conn, CString(), &e)) e = failed;
}

// Where the last part lies: the modem numbers the SIM's records first.
CString StorageOfIndex(Connection* conn, int last, const CString& fallback) {
    int total = 0, used = 0;
    if (conn->GetSmsStorageUsage(CString("SM"), &total, &used) != AT_RC_OK) return fallback;
    return total < last ? CString("ME") : CString("SM");
}

}  // namespace

bool SMSMessage::WriteEms(Connection* conn, CString memtype, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!PackEms()) return false;
    std::list<std::string> parts;
    parts.swap(m_TPUD_list);
    int smTotal = 0, smUsed = 0, meTotal = 0, meUsed = 0;
    if ((e = conn->GetSmsStorageUsage(CString("SM"), &smTotal, &smUsed)) != AT_RC_OK) return false;
    if ((e = conn->GetSmsStorageUsage(CString("ME"), &meTotal, &meUsed)) != AT_RC_OK) return false;
    const int n = static_cast<int>(parts.size());
    if (memtype == CString("SM") && smTotal < smUsed + n) return false;
    if (memtype == CString("ME") && meTotal < meUsed + n) memtype = CString("MT");
    if ((e = conn->SelectSmsStorage(memtype, CString())) != AT_RC_OK) return false;

    m_index_list.clear();
    int last = -1;
    for (std::string& part : parts) {
        m_TPUD_list.clear();
        m_TPUD_list.push_back(std::move(part));
        last = WritePdu(conn, memtype, &e);
        if (last < 0) {
            m_TPUD_list.clear();
            UndoParts(*this, conn, e);
            return false;
        }
        m_index_list.push_back(last);
    }
    m_TPUD_list.clear();
    if (memtype == CString("MT")) memtype = smTotal < last ? CString("ME") : CString("SM");
    memtype_str = memtype;
    e = AT_RC_OK;
    return true;
}

bool SMSMessage::Write(Connection* conn, CString memtype, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!conn) return false;
    if (msgstatus == kStatusUnread || msgstatus == kStatusRead)
        SetAsDeliver();
    else
        SetAsSubmit();
    if (BindEms()) return WriteEms(conn, memtype, &e);

    if ((e = conn->SelectSmsStorage(CString("MT"), CString())) != AT_RC_OK) return false;
    SMSMessage copy(*this);
    Plan plan;
    std::string text;
    std::wstring wtext;
    if (!PlanMessage(copy, plan, text, wtext)) return false;
    m_index_list.clear();
    int last = -1;
    if (plan.parts.size() == 1) {
        last = WritePdu(conn, memtype, &e);
        if (last < 0) return false;
        m_index_list.push_back(last);
    } else {
        const uint8_t ref = NextConcatRef();
        for (size_t s = 0; s < plan.parts.size(); ++s) {
            PreparePart(copy, plan, s, ref, text, wtext);
            last = copy.WritePdu(conn, memtype, &e);
            if (last < 0) {
                UndoParts(*this, conn, e);
                return false;
            }
            m_index_list.push_back(last);
        }
    }
    memtype_str = StorageOfIndex(conn, last, memtype);
    e = AT_RC_OK;
    return true;
}
