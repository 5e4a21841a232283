/*
 * Keeps the calls with a summary of their states in m_uStatus and a multiparty count in m_nMpty,
 * so questions about the list as a whole need no search. Adding a call ORs its bits in, while
 * RemoveCall, Merge and an UpdateCall that changes a call recount through UpdateStatus, since
 * several calls may share a bit. Calls are matched by index, and Merge brings the list up to
 * another reading without losing the history of calls found in both. GetNewCalls and GetEndedCalls
 * compare an older list, the object itself, with a newer one.
 */
#include "CCallList.h"

#include <set>

namespace {

bool WasConnected(int stat) {
    return stat == 0 || stat == 1;
}
bool IsSettingUp(int stat) {
    return stat >= 2 && stat <= 5;
}

// Another call under the same index: the old one ended and a new one took its place.
bool TookOverIndex(const CCall& older, const CCall& newer) {
    // An active call (0) followed by an incoming one (4) under the same index is a new call; 0
    // followed by 1 is the same call put on hold. The number is not compared.
    return older.nDir != newer.nDir || older.nMode != newer.nMode ||
           (WasConnected(older.nStat) && IsSettingUp(newer.nStat));
}

// A set gives each index once, and being a separate copy it lets Merge add and remove calls while
// walking it.
std::set<int> IndicesOf(const CCallList& a, const CCallList& b) {
    std::set<int> indices;
    for (const CCall& c : a) indices.insert(c.nIdx);
    for (const CCall& c : b) indices.insert(c.nIdx);
    return indices;
}

}  // namespace

// Merges instead of copying, so a call present in both lists keeps its earlier first-seen time,
// its duration and its digits.
CCallList& CCallList::operator=(const CCallList& other) {
    if (this != &other) Merge(other);
    return *this;
}

bool CCallList::operator==(const CCallList& other) const {
    for (int index : IndicesOf(*this, other)) {
        const CCall* mine = FindCall(index);
        // A call missing from other arrives as null, which CCall's comparison answers with false.
        // The order of the calls plays no part.
        if (mine == nullptr || !(*mine == other.FindCall(index))) return false;
    }
    return true;
}

CCall* CCallList::GetNextCall(Position& pos) {
    if (pos == end()) return nullptr;
    return &*pos++;
}

const CCall* CCallList::GetNextCall(ConstPosition& pos) const {
    if (pos == end()) return nullptr;
    return &*pos++;
}

const CCall* CCallList::FindCall(int index) const {
    for (const CCall& c : *this) {
        if (c.nIdx == index) return &c;
    }
    return nullptr;
}

const CCall* CCallList::FindLatestMoCall(const CString& number) const {
    const CCall* latest = nullptr;
    for (const CCall& c : *this) {
        if (!c.IsMobileOriginated() || !CCall::NumberEquals(c.strNumber, number)) continue;
        // On equal start times the one nearer the head of the list wins.
        if (latest == nullptr || c.m_tStart > latest->m_tStart) latest = &c;
    }
    return latest;
}

const CCall* CCallList::FindByState(int state) const {
    for (const CCall& c : *this) {
        if (c.nStat == state) return &c;
    }
    return nullptr;
}

const CCall* CCallList::FindIncomingOrWaiting() const {
    const CCall* c = FindIncoming();
    return c ? c : FindWaiting();
}

const CCall* CCallList::FindOutgoing() const {
    const CCall* c = FindByState(2);
    return c ? c : FindByState(3);
}

bool CCallList::RemoveHead(CCall& out) {
    if (empty()) return false;
    // CCall's assignment applies here: out keeps its own start time if that is earlier than the
    // call's.
    out = front();
    pop_front();
    return true;
}

bool CCallList::RemoveCall(int index) {
    for (auto it = begin(); it != end(); ++it) {
        if (it->nIdx == index) {
            erase(it);
            UpdateStatus();
            return true;
        }
    }
    return false;
}

void CCallList::UpdateStatus() {
    m_uStatus = 0;
    m_nMpty = 0;
    for (const CCall& c : *this) {
        AddStatus(c);
        if (c.IsMultiparty()) ++m_nMpty;
    }
}

// Calls of a mode other than 0 are refused. A duplicate index is not checked here; UpdateCall and
// Merge look the index up first.
bool CCallList::AddCall(const CCall& call) {
    if (call.nMode != 0) return false;
    push_back(call);
    AddStatus(call);
    return true;
}

void CCallList::AddStatus(const CCall& call) {
    SetStatusBits(call.nStat, call.nMpty);
    if (call.IsEmergency()) m_uStatus |= CS_EMERGENCY;
}

void CCallList::SetStatusBits(int state, int mpty) {
    switch (state) {
        case 0:
            // A multiparty call sets only the MPTY bit, so IsActive and IsHeld have to test both
            // bits.
            m_uStatus |= mpty == 1 ? CS_ACTIVE_MPTY : CS_ACTIVE;
            break;
        case 1:
            m_uStatus |= mpty == 1 ? CS_HELD_MPTY : CS_HELD;
            break;
        case 2:
            m_uStatus |= CS_DIALING;
            break;
        case 3:
            m_uStatus |= CS_ALERTING;
            break;
        case 4:
            m_uStatus |= CS_INCOMING;
            break;
        case 5:
            m_uStatus |= CS_WAITING;
            break;
        default:
            break;  // idle, or a state the modem should not report
    }
}

