/*
 * Sends each call operation to the agent as an asynchronous request and matches the later
 * WM_CALL_CMD_ECHO answer to it by the step in the message's wParam. Answers and notices both lead
 * to one call list: onCallStatus compares the incoming list with callListData, reports the
 * differences, and updateCalls merges it. Whatever needs the old list, such as TakeEnded or a copy
 * of the waiting call, must therefore run before that merge. Counted commands pass through Post
 * and unPending, and while one is open the availability tests refuse. Heap objects sent along as
 * user values come back in the answer and are deleted there.
 */
#include "CallEngine.h"

#include "Requests.h"
#include "Response.h"

namespace {

constexpr unsigned kEmergencyCheckTicks = 5;  // seconds between call-list checks

// The high bits of an answer's wParam hold the result and the low 16 the step, so a value up to
// 0xFFFF means result 0. Step 2 with result 16 arrives as 0x100002 and fails the test.
bool Ok(WPARAM w) {
    return w <= 0xFFFF;
}

template <class T>
const T* ValueOf(LPARAM l) {
    // The cast gives null for a null lParam or a value of another type, so one check covers a
    // missing, mistyped or invalid notice. The pointer leads into the notice's object and ends
    // with its release.
    auto* v = dynamic_cast<const CUrcType<T>*>(reinterpret_cast<CHeapObject*>(l));
    return v && !v->m_bInvalid ? &v->m_Value : nullptr;
}

}  // namespace

// Both pointers are borrowed and not deleted here. The agent must outlive the engine, because the
// destructor still calls it.
CallEngine::CallEngine(CallClient* context, CComAgent* comAgentObject)
    : comObj(comAgentObject), client(context) {
    const HWND me = GetTargetHandle();
    for (unsigned unit : {URC_UNIT_SYSSTATE, URC_UNIT_SSI, URC_UNIT_SSU, URC_UNIT_CALLLIST,
                          URC_UNIT_NOCARRIER})
        comObj->Subscribe(unit, me, WM_CALL_URC);
}

CallEngine::~CallEngine() {
    DetachTarget();
    // These are the units the constructor subscribes; a unit added there must be added here too.
    for (unsigned unit : {URC_UNIT_SYSSTATE, URC_UNIT_SSI, URC_UNIT_SSU, URC_UNIT_CALLLIST,
                          URC_UNIT_NOCARRIER})
        comObj->Unsubscribe(unit, GetTargetHandle());
}

void CallEngine::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CALL_CMD_ECHO:
            onCmdEcho(wParam, lParam);
            break;
        case WM_CALL_URC:
            onUrcNotify(wParam, lParam);
            break;
        default:
            // The receiver owns the object in lParam. The two handlers above release it at their
            // own end, so a message that reaches neither is released here.
            ReleaseParam(lParam);
            break;
    }
}

// ---- operations ----

int CallEngine::MoCall(const CString& number, const CString& withDtmf, const CString& andName) {
    // A sketch of the call, outgoing and in state 2 (dialing), with index 0 until the modem gives
    // one. It travels as the request's user value and keeps the name and the tones, which onMocall
    // copies to the listed call.
    auto* proto = new CCall;
    proto->nIdx = 0;
    proto->nDir = 0;
    proto->nStat = 2;
    proto->nMode = 0;
    proto->nMpty = 0;
    proto->nType = 0;
    proto->strAlpha = andName;
    proto->strNumber = number;
    proto->SetDtmf(withDtmf);
    // The step fixes which handler takes the answer, even if the network comes or goes while the
    // dial is under way.
    const WORD step = HasNetwork() ? CALL_STEP_DIAL : CALL_STEP_EMERGENCY;
    // Cleared before the posting, so that onEmcall finds it set only by a NO CARRIER that came
    // after this dial began.
    noCarrier = false;
    const int rc = comObj->PostMakeCall(GetTargetHandle(), WM_CALL_CMD_ECHO, step, number,
                                        reinterpret_cast<long>(proto));
    // With a refused request the sketch still belongs to this method; once queued, it belongs to
    // the answer's handler.
    if (rc != 0) {
        delete proto;
        return rc;
    }
    // A dial is not counted in pending. This flag stands in for the call not yet listed:
    // MoCallTest refuses a second dial, while HangUpTest, which needs a status other than 0, lets
    // the user give up this one.
    callListData.m_uStatus |= CS_DIALING;
    return 0;
}

