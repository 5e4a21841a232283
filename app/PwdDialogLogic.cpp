/*
 * Runs the dialog for entering, changing and unblocking SIM codes. showJobCtrls lays out the
 * fields for the current job and asks for the tries left, OnOKClick checks the input and posts the
 * request, and OnMessage hands the answers to OnTries or OnAnswer. A wrong code can change the
 * job, which lays out the fields anew. While a result is on show, m_bPausing holds back the tries
 * count, and m_bEnded lets the dialog end only once.
 */
#include "PwdDialogLogic.h"

#include "Requests.h"

namespace {

// Request steps of the jobs' answers.
enum : WORD {
    // OnAnswer gets the step back in the low word of wParam and tells by it which request was
    // answered, so the values must differ.
    STEP_LOCK = 1,
    STEP_CHANGE_PIN = 4,
    STEP_CHANGE_PIN2 = 5,
    STEP_PUK = 6,
    STEP_PUK2 = 7,
    STEP_PIN = 15,
    STEP_PIN2 = 16,
    STEP_TRIES = 29,
};

struct JobRow {
    // A null title stands for a field the job does not use.
    const char* titles[3];
    int triesKind;  // the system state whose tries are shown; 0: none
};

// The job number is the index, so the rows must keep the order of the PWD_ values.
const JobRow kJobs[] = {
    {{"IDS_INPUT_OLDPIN", nullptr, nullptr}, SYS_PINREQ},
    {{"IDS_INPUT_OLDPIN", nullptr, nullptr}, SYS_PINREQ},
    {{"IDS_INPUT_OLDPIN", nullptr, nullptr}, SYS_PINREQ},
    {{"IDS_INPUT_OLDPIN2", nullptr, nullptr}, SYS_PIN2REQ},
    {{"IDS_INPUT_OLDPIN", "IDS_INPUT_NEWPIN", "IDS_INPUT_CONFIRM"}, SYS_PINREQ},
    {{"IDS_INPUT_PUK", "IDS_INPUT_NEWPIN", "IDS_INPUT_CONFIRM"}, SYS_PUKREQ},
    {{"IDS_INPUT_OLDPIN2", "IDS_INPUT_NEWPIN2", "IDS_INPUT_CONFIRM"}, SYS_PIN2REQ},
    {{"IDS_INPUT_PUK2", "IDS_INPUT_NEWPIN2", "IDS_INPUT_CONFIRM"}, SYS_PUK2REQ},
};

bool ValidJob(int job) {
    return job >= PWD_LOCK_ON && job <= PWD_PUK2;
}

bool FourToEightDigits(const CString& t) {
    const int n = t.GetLength();
    if (n < 4 || n > 8) return false;
    for (int i = 0; i < n; ++i)
        if (t.GetAt(i) < L'0' || t.GetAt(i) > L'9') return false;
    return true;
}

}  // namespace

void PwdDialogLogic::showJobCtrls() {
    // All fields are emptied and reset first, so no code typed for the previous job is carried
    // into the next, and a job out of range is left with none.
    for (int f = 0; f < 3; ++f) {
        m_view->clearField(f);
        m_view->showField(f, nullptr);
    }
    if (!ValidJob(m_nJob)) return;
    const JobRow& row = kJobs[m_nJob];
    for (int f = 0; f < 3; ++f) m_view->showField(f, row.titles[f]);
    // The count comes back as WM_PINSTATE_RSP, and OnTries then enables the buttons. If the
    // request is refused no answer will come, so Cancel is enabled here to leave a way out.
    if (m_agent->PostQueryPin(GetTargetHandle(), WM_PINSTATE_RSP, STEP_TRIES, row.triesKind, 0) !=
        0) {
        m_view->setMessage("IDS_ERROR_CHANGEPASSWORD", -1);
        m_view->enableCancel(true);
    }
}

bool PwdDialogLogic::CheckPassword() {
    switch (m_nJob) {
        case PWD_LOCK_ON:
        case PWD_LOCK_OFF:
            if (FourToEightDigits(m_view->fieldText(0))) return true;
            m_view->setMessage("IDS_TIPS_PWDWRONG", -1);
            m_view->clearField(0);
            m_view->focusField(0);
            return false;
        case PWD_CHANGE_PIN:
        case PWD_PUK:
        case PWD_CHANGE_PIN2:
        case PWD_PUK2:
            for (int f = 0; f < 3; ++f) {
                if (FourToEightDigits(m_view->fieldText(f))) continue;
                m_view->setMessage("IDS_TIPS_PWDWRONG", -1);
                // One malformed field empties all three, so the user starts again from the first.
                for (int g = 0; g < 3; ++g) m_view->clearField(g);
                m_view->focusField(0);
                return false;
            }
            if (m_view->fieldText(1) == m_view->fieldText(2)) return true;
            m_view->setMessage("IDS_PSWMATCH_ERR", -1);
            // Only the new code and its repetition are asked for again; the old code or PUK in
            // field 0 was well formed and stays.
            m_view->clearField(1);
            m_view->clearField(2);
            m_view->focusField(1);
            return false;
        default:
            return true;  // the PIN as typed: the SIM judges it
    }
}

