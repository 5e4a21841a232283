/*
 * Keeps one call's record together with its history, and decides what survives when a new reading
 * arrives. SetCall starts the times afresh, Update takes over the modem's fields but keeps the
 * duration, the digits and a known name, and assignment copies the rest yet keeps the earlier
 * start time. The duration is counted by Tick, not computed from the clock. Tick, FormatDuration,
 * SetCall and Update all rely on IsConnected, which also accepts an emergency call still dialing
 * or alerting.
 */
#include "CCall.h"

#include <algorithm>
#include <string_view>

namespace {

std::wstring_view Text(const CString& s) {
    return {s.GetString(), static_cast<size_t>(s.GetLength())};
}

// A call tracked while dialing or alerting to an emergency number counts as connected: the
// network may never report it active, yet the user is talking.
bool IsDialingOrAlerting(int stat) {
    return stat == 2 || stat == 3;
}

}  // namespace

// Direction 2 is neither originated nor terminated and state 6 is idle, so a default call answers
// false to the other direction and state tests.
CCall::CCall() : m_tStart(CTime::GetCurrentTime()) {
    nIdx = -1;
    nDir = 2;
    nStat = 6;
    nMode = -1;
    nMpty = 0;
    nType = -1;
}

CCall::CCall(const CALL& call) : CCall() {
    SetCall(call);
}

// The digits are copied into a new string because each object deletes its own. The start time is
// taken as it is, unlike in assignment.
CCall::CCall(const CCall& other)
    : CALL(other),
      m_tStart(other.m_tStart),
      m_tConnect(other.m_tConnect),
      m_tsDuration(other.m_tsDuration),
      m_pDtmf(other.m_pDtmf ? new CString(*other.m_pDtmf) : nullptr) {}

CCall::CCall(const CCall* other) : CCall() {
    if (other == nullptr) return;
    CopyRecord(*other);
    m_tStart = other->m_tStart;
    m_tConnect = other->m_tConnect;
    m_tsDuration = other->m_tsDuration;
}

CCall::~CCall() {
    delete m_pDtmf;
}

void CCall::CopyRecord(const CALL& from) {
    static_cast<CALL&>(*this) = from;
}

CCall& CCall::operator=(const CCall& other) {
    if (this == &other) return *this;
    CopyRecord(other);
    m_tConnect = other.m_tConnect;
    m_tsDuration = other.m_tsDuration;
    m_tStart = std::min(m_tStart, other.m_tStart);
    // Copied before the old string is deleted, so a failed allocation leaves m_pDtmf valid.
    CString* dtmf = other.m_pDtmf ? new CString(*other.m_pDtmf) : nullptr;
    delete m_pDtmf;
    m_pDtmf = dtmf;
    return *this;
}

// Type, name, times and digits are left out, so a change in those alone does not make two calls
// differ.
bool CCall::operator==(const CCall* other) const {
    if (other == nullptr) return false;
    return nIdx == other->nIdx && nDir == other->nDir && nMode == other->nMode &&
           nStat == other->nStat && nMpty == other->nMpty &&
           Text(strNumber) == Text(other->strNumber);
}

bool CCall::IsSameCall(const CCall& other) const {
    return nIdx == other.nIdx && nDir == other.nDir && nMode == other.nMode;
}

bool CCall::SetDtmf(const CString& digits) {
    if (digits.IsEmpty()) {
        delete m_pDtmf;
        m_pDtmf = nullptr;
    } else if (m_pDtmf != nullptr) {
        *m_pDtmf = digits;
    } else {
        m_pDtmf = new CString(digits);
    }
    return true;
}

bool CCall::SetDtmf(const CString* digits) {
    return SetDtmf(digits ? *digits : CString());
}

bool CCall::NumberEquals(const CString& a, const CString& b) {
    std::wstring_view x = Text(a), y = Text(b);
    // The empty test comes first because front() needs a character. "+112" equals "112", but an
    // empty number does not equal "+".
    if (x.empty() || y.empty()) return x.empty() && y.empty();
    if (x.front() == L'+') x.remove_prefix(1);
    if (y.front() == L'+') y.remove_prefix(1);
    return x == y;
}

bool CCall::IsEmergencyNumber(const CString& number) {
    for (const wchar_t* e : {L"112", L"911", L"999"}) {
        if (NumberEquals(number, CString(e))) return true;
    }
    return false;
}

bool CCall::IsConnected() const {
    // Only the states 0 and 1: a row without a readable state (-1) is not a connected call.
    return nStat == 0 || nStat == 1 || (IsDialingOrAlerting(nStat) && IsEmergency());
}

const CString& CCall::GetDisplayName() const {
    return strAlpha.IsEmpty() ? strNumber : strAlpha;
}

void CCall::SetDuration(CTimeSpan span) {
    m_tsDuration = span;
    // Back-dated to agree with the span: 90 seconds set at 12:00:00 gives 11:58:30.
    m_tConnect = CTime::GetCurrentTime() - span;
}

bool CCall::FormatDuration(CString& out) const {
    if (!IsConnected()) {
        out.Format(L"%d:%02d:%02d", 0, 0, 0);
        return false;
    }
    out.Format(L"%d:%02d:%02d", m_tsDuration.GetHours(), m_tsDuration.GetMinutes(),
               m_tsDuration.GetSeconds());
    return true;
}

CTimeSpan* CCall::Tick() {
    if (!IsConnected()) return nullptr;
    m_tsDuration += CTimeSpan(1);
    return &m_tsDuration;
}

void CCall::SetCall(const CALL& call) {
    CopyRecord(call);
    // A type 145 number without its plus gets one, "4412" becoming "+4412"; GetAt(0) needs a
    // number that is not empty.
    if (nType == 145 && !strNumber.IsEmpty() && strNumber.GetAt(0) != L'+') {
        strNumber.Insert(0, L'+');
    }
    const CTime now = CTime::GetCurrentTime();
    if (IsConnected()) m_tConnect = now;
    m_tsDuration = CTimeSpan(0);
    m_tStart = now;
}

void CCall::Update(const CCall& newer) {
    // Must run before the fields are overwritten, since IsConnected reads the old state and
    // number. For an ordinary number, going from 3 to 0 sets the time, while going from 0 to 1
    // keeps it.
    if (newer.IsConnected() && !IsConnected()) m_tConnect = CTime::GetCurrentTime();
    nIdx = newer.nIdx;
    nDir = newer.nDir;
    nStat = newer.nStat;
    nMode = newer.nMode;
    nMpty = newer.nMpty;
    nType = newer.nType;
    strNumber = newer.strNumber;
    if (strAlpha.IsEmpty()) strAlpha = newer.strAlpha;
    m_tStart = std::min(m_tStart, newer.m_tStart);
}