int CallEngine::Answer() {
    return Post(CALL_STEP_ANSWER,
                comObj->PostAnswerCall(GetTargetHandle(), WM_CALL_CMD_ECHO, CALL_STEP_ANSWER, 0));
}

int CallEngine::Deflect(const CString& number) {
    // The answer reports the number to the client, so a copy goes with the request. onCmdEcho
    // deletes it, or the line below the posting does after a refusal.
    auto* copy = new CString(number);
    const int rc = comObj->PostDeflectCall(GetTargetHandle(), WM_CALL_CMD_ECHO, CALL_STEP_DEFLECT,
                                           number, reinterpret_cast<long>(copy));
    if (rc != 0) delete copy;
    return Post(CALL_STEP_DEFLECT, rc);
}

int CallEngine::Replace() {
    return PostHold(CALL_STEP_REPLACE, 1, 0);
}

int CallEngine::HangUp() {
    return Post(CALL_STEP_HANGUP,
                comObj->PostEndCall(GetTargetHandle(), WM_CALL_CMD_ECHO, CALL_STEP_HANGUP, 0));
}

// The way through HangUp passes index 0 to ExpectEnd, which then marks all calls that are neither
// held nor waiting, as ATH ends more than one given call.
int CallEngine::Terminate(int index) {
    // ATH is what ends a call still being set up; AT+CHLD=1x would not.
    if (callListData.IsDialing(index) || callListData.IsAlerting(index)) return HangUp();
    return PostHold(CALL_STEP_HANGUP, 1, index, index);
}

int CallEngine::ReleaseHeld() {
    return PostHold(CALL_STEP_RELEASE_HELD, 0, 0);
}

int CallEngine::Transfer() {
    return PostHold(CALL_STEP_TRANSFER, 4, 0);
}

int CallEngine::Switch() {
    return PostHold(CALL_STEP_SWITCH, 2, 0);
}

// The index goes along twice: as the x of AT+CHLD=2x, and as the user value by which the answer's
// handler finds the call again.
int CallEngine::Extract(int index) {
    return PostHold(CALL_STEP_EXTRACT, 2, index, index);
}

// Two operations are packed into one value, the first in the low byte: 2 | (3 << 8) is 0x302,
// operation 2 and then 3.
int CallEngine::Join() {
    // With a held multiparty the active call is first put on hold with it, then all are joined.
    return callListData.IsHeldInMpty(0) ? PostHold(CALL_STEP_JOIN, 2 | (3 << 8), 0)
                                        : PostHold(CALL_STEP_JOIN, 3, 0);
}

// The modem operation is the same 0 as in ReleaseHeld. The step of its own makes ExpectEnd mark
// incoming and waiting calls instead of held ones.
int CallEngine::Reject() {
    return PostHold(CALL_STEP_REJECT, 0, 0);
}

// Bypasses Post, so tones do not count as a pending command and leave the other operations
// available. The answer accordingly does not call unPending.
int CallEngine::SendDTMF(const CString& tones) {
    return comObj->PostSendDtmf(GetTargetHandle(), WM_CALL_CMD_ECHO, CALL_STEP_DTMF, tones, 0);
}

int CallEngine::PostHold(WORD step, int ops, int indices, long user) {
    const int index = indices & 0xFF;
    return Post(step, comObj->PostHoldCall(GetTargetHandle(), WM_CALL_CMD_ECHO, step, ops, indices,
                                           user),
                index);
}