void PwdDialogLogic::OnOKClick() {
    if (m_bEnded || !CheckPassword()) return;
    // Both buttons stay off while the request is under way, so it cannot be sent twice; the answer
    // or a refusal enables Cancel again.
    m_view->enableCancel(false);
    m_view->enableOK(false);
    const HWND me = GetTargetHandle();
    const CString first = m_view->fieldText(0);
    // The new code, for the jobs that have one. The third field served only for the comparison in
    // CheckPassword and is not sent.
    const CString second = m_view->fieldText(1);
    // A job without a case below keeps this error and so ends up in Refused, like a request the
    // agent turns down.
    int rc = ERR_SYS_STATE;
    switch (m_nJob) {
        case PWD_LOCK_ON:
        case PWD_LOCK_OFF:
            rc = m_agent->PostSetSimLock(me, WM_RSP_CALLBACK, STEP_LOCK, m_nJob == PWD_LOCK_ON,
                                         first, 0);
            break;
        case PWD_PIN:
            rc = m_agent->PostPinValidate(me, WM_RSP_CALLBACK, STEP_PIN, first, CString(), 0);
            break;
        case PWD_PIN2:
            rc = m_agent->PostPin2Validate(me, WM_RSP_CALLBACK, STEP_PIN2, first, CString(), 0);
            break;
        case PWD_CHANGE_PIN:
            rc = m_agent->PostChangePwd(me, WM_RSP_CALLBACK, STEP_CHANGE_PIN, 0, first, second, 0);
            break;
        case PWD_PUK:
            // Unblocking uses the same request as PIN entry, with the PUK in first place and the
            // new PIN in second; the step tells the answers apart.
            rc = m_agent->PostPinValidate(me, WM_RSP_CALLBACK, STEP_PUK, first, second, 0);
            break;
        case PWD_CHANGE_PIN2:
            rc = m_agent->PostChangePwd(me, WM_RSP_CALLBACK, STEP_CHANGE_PIN2, 1, first, second,
                                        0);
            break;
        case PWD_PUK2:
            rc = m_agent->PostPinValidate(me, WM_RSP_CALLBACK, STEP_PUK2, first, second, 0);
            break;
        default:
            break;
    }
    if (rc != 0) Refused();
}

void PwdDialogLogic::OnCancelClick() {
    End(0);
}

void PwdDialogLogic::Refused() {
    m_view->setMessage("IDS_ERROR_CHANGEPASSWORD", -1);
    m_view->enableCancel(true);
}

void PwdDialogLogic::End(int code) {
    if (m_bEnded) return;
    m_bEnded = true;
    m_view->endModal(code);
}

void PwdDialogLogic::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam must be 0 or point to a CHeapObject, as the first cast is unchecked. Null or an
    // object of another type gives state -1 and 0 tries.
    const auto* resp = dynamic_cast<const RespDual*>(reinterpret_cast<CHeapObject*>(lParam));
    const int state = resp ? resp->m_Value.wFirst : -1;
    const int tries = resp ? resp->m_Value.wSecond : 0;
    // Answers that come after the end change nothing.
    if (!m_bEnded) {
        if (message == WM_PINSTATE_RSP)
            OnTries(wParam, tries);
        else if (message == WM_RSP_CALLBACK)
            OnAnswer(wParam, state, tries);
    }
    ReleaseParam(lParam);
}