bool CCallList::UpdateCall(const CCall& call) {
    CCall* found = FindCall(call.nIdx);
    if (found == nullptr) {
        AddCall(call);
        return true;
    }
    // Name and digits are taken over before the comparison, which ignores both, so they arrive
    // even when the answer is false for no change.
    if (found->strAlpha.IsEmpty()) found->strAlpha = call.strAlpha;
    if (call.m_pDtmf != nullptr) found->SetDtmf(*call.m_pDtmf);
    if (*found == &call) return false;
    found->Update(call);
    // Recount rather than OR the new bits in: the state the call left must not linger in the
    // summary unless another call is still in it.
    UpdateStatus();
    return true;
}

bool CCallList::Merge(const CCallList& other) {
    bool changed = false;
    for (int index : IndicesOf(*this, other)) {
        CCall* mine = FindCall(index);
        const CCall* theirs = other.FindCall(index);
        if (mine == nullptr) {
            // The index came from one of the two lists, so theirs cannot be null when mine is.
            AddCall(*theirs);
            changed = true;
        } else if (theirs == nullptr) {
            RemoveCall(index);
            changed = true;
        } else {
            if (mine->strAlpha.IsEmpty()) mine->strAlpha = theirs->strAlpha;
            if (*mine != theirs) {
                mine->Update(*theirs);
                changed = true;
            }
        }
    }
    UpdateStatus();
    return changed;
}

void CCallList::TickDurations() {
    for (CCall& c : *this) c.Tick();
}

bool CCallList::GetNewCalls(const CCallList& newer, CCallList& out) const {
    CCallList found;
    found.m_uStatus = out.m_uStatus;
    found.m_nMpty = out.m_nMpty;
    for (const CCall& n : newer) {
        const CCall* o = FindCall(n.nIdx);
        if (o == nullptr || TookOverIndex(*o, n)) found.AddCall(n);
    }
    // Built aside first, so that out may be either input list.
    out.swap(found);
    out.m_uStatus = found.m_uStatus;
    out.m_nMpty = found.m_nMpty;
    return !out.empty();
}

bool CCallList::GetEndedCalls(const CCallList& newer, CCallList& out) const {
    CCallList found;
    found.m_uStatus = out.m_uStatus;
    found.m_nMpty = out.m_nMpty;
    for (const CCall& o : *this) {
        const CCall* n = newer.FindCall(o.nIdx);
        // The older reading is the one kept, with the duration it had reached. When index 1 goes
        // from active to incoming, the old call is listed here and the new one by GetNewCalls.
        if (n == nullptr || TookOverIndex(o, *n)) found.AddCall(o);
    }
    out.swap(found);
    out.m_uStatus = found.m_uStatus;
    out.m_nMpty = found.m_nMpty;
    return !out.empty();
}

int CCallList::GetCallState(int index) const {
    const CCall* c = FindCall(index);
    return c ? c->nStat : -1;
}

bool CCallList::HasState(int index, int state, uint32_t bits) const {
    // Index 0 asks about any call and reads the summary. Another index looks at that call alone,
    // and a missing one has state -1, which matches none of the states asked for.
    if (index == 0) return (m_uStatus & bits) != 0;
    return GetCallState(index) == state;
}

bool CCallList::IsDialing(int index) const {
    return HasState(index, 2, CS_DIALING);
}
bool CCallList::IsAlerting(int index) const {
    return HasState(index, 3, CS_ALERTING);
}
bool CCallList::IsIncoming(int index) const {
    return HasState(index, 4, CS_INCOMING);
}
bool CCallList::IsWaiting(int index) const {
    return HasState(index, 5, CS_WAITING);
}
bool CCallList::IsActive(int index) const {
    return HasState(index, 0, CS_ACTIVE | CS_ACTIVE_MPTY);
}
bool CCallList::IsHeld(int index) const {
    return HasState(index, 1, CS_HELD | CS_HELD_MPTY);
}

bool CCallList::IsActiveInMpty(int index) const {
    // A single call carrying the multiparty flag is not treated as a conference; at least two are
    // needed.
    if (m_nMpty <= 1) return false;
    if (index == 0) return (m_uStatus & CS_ACTIVE_MPTY) != 0;
    const CCall* c = FindCall(index);
    return c && c->IsActive() && c->nMpty == 1;
}

bool CCallList::IsHeldInMpty(int index) const {
    if (m_nMpty <= 1) return false;
    if (index == 0) return (m_uStatus & CS_HELD_MPTY) != 0;
    const CCall* c = FindCall(index);
    return c && c->IsHeld() && c->nMpty == 1;
}

bool CCallList::IsEmergency(int index) const {
    if (index == 0) return (m_uStatus & CS_EMERGENCY) != 0;
    const CCall* c = FindCall(index);
    return c && c->IsEmergency();
}

bool CCallList::IsInCall(int index) const {
    return IsActive(index) || IsHeld(index) || (IsOutgoing(index) && IsEmergency(index));
}

bool CCallList::CanSendDtmf(int index) const {
    // A held call does not qualify here, though IsInCall accepts it.
    return IsActive(index) || (IsOutgoing(index) && IsEmergency(index));
}

// CS_HELD stands for a held call outside a multiparty. One active and one such held call give
// true; one active call with a held conference of two gives false.
bool CCallList::HasActiveAndSingleHeld() const {
    const bool active = (m_uStatus & (CS_ACTIVE | CS_ACTIVE_MPTY)) != 0;
    const bool heldMpty = m_nMpty > 1 && (m_uStatus & CS_HELD_MPTY) != 0;
    return active && (m_uStatus & CS_HELD) != 0 && !heldMpty;
}

// False only when an active and a held call exist together; a list with neither answers true.
bool CCallList::IsNotActiveAndHeld() const {
    const bool active = (m_uStatus & (CS_ACTIVE | CS_ACTIVE_MPTY)) != 0;
    const bool held = (m_uStatus & (CS_HELD | CS_HELD_MPTY)) != 0;
    return !(active && held);
}