// A refusal is passed on without a mark or a count, since no answer will balance it. The client
// hears of the first command alone: with two queued the count runs 0, 1, 2, 1, 0 and onUpdateCtrl
// comes at the first and the last change. Counting after the posting relies on the answer arriving
// later as a message, not from within the posting call.
int CallEngine::Post(WORD step, int result, int index) {
    if (result != 0) return result;
    ExpectEnd(step, index);
    if (pending++ == 0) client->onUpdateCtrl();
    return 0;
}

void CallEngine::unPending() {
    if (pending > 0 && --pending == 0) client->onUpdateCtrl();
}

// A mark has an effect only if the call then disappears, so marking more calls than the command
// will end is acceptable. Steps without a case here mark nothing.
void CallEngine::ExpectEnd(WORD step, int index) {
    for (const CCall& c : callListData) {
        bool ends = false;
        switch (step) {
            case CALL_STEP_HANGUP:  // ATH, or AT+CHLD=1x for one call
                // Index 0 stands for ATH, which leaves held (1) and waiting (5) calls alone. With
                // call 1 held and call 2 active, index 0 marks call 2, and index 1 marks call 1.
                ends = index > 0 ? c.nIdx == index : c.nStat != 1 && c.nStat != 5;
                break;
            case CALL_STEP_REJECT:
                ends = c.IsIncomingOrWaiting();
                break;
            case CALL_STEP_RELEASE_HELD:  // AT+CHLD=0: the held calls, or busy for a waiting one
                ends = c.IsHeld() || c.IsWaiting();
                break;
            case CALL_STEP_REPLACE:
                ends = c.IsActive();
                break;
            case CALL_STEP_TRANSFER:
                ends = c.IsActive() || c.IsHeld();
                break;
            default:
                break;
        }
        if (ends) m_expectEnd.insert(c.nIdx);
    }
}

// ---- queries ----

void CallEngine::updateDuration() {
    callListData.TickDurations();
    // An emergency call made without network: the modem gives no call list after the dial and
    // may never report the call's end, so its list is asked for from time to time.
    if (!callListData.IsEmergency(0) || HasNetwork()) {
        m_checkTicks = 0;
        return;
    }
    // The count goes up even while a check is open. Normally ticks 1 to 4 return and the fifth
    // posts; if an answer takes eight ticks, the next tick after it posts at once.
    if (++m_checkTicks < kEmergencyCheckTicks || m_bCheckPending) return;
    m_checkTicks = 0;
    // After a refused posting the flag stays false and the count is already 0, so the next try
    // comes five ticks later.
    if (comObj->PostQueryCall(GetTargetHandle(), WM_CALL_CMD_ECHO, CALL_STEP_CHECK, 0) == 0)
        m_bCheckPending = true;
}

// The multiparty flag counts only while m_nMpty is above 1; otherwise CS_ACTIVE alone decides.
// HasHeld follows the same rule.
bool CallEngine::HasActive() const {
    return (callListData.m_uStatus & CS_ACTIVE) ||
           ((callListData.m_uStatus & CS_ACTIVE_MPTY) && callListData.m_nMpty > 1);
}

bool CallEngine::HasHeld() const {
    return (callListData.m_uStatus & CS_HELD) ||
           ((callListData.m_uStatus & CS_HELD_MPTY) && callListData.m_nMpty > 1);
}

// Relies on the numeric order of the SYS_ states: every value from SYS_NETREADY upwards counts as
// having network.
bool CallEngine::HasNetwork() const {
    return comObj->GetSysState() >= SYS_NETREADY;
}

// ---- availability tests ----

namespace {
constexpr uint32_t kOutgoing = CS_DIALING | CS_ALERTING;
}

int CallEngine::MoCallTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    if (callListData.m_uStatus & (kOutgoing | CS_INCOMING)) return ERR_SYS_STATE;
    // One active and one held side, each a single call or a multiparty, is all the network keeps
    // at once, so a new call has no place.
    if (HasActive() && HasHeld()) return ERR_CALL_FULL;
    return 0;
}

int CallEngine::HangUpTest() const {
    return isPending() || callListData.m_uStatus == 0 ? ERR_CALL_BUSY : 0;
}

