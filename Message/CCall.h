// One voice call as the application tracks it: the modem's call-list row plus when it was first
// seen, when it connected, how long it has been connected and the DTMF digits still to send.
#pragma once

#include "../atengine/CallRecord.h"
#include "CString.h"
#include "CTime.h"

class CCall : public CALL {
public:
    CTime m_tStart;              // first seen; merging keeps the earlier time
    CTime m_tConnect;            // when it became connected
    CTimeSpan m_tsDuration;      // seconds connected
    CString* m_pDtmf = nullptr;  // digits that follow the dialled number; owned, null when none

    CCall();
    explicit CCall(const CALL& call);
    CCall(const CCall& other);
    explicit CCall(
        const CCall* other);  // everything but the DTMF digits; null gives a default call
    virtual ~CCall();

    CCall& operator=(const CCall& other);

    // Same index, direction, mode, state, multiparty flag and number (exactly); false for null.
    bool operator==(const CCall* other) const;
    bool operator!=(const CCall* other) const { return !(*this == other); }
    bool IsSameCall(const CCall& other) const;

    bool SetDtmf(const CString& digits);  // empty digits clear
    bool SetDtmf(const CString* digits);  // null clears

    static bool IsEmergencyNumber(const CString& number);
    // Equal when both are empty, or when they match after one leading '+' is dropped from each.
    static bool NumberEquals(const CString& a, const CString& b);

    bool IsEmergency() const { return IsEmergencyNumber(strNumber); }
    bool IsConnected() const;
    bool IsOutgoing() const { return nStat == 2 || nStat == 3; }
    bool IsIncoming() const { return nStat == 4; }
    bool IsWaiting() const { return nStat == 5; }
    bool IsIncomingOrWaiting() const { return nStat == 4 || nStat == 5; }
    bool IsIdle() const { return nStat == 6; }
    bool IsActive() const { return nStat == 0; }
    bool IsHeld() const { return nStat == 1; }
    bool IsMultiparty() const { return nMpty != 0; }
    bool IsMobileOriginated() const { return nDir == 0; }
    bool IsMobileTerminated() const { return nDir == 1; }

    const CString& GetDisplayName() const;

    void SetDuration(CTimeSpan span);
    // "h:mm:ss" of the connected time (hours within the day); 0:00:00 and false when not connected.
    bool FormatDuration(CString& out) const;
    // One second more when connected; answers the duration then, else null.
    CTimeSpan* Tick();

    // A fresh reading of the call: starts its times anew, keeps the DTMF digits.
    void SetCall(const CALL& call);
    // A later reading of the same call: keeps its history (first-seen time, duration, DTMF, a
    // name).
    void Update(const CCall& newer);

private:
    void CopyRecord(const CALL& from);
};
