// The current calls in order of arrival, with a summary of the call states present.
#pragma once

#include <cstdint>
#include <list>
#include <utility>

#include "CCall.h"

// Bits of CCallList::m_uStatus, one per state present in the list.
constexpr uint32_t CS_DIALING = 0x1;
constexpr uint32_t CS_ALERTING = 0x2;
constexpr uint32_t CS_INCOMING = 0x4;
constexpr uint32_t CS_WAITING = 0x8;
constexpr uint32_t CS_ACTIVE = 0x10;       // active, not in a multiparty call
constexpr uint32_t CS_HELD = 0x20;         // held, not in a multiparty call
constexpr uint32_t CS_ACTIVE_MPTY = 0x40;  // active in a multiparty call (instead of CS_ACTIVE)
constexpr uint32_t CS_HELD_MPTY = 0x80;    // held in a multiparty call (instead of CS_HELD)
constexpr uint32_t CS_EMERGENCY = 0x200;   // a call to an emergency number, any state

// Index arguments: 0 asks about any call, a positive index about that call only (false when the
// list has no such call).
class CCallList : public std::list<CCall> {
public:
    using Position = std::list<CCall>::iterator;
    using ConstPosition = std::list<CCall>::const_iterator;

    uint32_t m_uStatus = 0;
    int m_nMpty = 0;  // calls with the multiparty flag set

    CCallList() = default;
    CCallList(const CCallList&) = default;
    virtual ~CCallList() = default;

    // Keeps this list's per-call history (first-seen times, names) while taking the other's calls.
    CCallList& operator=(const CCallList& other);
    bool operator==(const CCallList& other) const;

    Position GetFirstCallPosition() { return begin(); }
    ConstPosition GetFirstCallPosition() const { return begin(); }
    CCall* GetNextCall(Position& pos);
    const CCall* GetNextCall(ConstPosition& pos) const;

    // Finders answer null when no call fits.
    const CCall* FindCall(int index) const;
    const CCall* FindLatestMoCall(const CString& number) const;
    const CCall* FindByState(int state) const;
    const CCall* FindIncoming() const { return FindByState(4); }
    const CCall* FindWaiting() const { return FindByState(5); }
    const CCall* FindIncomingOrWaiting() const;
    const CCall* FindOutgoing() const;
    CCall* FindCall(int index) { return Mutable(std::as_const(*this).FindCall(index)); }
    CCall* FindLatestMoCall(const CString& number) {
        return Mutable(std::as_const(*this).FindLatestMoCall(number));
    }
    CCall* FindByState(int state) { return Mutable(std::as_const(*this).FindByState(state)); }
    CCall* FindIncoming() { return FindByState(4); }
    CCall* FindWaiting() { return FindByState(5); }
    CCall* FindIncomingOrWaiting() { return Mutable(std::as_const(*this).FindIncomingOrWaiting()); }
    CCall* FindOutgoing() { return Mutable(std::as_const(*this).FindOutgoing()); }

    bool RemoveHead(CCall& out);  // leaves the status fields as they are
    bool RemoveCall(int index);
    void UpdateStatus();
    bool AddCall(const CCall& call);  // voice calls only
    void AddStatus(const CCall& call);
    void SetStatusBits(int state, int mpty);
    bool UpdateCall(const CCall& call);
    bool Merge(const CCallList& other);
    void TickDurations();

    // Called on the older list: the calls of the newer one that appeared, or that ended.
    bool GetNewCalls(const CCallList& newer, CCallList& out) const;
    bool GetEndedCalls(const CCallList& newer, CCallList& out) const;

    int GetCallState(int index) const;
    bool IsDialing(int index = 0) const;
    bool IsAlerting(int index = 0) const;
    bool IsIncoming(int index = 0) const;
    bool IsWaiting(int index = 0) const;
    bool IsOutgoing(int index = 0) const { return IsDialing(index) || IsAlerting(index); }
    bool IsActive(int index = 0) const;
    bool IsHeld(int index = 0) const;
    bool IsActiveInMpty(int index = 0) const;
    bool IsHeldInMpty(int index = 0) const;
    bool IsEmergency(int index = 0) const;
    bool IsInCall(int index = 0) const;
    bool IsInMpty(int index = 0) const { return IsActiveInMpty(index) || IsHeldInMpty(index); }
    bool CanSendDtmf(int index = 0) const;
    bool HasIncomingOrWaiting() const { return (m_uStatus & (CS_INCOMING | CS_WAITING)) != 0; }
    bool HasActiveAndSingleHeld() const;
    bool IsNotActiveAndHeld() const;
    bool IsIdle() const { return m_uStatus == 0; }

private:
    // The finders of a non-const list hand out calls of this very list.
    static CCall* Mutable(const CCall* call) { return const_cast<CCall*>(call); }
    bool HasState(int index, int state, uint32_t bits) const;
};