int CallEngine::SwitchTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    // A waiting call rules this out because AT+CHLD=2 would accept it instead of swapping the
    // active and held calls.
    if (callListData.m_uStatus & (kOutgoing | CS_WAITING)) return ERR_SYS_STATE;
    return HasActive() || HasHeld() ? 0 : ERR_SYS_STATE;
}

int CallEngine::DeflectTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    if (callListData.m_uStatus & kOutgoing) return ERR_SYS_STATE;
    return callListData.HasIncomingOrWaiting() ? 0 : ERR_SYS_STATE;
}

int CallEngine::TransferTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    return !(callListData.m_uStatus & kOutgoing) && HasActive() && HasHeld() ? 0 : ERR_SYS_STATE;
}

int CallEngine::TerminateTest(int index) const {
    if (index <= 0 || isPending()) return ERR_CALL_BUSY;
    if (callListData.IsDialing(index) || callListData.IsAlerting(index) ||
        callListData.IsActive(index))
        return 0;
    // A held call is refused here, but an emergency call may be ended in whatever state it is
    // listed.
    return callListData.IsEmergency(index) ? 0 : ERR_SYS_STATE;
}

int CallEngine::ReleaseHeldTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    if (callListData.m_uStatus & kOutgoing) return ERR_SYS_STATE;
    // With a call waiting, AT+CHLD=0 would turn that one away and leave the held calls as they
    // are.
    return HasHeld() && !(callListData.m_uStatus & CS_WAITING) ? 0 : ERR_CALL_BUSY;
}

int CallEngine::ReleaseActiveTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    if (callListData.m_uStatus & CS_WAITING) return ERR_SYS_STATE;
    return HasActive() ? 0 : ERR_SYS_STATE;
}

int CallEngine::JoinTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    if (!(HasActive() && HasHeld())) return ERR_SYS_STATE;
    // A multiparty takes at most five remote parties: with 4 there is room for one more, with 5
    // there is not.
    return callListData.m_nMpty <= 4 ? 0 : ERR_CALL_FULL;
}

int CallEngine::ExtractTest(int index) const {
    if (isPending() || index <= 0) return ERR_CALL_BUSY;
    // Extracting puts the remaining members on hold, so the held side must be free and the
    // multiparty must have someone left to hold.
    if (callListData.IsActiveInMpty(index) && callListData.m_nMpty > 1 &&
        !(HasActive() && HasHeld()))
        return 0;
    return ERR_SYS_STATE;
}

int CallEngine::RejectTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    if (callListData.m_uStatus & kOutgoing) return ERR_SYS_STATE;
    return callListData.HasIncomingOrWaiting() ? 0 : ERR_CALL_BUSY;
}

int CallEngine::AnswerTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    if (callListData.m_uStatus & kOutgoing) return ERR_SYS_STATE;
    if (HasActive() && HasHeld()) return ERR_CALL_FULL;
    return callListData.HasIncomingOrWaiting() ? 0 : ERR_CALL_BUSY;
}

int CallEngine::ReplaceTest() const {
    if (isPending()) return ERR_CALL_BUSY;
    return !(callListData.m_uStatus & kOutgoing) && (callListData.m_uStatus & CS_WAITING) &&
                   HasActive()
               ? 0
               : ERR_SYS_STATE;
}

// ---- notices ----

void CallEngine::onUrcNotify(WPARAM unit, LPARAM value) {
    switch (unit) {
        case URC_UNIT_SYSSTATE:
            if (const DualWord* s = ValueOf<DualWord>(value)) {
                // The calls are gone with the device, so an empty list is compared first and the
                // client learns the new state after the call list has been emptied.
                if (s->wFirst == SYS_NODEV || s->wFirst == SYS_DISC) onCallStatus(CCallList(), 2);
                client->onSystemState(*s);
            }
            break;
        case URC_UNIT_NOCARRIER:
            // Kept for onEmcall, which treats a dial as failed if this arrived before its answer.
            noCarrier = true;
            // An emergency call made without network has no call list to end it.
            if (callListData.size() == 1 && callListData.front().IsEmergency())
                onCallStatus(CCallList(), 2);
            break;
        case URC_UNIT_SSI:
            if (const CSsnCode* c = ValueOf<CSsnCode>(value)) client->onSSINotify(*c);
            break;
        case URC_UNIT_SSU:
            if (const CSsnCode* c = ValueOf<CSsnCode>(value)) client->onSSUNotify(*c);
            break;
        case URC_UNIT_CALLLIST:
            if (const CCallList* l = ValueOf<CCallList>(value)) onCallStatus(*l, 3);
            break;
        default:
            break;
    }
    // Released last, because the client was handed references into this object; it must copy what
    // it wants to keep.
    ReleaseParam(value);
}

