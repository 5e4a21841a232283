// CallEngine: the model behind every voice call the user sees.
//
// It keeps the application's view of the current calls, turns each user operation into one call
// request of the modem agent, merges the call lists that come back in the answers and in the
// agent's call-list notices, works out which calls are new and which ended, fetches the release
// cause of calls that ended on their own, and tells one client of every event. Its availability
// tests say which operation the present call state allows; the call controls enable themselves
// by them. Everything runs on the main thread.
#pragma once

#include <set>

#include "CCallList.h"
#include "ComAgent.h"
#include "UrcValue.h"
#include "Wnd.h"

constexpr UINT WM_CALL_URC = 54007;       // the engine's unsolicited notices
constexpr UINT WM_CALL_CMD_ECHO = 54008;  // the answers of its requests

// Answers of the availability tests besides 0 (possible) and ERR_SYS_STATE (the call state
// does not allow it).
constexpr int ERR_CALL_BUSY = 1025;  // a counted command is pending, or nothing to act on
constexpr int ERR_CALL_FULL = 1028;  // no room for one more call

// The steps of the engine's requests (the low 16 bits of an answer's wParam).
enum CallStep : WORD {
    CALL_STEP_DIAL = 0,
    CALL_STEP_EMERGENCY = 1,
    CALL_STEP_HANGUP = 2,
    CALL_STEP_ANSWER = 3,
    CALL_STEP_SWITCH = 5,
    CALL_STEP_DEFLECT = 6,
    CALL_STEP_JOIN = 7,
    CALL_STEP_EXTRACT = 8,
    CALL_STEP_REJECT = 9,
    CALL_STEP_REPLACE = 10,
    CALL_STEP_RELEASE_HELD = 11,
    CALL_STEP_TRANSFER = 12,
    CALL_STEP_DTMF = 13,
    CALL_STEP_CAUSE = 14,
    CALL_STEP_CHECK = 15,  // the call-list check of an emergency call made without network
};

// The receiver of the engine's reports. Objects are lent for the call only; the two BOOL
// reports may change the call they are given (its name) and answer true when they did.
class CallClient {
public:
    virtual ~CallClient() = default;
    virtual void onSystemState(const DualWord& state) {}
    virtual bool onIncomingCall(CCall& call) { return false; }
    virtual void onOutgoingCall(const CCall& call) {}
    virtual bool onWaitingCall(CCall& call) { return false; }
    virtual void onIncomingEnd() {}
    virtual void onWaitingEnd() {}
    virtual void onOutgoingEnd() {}
    virtual void onCallUpdated(const CCallList& calls) {}
    virtual void onSSINotify(const CSsnCode& code) {}
    virtual void onSSUNotify(const CSsnCode& code) {}
    virtual void onCallDialed(const CCall& call, int withError) {}
    virtual void onCallLost(const CCallList& calls, int withCause) {}
    virtual void onCallSwitched(int result) {}
    virtual void onCallJoined(int result) {}
    virtual void onCallAnswered(const CCall& call, int withError) {}
    virtual void onCallExtracted(const CCall& call, int withError) {}
    virtual void onCallReplaced(const CCallList& ended, const CCall& withCall, int andError) {}
    virtual void onCallTerminated(const CCallList& ended, int withError) {}
    virtual void onCallTransferred(const CCallList& ended, int withError) {}
    virtual void onCallDeflected(const CCall& call, const CString& toNumber, int withError) {}
    virtual void onDTMFSent(int result) {}
    virtual void onUpdateCtrl() {}
};

class CallEngine : public CMsgTarget {
public:
    // Subscribes to the agent's units 1, 3, 6, 7 and 17; the state units answer at once.
    CallEngine(CallClient* context, CComAgent* comAgentObject);
    ~CallEngine() override;

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // ---- operations: the posting method's answer (0 queued, else the refusal code) ----
    int MoCall(const CString& number, const CString& withDtmf, const CString& andName);
    int Answer();
    int Deflect(const CString& number);
    int Replace();
    int HangUp();
    int Terminate(int index);
    int ReleaseHeld();
    int Transfer();
    int Switch();
    int Extract(int index);
    int Join();
    int Reject();
    int SendDTMF(const CString& tones);

    // ---- queries ----
    const CCallList* callList() const { return &callListData; }
    bool isPending() const { return pending > 0; }
    // One second more for every connected call; the call view calls it once a second. While an
    // emergency call made without network is up, every fifth tick also checks the modem's call
    // list, so the call ends even when the modem never says so.
    void updateDuration();
    bool DtmfTest(int index) const { return callListData.CanSendDtmf(index); }

    // ---- availability tests: 0, ERR_SYS_STATE, ERR_CALL_BUSY or ERR_CALL_FULL ----
    int MoCallTest() const;
    int HangUpTest() const;
    int SwitchTest() const;
    int DeflectTest() const;
    int TransferTest() const;
    int TerminateTest(int index) const;
    int ReleaseHeldTest() const;
    int ReleaseActiveTest() const;
    int JoinTest() const;
    int ExtractTest(int index) const;
    int RejectTest() const;
    int AnswerTest() const;
    int ReplaceTest() const;

    bool noCarrier = false;

private:
    int Post(WORD step, int result, int index = 0);  // a counted posting: counts a queued one
    void unPending();
    int PostHold(WORD step, int ops, int indices, long user = 0);
    // Remembers which listed calls the user's command is meant to end, so a notice that shows
    // them gone before the command's answer does not report them as lost.
    void ExpectEnd(WORD step, int index);

    void onUrcNotify(WPARAM unit, LPARAM value);
    void onCmdEcho(WPARAM wParam, LPARAM lParam);
    void onCallStatus(const CCallList& newer, int mask);
    bool updateCalls(const CCallList& newer);
    void onMocall(const CCallList& answer, int result, CCall* proto);
    void onEmcall(int result, CCall* proto);
    void onCallLostErr(CCallList* ended, int cause);
    CCallList TakeEnded(const CCallList& answer, bool ok);

    bool HasActive() const;
    bool HasHeld() const;
    bool HasNetwork() const;

    CCallList callListData;
    CComAgent* comObj;
    CallClient* client;
    int pending = 0;

    // Calls a pending end command of the user is meant to end (indices), and those of them that
    // a notice already showed gone; reported with the command's own answer.
    std::set<int> m_expectEnd;
    CCallList m_endedByUser;
    // The emergency call made without network: the call-list check, and whether the modem has
    // shown the call in a list of its own.
    unsigned m_checkTicks = 0;
    bool m_bCheckPending = false;
    bool m_bModemListsEmergency = false;
};