void PwdDialogLogic::OnTries(WPARAM wParam, int tries) {
    // A count arriving during a pause would replace the message on show, so it is kept until the
    // pause ends. There is room for one; a later count overwrites it.
    if (m_bPausing) {
        m_bTriesWaiting = true;
        m_waitingW = wParam;
        m_waitingTries = tries;
        return;
    }
    // A value above 0xFFFF has a result in the high word, so the query failed and there is no
    // count to show; only Cancel is offered.
    if (wParam > 0xFFFF) {
        m_view->enableCancel(true);
        return;
    }
    // With no tries left for PIN2, the dialog turns to PUK2. showJobCtrls asks for that code's
    // count, which comes back through this method.
    if (tries == 0 && m_nJob == PWD_CHANGE_PIN2) {
        m_nJob = PWD_PUK2;
        showJobCtrls();
        return;
    }
    // With no PUK2 tries left, nothing can be entered any more: the error is shown for kPauseMs
    // and the dialog ends with 0.
    if (tries == 0 && m_nJob == PWD_PUK2) {
        Refused();
        m_bPausing = true;
        m_view->pauseThen(kPauseMs, [this] {
            m_bPausing = false;
            End(0);
        });
        return;
    }
    m_view->setMessage("IDS_PROMPT_REMAIN", tries);
    m_view->focusField(0);
    m_view->enableCancel(true);
    // OK is enabled only here, so a code can be sent only after a count has arrived.
    m_view->enableOK(true);
}

// Chooses the job to go on with after a wrong code, from the request that failed and the state the
// SIM reports. A lock request answered with SYS_PUKREQ goes on as PWD_PUK; with another state it
// stays as it was. A wrong PUK or PUK2 keeps its own job whatever the state.
int PwdDialogLogic::JobAfterWrong(unsigned step, int state) const {
    switch (step) {
        case STEP_LOCK:
            return state == SYS_PUKREQ ? PWD_PUK : m_nJob;
        case STEP_CHANGE_PIN:
            return state == SYS_PUKREQ ? PWD_PUK : state == SYS_PINREQ ? PWD_CHANGE_PIN : m_nJob;
        case STEP_CHANGE_PIN2:
            return state == SYS_PUK2REQ    ? PWD_PUK2
                   : state == SYS_PIN2REQ ? PWD_CHANGE_PIN2
                                          : m_nJob;
        case STEP_PUK:
            return PWD_PUK;
        case STEP_PUK2:
            return PWD_PUK2;
        case STEP_PIN:
            return state == SYS_PUKREQ ? PWD_PUK : state == SYS_PINREQ ? PWD_PIN : m_nJob;
        default:
            return m_nJob;
    }
}

void PwdDialogLogic::OnAnswer(WPARAM wParam, int state, int tries) {
    // The high word is the result and the low word the step: 1048580 is 16 * 65536 + 4, a wrong
    // password for STEP_CHANGE_PIN.
    const int rc = static_cast<int>(wParam >> 16);
    const unsigned step = wParam & 0xFFFF;
    // Leaves the message on show for kPauseMs before ending. If the user cancels meanwhile, the
    // later End does nothing. The callback uses this object, which must therefore last until the
    // pause is over.
    auto pauseThenEnd = [this](int code) {
        m_bPausing = true;
        m_view->pauseThen(kPauseMs, [this, code] {
            m_bPausing = false;
            End(code);
        });
    };
    switch (rc) {
        case 0:
            if (step == STEP_LOCK && onSimLockChanged) onSimLockChanged();
            m_view->setMessage("IDS_PROMPT_SUCCESS", -1);
            m_view->enableCancel(true);
            pauseThenEnd(1);
            return;
        case 12:  // +CME ERROR: SIM PUK required
            m_nJob = PWD_PUK;
            showJobCtrls();
            return;
        case 16:   // incorrect password
        case 18:   // SIM PUK2 required
        case 100:  // ERROR
            // The job is settled first, because showJobCtrls takes the titles and the kind of
            // tries from it. The message follows the new layout, so it also replaces an error set
            // there by a refused query.
            m_nJob = JobAfterWrong(step, state);
            showJobCtrls();
            m_view->setMessage("IDS_TIPS_PWDWRONG", -1);
            m_bPausing = true;
            m_view->pauseThen(kPauseMs, [this, tries] {
                m_bPausing = false;
                m_view->setMessage("IDS_PROMPT_REMAIN", tries);
                // The count shown so far came with the wrong answer. OK stays off until the fresh
                // one is handled, either just below or when it arrives after the pause.
                m_view->enableOK(false);
                m_view->enableCancel(true);
                // The fresh count asked for above, if it came meanwhile.
                if (m_bTriesWaiting) {
                    m_bTriesWaiting = false;
                    OnTries(m_waitingW, m_waitingTries);
                }
            });
            return;
        default:
            m_view->enableCancel(true);
            // For other errors the dialog closes only when no tries are reported, which includes
            // an answer that carried no count; otherwise it stays open with Cancel.
            if (tries == 0) {
                m_view->setMessage("IDS_ERROR_CHANGEPASSWORD", -1);
                pauseThenEnd(0);
            }
            return;
    }
}