// Bit 2 of the mask handles ended calls and bit 1 new ones; 3 does both. Callers that have taken
// the ended calls with TakeEnded, or report them in another way, pass 1 so that they are not
// reported as lost as well. The merge happens with either mask.
void CallEngine::onCallStatus(const CCallList& newerIn, int mask) {
    CCallList newer = newerIn;
    if (mask & 2) {
        CCallList ended;
        if (callListData.GetEndedCalls(newer, ended)) {
            // Calls the user's pending command is ending go with that command's answer.
            auto* lost = new CCallList;
            for (const CCall& c : ended) {
                if (m_expectEnd.count(c.nIdx))
                    m_endedByUser.AddCall(c);
                else
                    lost->AddCall(c);
            }
            // A queued cause request takes over the list, and onCallLostErr deletes it when the
            // answer comes. If the request is refused, the loss is reported at once with cause -1.
            if (lost->empty()) {
                delete lost;
            } else if (comObj->PostExtErr(GetTargetHandle(), WM_CALL_CMD_ECHO, CALL_STEP_CAUSE,
                                          reinterpret_cast<long>(lost)) != 0) {
                onCallLostErr(lost, -1);
            }
        }
    }
    if (mask & 1) {
        CCallList news;
        if (callListData.GetNewCalls(newer, news)) {
            CCall call;
            while (news.RemoveHead(call)) {
                if (call.IsIncoming()) {
                    // The client may fill in a name. The changed call is written to the copy
                    // before the merge, so onCallUpdated already shows it.
                    if (client->onIncomingCall(call)) newer.UpdateCall(call);
                } else if (call.IsWaiting()) {
                    if (client->onWaitingCall(call)) newer.UpdateCall(call);
                } else if (call.IsOutgoing()) {
                    client->onOutgoingCall(call);
                }
            }
        }
    }
    // Must stay last: both comparisons above need callListData as it was before this list.
    updateCalls(newer);
}

bool CallEngine::updateCalls(const CCallList& newer) {
    // Taken before the merge so the end reports below can see a change. An incoming call that was
    // answered also counts as the end of the incoming state, not just one that went away.
    const bool hadIncoming = callListData.IsIncoming(0);
    const bool hadWaiting = callListData.IsWaiting(0);
    const bool hadOutgoing = callListData.IsOutgoing(0);
    if (!callListData.Merge(newer)) return false;
    if (!callListData.IsEmergency(0)) m_checkTicks = 0;
    client->onCallUpdated(callListData);
    client->onUpdateCtrl();
    if (hadIncoming && !callListData.IsIncoming(0)) client->onIncomingEnd();
    if (hadWaiting && !callListData.IsWaiting(0)) client->onWaitingEnd();
    if (hadOutgoing && !callListData.IsOutgoing(0)) client->onOutgoingEnd();
    return true;
}

// ---- answers ----

CCallList CallEngine::TakeEnded(const CCallList& answer, bool ok) {
    // Call this before merging the answer, since afterwards no listed call would look ended. With
    // ok false the answer is ignored and only the calls set aside by onCallStatus are returned.
    CCallList ended;
    if (ok) callListData.GetEndedCalls(answer, ended);
    // Calls a notice already showed gone did end, whatever the command's own result.
    for (const CCall& c : m_endedByUser) ended.AddCall(c);
    m_endedByUser.clear();
    m_endedByUser.UpdateStatus();
    // Cleared after a failure too, so that a call which survived the command and ends later is
    // reported as lost.
    m_expectEnd.clear();
    ended.UpdateStatus();
    return ended;
}

void CallEngine::onCmdEcho(WPARAM wParam, LPARAM lParam) {
    auto* resp = reinterpret_cast<CResponse*>(lParam);
    const WORD step = static_cast<WORD>(wParam & 0xFFFF);
    const bool ok = Ok(wParam);
    const int result = static_cast<int>(wParam >> 16);
    // A missing response gives 0, hence a null pointer for the steps that carry an object; their
    // handlers check for it.
    const long user = resp ? resp->m_lExtValue : 0;
    static const CCallList kNone;
    const auto* calls = dynamic_cast<const RespCalls*>(resp);
    // A failed answer, or one that carries no call list, is read as the empty list. This is a
    // reference into the response or to the static list, so the response must live until the
    // release at the end.
    const CCallList& answer = ok && calls ? calls->m_Value : kNone;

    switch (step) {
        case CALL_STEP_DIAL:
            onMocall(answer, result, reinterpret_cast<CCall*>(user));
            break;
        case CALL_STEP_EMERGENCY:
            onEmcall(result, reinterpret_cast<CCall*>(user));
            break;
        case CALL_STEP_HANGUP:
        case CALL_STEP_REJECT:
        case CALL_STEP_RELEASE_HELD: {
            CCallList ended;
            if (ok && HasNetwork()) {
                // The order matters: the ended calls are worked out against the old list, and then
                // mask 1 merges the answer without reporting them as lost.
                ended = TakeEnded(answer, true);
                onCallStatus(answer, 1);
            } else if (ok) {
                // Without network the modem lists no calls: the command ended them all.
                ended = TakeEnded(kNone, false);
                for (const CCall& c : callListData) ended.AddCall(c);
                updateCalls(kNone);
            } else {
                ended = TakeEnded(kNone, false);
            }
            // Uncounted before the report, so a client that starts its next operation from the
            // callback is not refused for this one.
            unPending();
            client->onCallTerminated(ended, result);
            break;
        }
        case CALL_STEP_ANSWER: {
            const CCall* c = callListData.FindIncomingOrWaiting();
            // Copied before the merge, which may change or remove the listed call and leave the
            // pointer invalid.
            const CCall copy = c ? CCall(*c) : CCall();
            if (ok) onCallStatus(answer, 3);
            unPending();
            client->onCallAnswered(copy, result);
            break;
        }
        case CALL_STEP_SWITCH:
            if (ok) onCallStatus(answer, 3);
            unPending();
            client->onCallSwitched(result);
            break;
        case CALL_STEP_DEFLECT: {
            const CCall* c = callListData.FindIncomingOrWaiting();
            const CCall copy = c ? CCall(*c) : CCall();
            auto* number = reinterpret_cast<CString*>(user);
            // Mask 1 keeps the deflected call from being reported as lost; onCallDeflected tells
            // the client instead.
            if (ok) onCallStatus(answer, 1);
            unPending();
            client->onCallDeflected(copy, number ? *number : CString(), result);
            delete number;
            break;
        }
        case CALL_STEP_JOIN:
            if (ok) onCallStatus(answer, 3);
            unPending();
            client->onCallJoined(result);
            break;
        case CALL_STEP_EXTRACT: {
            const CCall* c = callListData.FindCall(static_cast<int>(user));
            const CCall copy = c ? CCall(*c) : CCall();
            if (ok) onCallStatus(answer, 3);
            unPending();
            client->onCallExtracted(copy, result);
            break;
        }
        case CALL_STEP_REPLACE: {
            const CCall* c = callListData.FindWaiting();
            // The merge turns the waiting call into the active one, so it is copied while it can
            // still be found as waiting.
            const CCall copy = c ? CCall(*c) : CCall();
            CCallList ended = TakeEnded(answer, ok);
            if (ok) onCallStatus(answer, 1);
            unPending();
            client->onCallReplaced(ended, copy, result);
            break;
        }
        case CALL_STEP_TRANSFER: {
            CCallList ended = TakeEnded(answer, ok);
            if (ok) onCallStatus(answer, 1);
            unPending();
            client->onCallTransferred(ended, result);
            break;
        }
        case CALL_STEP_DTMF:
            client->onDTMFSent(result);
            break;
        case CALL_STEP_CAUSE: {
            const auto* err = dynamic_cast<const RespErr*>(resp);
            onCallLostErr(reinterpret_cast<CCallList*>(user), ok && err ? err->m_Value.nCause : -1);
            break;
        }
        case CALL_STEP_CHECK:
            // Reset whatever the result, or a single failed check would stop all later ones.
            m_bCheckPending = false;
            if (ok) {
                if (answer.IsEmergency(0)) m_bModemListsEmergency = true;
                // The modem lists calls of its own, or no longer lists the emergency call it
                // listed before: its list holds. A modem that never lists such a call leaves
                // the call to NO CARRIER and the user's hang-up.
                if (!answer.empty() || m_bModemListsEmergency) onCallStatus(answer, 3);
                // Once the emergency call has left the list, what was learnt about the modem must
                // not carry over to the next one.
                if (!callListData.IsEmergency(0)) m_bModemListsEmergency = false;
            }
            break;
        default:
            break;
    }
    ReleaseParam(lParam);
}

void CallEngine::onMocall(const CCallList& answer, int result, CCall* proto) {
    CCallList news;
    if (result != AT_RC_CANCELLED) callListData.GetNewCalls(answer, news);
    const CCall* dialled = nullptr;
    // The same answer can also show a new incoming or waiting call, so the first new call that
    // originated here is taken as the dialled one.
    for (const CCall& c : news)
        if (c.IsMobileOriginated()) {
            dialled = &c;
            break;
        }
    if (dialled) {
        CCall call(*dialled);
        if (proto) {
            // A name the modem supplied wins; the user's name fills in only when there is none.
            if (call.strAlpha.IsEmpty()) call.strAlpha = proto->strAlpha;
            if (proto->m_pDtmf) call.SetDtmf(*proto->m_pDtmf);
        }
        CCallList list = answer;
        // The completed call replaces its entry before the merge, so the list the client sees has
        // the name and tones as well.
        list.UpdateCall(call);
        onCallStatus(list, 3);
        client->onCallDialed(call, result);
    } else {
        // After a failed dial the flags are recomputed from the listed calls, which takes back the
        // CS_DIALING that MoCall set by hand.
        if (result != 0)
            callListData.UpdateStatus();
        else
            onCallStatus(answer, 3);
        client->onCallDialed(proto ? *proto : CCall(), -1);
    }
    delete proto;
}

void CallEngine::onEmcall(int result, CCall* proto) {
    // A result of 0 is not enough: the call must not have met NO CARRIER since the dial, and the
    // system state must be at least SYS_NOSIM.
    if (proto && result == 0 && !noCarrier && comObj->GetSysState() >= SYS_NOSIM) {
        // The modem gives no call list without network: the engine lists the call itself.
        proto->nIdx = 1;
        // State 3 is alerting, so Terminate on this call goes through ATH.
        proto->nStat = 3;
        proto->SetDuration(CTimeSpan(0));
        CCallList list;
        list.AddCall(*proto);
        m_checkTicks = 0;
        m_bModemListsEmergency = false;
        // Merges directly instead of through onCallStatus, so the client gets onCallDialed for
        // this call but no onOutgoingCall.
        updateCalls(list);
        client->onCallDialed(*proto, 0);
    } else {
        client->onCallDialed(proto ? *proto : CCall(), -1);
        callListData.UpdateStatus();
    }
    delete proto;
}

// Takes ownership of the list and deletes it after the report; a null list is passed over without
// one.
void CallEngine::onCallLostErr(CCallList* ended, int cause) {
    if (ended) client->onCallLost(*ended, cause);
    delete ended;
}
