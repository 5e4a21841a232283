/*
 * Turns the user's commands into engine calls and the engine's reports back into what the view
 * shows, plays and logs. A command returns a code at once, and a non-zero one goes to the message
 * bar. The outcome arrives later in one of the on... reports, which writes ended calls to the log
 * or shows the failure. Each onCallUpdated derives the duration timer, the audio and the keypad
 * state again from the engine's call list. Timer ids are kept in members where 0 means none is
 * running, and their callbacks capture this object, so they must be cancelled before it goes.
 */
#include "callControl.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "AgentDefs.h"
#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "CallListCtrl.h"
#include "CallPopup.h"
#include "ViewSwitching.h"
#include "VoiceMgr.h"
#include "WCharToString.h"

namespace {

constexpr int kTickMs = 1000;
// Applies to plain notices only; a confirmation stays until it is clicked or dismissed.
constexpr int kTipsMs = 5000;
constexpr int kRingGapMs = 1000;    // silence between two rings of the incoming tone
constexpr int kMaxDialLength = 40;  // what the modem's dial command takes
constexpr int kSummaryLength = 65;  // names shown in a release summary before "..."

QString Q(const CString& s) {
    return WCharToString::CStringToNSString(s);
}

CString C(const QString& s) {
    return WCharToString::NSStringToCString(s);
}

// Several commands share one text. The default also serves -1, which the dialling code passes
// because no command number belongs to it.
const char* CommandKey(int command) {
    switch (command) {
        case CMD_SWITCH:
        case CMD_SWAP:
            return "IDS_CC_CMD_SWITCH";
        case CMD_ANSWER:
            return "IDS_CC_CMD_ANSWER";
        case CMD_JOIN:
            return "IDS_CC_CMD_JOIN";
        case CMD_EXTRACT:
            return "IDS_CC_CMD_EXTRACT";
        case CMD_REPLACE:
            return "IDS_CC_CMD_REPLACE";
        case CMD_REJECT:
            return "IDS_CC_CMD_REJECT";
        case CMD_TERMINATE:
        case CMD_CUT_ACTIVE:
        case CMD_CUT_HELD:
            return "IDS_CC_CMD_RELEASE";
        default:
            return "IDS_CC_CMD_CALL";
    }
}

// Takes the network's causes and the application's own, which start at 512. A cause not listed
// reads as a lost call.
const char* CauseKey(int cause) {
    switch (cause) {
        case 0:
        case 16:
        case 31:
            return "IDS_CC_NORMALCLEAR";
        case 1:
            return "IDS_CC_NUMUNASSIGN";
        case 8:
            return "IDS_CC_OPBARRED";
        case 17:
            return "IDS_CC_USERBUSY";
        case 18:
            return "IDS_CC_NORESPOND";
        case 19:
            return "IDS_CC_NOANSWER";
        case 21:
            return "IDS_CC_REJECTED";
        case 22:
            return "IDS_CC_NUMCHG";
        case 28:
            return "IDS_CC_BADFORMAT";
        case 29:
            return "IDS_CC_FACREJECT";
        case 38:
            return "IDS_CC_NETERR";
        case 50:
            return "IDS_CC_FACNOTSUB";
        case 55:
            return "IDS_CC_BARREDCUG";
        case 68:
            return "IDS_CC_ACMREACH";
        case 69:
            return "IDS_CC_FACINVALID";
        case 87:
            return "IDS_CC_CUGEXCLUDE";
        case CAUSE_TERMINATED:
        case CAUSE_REPLACED:
            return "IDS_CC_TERMINATED";
        case CAUSE_TRANSFERRED:
            return "IDS_CC_TRANSFERRED";
        case CAUSE_DEFLECTED:
            return "IDS_CC_DEFLECTED";
        default:
            return "IDS_CC_CALLLOST";
    }
}

// The code is the index into the table, so 3 gives the call-waiting text. The bound 9 must follow
// the table's length. A null result means nothing is shown.
const char* SsiKey(int code) {
    static const char* const keys[] = {
        "IDS_SSI_FORWARD_ON",     "IDS_SSI_FORWARD_PART_ON", "IDS_SSI_CALL_FORWARDED",
        "IDS_SSI_CALL_WAITING",   "IDS_SSI_CUG_CALL",        "IDS_SSI_OUTGOING_BARRED",
        "IDS_SSI_INCOMING_BARRED", "IDS_SSI_CLIR_REJECTED",  "IDS_SSI_CALL_DEFLECTED"};
    return code >= 0 && code < 9 ? keys[code] : nullptr;
}

// Codes 5 and 6 lie within the range but have no text, so callers must test for null here as well.
const char* SsuKey(int code) {
    static const char* const keys[] = {
        "IDS_SSU_FORWARDED_CALL",   "IDS_SSI_CUG_CALL",           "IDS_SSU_CALL_HELD",
        "IDS_SSU_CALL_RETRIEVED",   "IDS_SSU_MPTY_ENTERED",       nullptr,
        nullptr,                    "IDS_SSU_TRANSFER_ALERTING",  "IDS_SSU_TRANSFER_CONNECTED",
        "IDS_SSU_DEFLECTED_CALL",   "IDS_SSU_INCOMING_FORWARDED"};
    return code >= 0 && code < 11 ? keys[code] : nullptr;
}

// The length of a tone in the resources, for ringing it again once it has played.
int ToneMs(const Bundle* bundle, const QString& tone) {
    // Every failure gives 0, which startRing raises to its own minimum, so an unreadable tone
    // still repeats at a sensible pace.
    if (!bundle) return 0;
    QFile f(bundle->soundPath(tone));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    WavSound wav;
    QString error;
    // A zero rate or channel count would make the divisor below zero.
    if (!ParseWav(f.readAll(), &wav, &error) || wav.rate <= 0 || wav.channels <= 0 || wav.bits <= 0)
        return 0;
    const qint64 frameBytes = qint64(wav.channels) * (wav.bits / 8);
    // Data bytes over bytes per second, in milliseconds: 16000 bytes of mono 16-bit sound at 8000
    // frames a second give 16000 * 1000 / (2 * 8000) = 1000.
    return static_cast<int>(wav.frames.size() * 1000 / (frameBytes * wav.rate));
}

// The characters of the keypad that are tones; others ('+', pause, wait) are not sent.
QString ToneDigits(const QString& text) {
    // Only capital A to D pass, and the order is kept: "1p2#" becomes "12#".
    QString out;
    for (QChar c : text)
        if (QStringLiteral("0123456789*#ABCD").contains(c)) out += c;
    return out;
}

// A held call counts as connected, so capture goes on while the user switches between calls.
bool AudioWanted(const CCallList& calls) {
    // The microphone goes to the modem only once a call is connected, never while it rings.
    return calls.IsActive(0) || calls.IsHeld(0) || calls.IsEmergency(0);
}

}  // namespace

// The widgets come first because the engine gets this object as its client and the reports use
// them. The tone queue comes after the engine, whose pointer it takes.
callControl::callControl(AppDelegateAccess& app) : m_app(app) {
    build();
    m_engine = std::make_unique<CallEngine>(this, app.getComAgent());
    m_dtmf = std::make_unique<DtmfQueue>(m_engine.get(), this);
    m_callList->updateCalls(m_engine->callList(), m_engine.get());
    updateKeypad();
}

callControl::~callControl() {
    // Cancelled before anything is destroyed, since a callback firing later would use members
    // already gone.
    Clock* clock = m_app.env().clock;
    for (int id : {m_tickTimer, m_tipsTimer, m_dtmfTimer, m_ringTimer})
        if (id && clock) clock->cancel(id);
    // The pop-up has no parent widget, so deleting the view would not free it. The guarded pointer
    // is null if it is already gone.
    delete m_popup.data();
    // The engine goes first: it unsubscribes, so no report reaches a half-destroyed view.
    m_dtmf.reset();
    m_engine.reset();
    // Takes the keypad, the call list and the message bar with it, as they are its Qt children.
    delete m_view;
}

QString callControl::tr(const QString& key) const {
    return m_app.env().tr(key);
}

void callControl::build() {
    AppEnvironment& env = m_app.env();
    m_view = new QWidget;
    m_view->setObjectName("callView");
    auto* outer = new QVBoxLayout(m_view);

    m_tipsBtn = new QPushButton(m_view);
    m_tipsBtn->setObjectName("tipsBtn");
    m_tipsBtn->setFlat(true);
    m_tipsBtn->setStyleSheet(
        "QPushButton#tipsBtn { text-align: left; padding: 6px 10px; border-radius: 4px;"
        " background: palette(alternate-base); }");
    m_tipsBtn->hide();
    // The button is also the connection's context, so the connection ends with it.
    QObject::connect(m_tipsBtn, &QPushButton::clicked, m_tipsBtn, [this] { onTipsBtn(); });

    auto* columns = new QHBoxLayout;
    m_keypad = new KeypadCtrl(env, this, m_view);
    columns->addWidget(m_keypad, 0);
    auto* line = new QFrame(m_view);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    columns->addWidget(line);
    m_callList = new CallListCtrl(
        env, [this](int command, int index) { onCallCtrl(command, index); }, m_view);
    columns->addWidget(m_callList, 1);
    outer->addLayout(columns, 1);
    outer->addWidget(m_tipsBtn);
    // Nothing can be used until onSystemState reports a sufficient state.
    m_keypad->enable(0);
}

CallPopup* callControl::popupWin() const {
    return m_popup.data();
}

QWidget* callControl::view() {
    return m_view;
}

QString callControl::title() const {
    return tr("Call");
}

void callControl::viewWillAppear() {
    m_keypad->setFocus();  // the number can be typed at once
}

// ---- dialling ----

void callControl::makeCall(const QString& number, const QString& withName) {
    m_app.switchToView(VIEW_CALL);
    m_keypad->setText(number);
    // Tones left from an earlier dial string must not be sent in this call.
    m_dtmf->clearDtmf();
    CString dial, tones;
    // The length is tested on the whole string, tones included: 40 characters pass, 41 do not. The
    // split then puts the number in dial and what follows the connection in tones.
    if (number.size() > kMaxDialLength || !m_dtmf->crackDialString(C(number), dial, tones)) {
        showNotify(tr("IDS_CC_BADSTRING"), TIPS_CALL);
        return;
    }
    CString name = C(withName);
    // A name given by the caller is kept; the phonebook is asked only without one.
    if (withName.isEmpty()) searchName(name, dial, tones);
    // Zero means only that the engine took the request. Whether the call was dialled comes later
    // in onCallDialed.
    const int rc = m_engine->MoCall(dial, tones, name);
    if (rc != 0) {
        // The call will not take place, so its tones must not wait for the next one.
        m_dtmf->clearDtmf();
        errorMessage(-1, rc);
        return;
    }
    const QString shown = name.IsEmpty() ? number : Q(name);
    // Shown under TIPS_CALL, the owner whose text onCallDialed takes down.
    showNotify(StringsTable::format(tr("IDS_TIPS_DIALING"), {shown}), TIPS_CALL);
}

bool callControl::searchName(CString& name, const CString& number, const CString& dtmf) {
    // The name is empty whenever this returns false, whatever a failed lookup left in it. The
    // second lookup finds entries stored together with their tones: number 123 with tones 45 is
    // also sought as 12345.
    name.Empty();
    if (m_app.searchName(name, number)) return true;
    if (!dtmf.IsEmpty() && m_app.searchName(name, number + dtmf)) return true;
    name.Empty();
    return false;
}

void callControl::endSession() {
    // With this cause writeCallLog files a call still ringing as received rather than missed. It
    // needs the engine's list, so it must run before this object is destroyed.
    if (!m_engine->callList()->empty()) writeMultiCallLog(*m_engine->callList(), CAUSE_TERMINATED);
}

// ---- commands ----

void callControl::onCallCtrl(int command, int index) {
    // Only extracting and terminating use the index. A command not listed leaves without a
    // message.
    int rc = 0;
    switch (command) {
        case CMD_SWITCH:
        case CMD_SWAP:
            rc = m_engine->Switch();
            break;
        case CMD_ANSWER:
            // Only an incoming call can be answered directly; a waiting one is taken by switching,
            // which holds the active call.
            rc = m_engine->callList()->IsIncoming(0) ? m_engine->Answer() : m_engine->Switch();
            break;
        case CMD_JOIN:
            rc = m_engine->Join();
            break;
        case CMD_EXTRACT:
            rc = m_engine->Extract(index);
            break;
        case CMD_REPLACE:
            rc = m_engine->Replace();
            break;
        case CMD_REJECT:
            rc = m_engine->Reject();
            break;
        case CMD_TERMINATE:
            rc = m_engine->Terminate(index);
            break;
        case CMD_CUT_ACTIVE:
            rc = m_engine->Terminate(0);
            break;
        case CMD_CUT_HELD:
            rc = m_engine->ReleaseHeld();
            break;
        default:
            return;
    }
    if (rc != 0) errorMessage(command, rc);
}

void callControl::onKeyPressed(char key, const QString& text) {
    switch (key) {
        case 'X':
            // Selected so that the next digit typed replaces the old number.
            m_keypad->selectAll();
            makeCall(text);
            break;
        case 'E':
            m_keypad->selectAll();
            m_engine->HangUp();
            break;
        case 'F':
            m_app.switchToView(VIEW_PHONEBOOK);
            break;
        // These keys send nothing. After '<' the text is the whole field, so letting it reach the
        // default case would send the remaining number as tones.
        case '+':
        case '<':
        case 'P':
        case 'W':
            break;
        default:
            // Typed during a call: the tones go at once, without the dial string's pauses.
            if (m_engine->DtmfTest(0)) {
                const QString tones = ToneDigits(text);
                if (!tones.isEmpty()) m_engine->SendDTMF(C(tones));
            }
            break;
    }
}

// ---- engine reports ----

void callControl::onSystemState(const DualWord& state) {
    m_sysState = state.wFirst;
    // The three groups go on or off together, by comparing the state with this threshold.
    m_keypad->enable(m_sysState >= SYS_NOSIM
                         ? KeypadCtrl::kSend | KeypadCtrl::kFriend | KeypadCtrl::kNumber
                         : 0);
    // The end button and the tone letters are not in the mask; they follow the engine's own tests.
    updateKeypad();
}

// The call is changed in place, and the result says whether its name was replaced. This happens
// before the pop-up is built, so the pop-up shows the phonebook's name.
bool callControl::onIncomingCall(CCall& call) {
    CString name;
    bool changed = false;
    // A name of the phonebook wins over the modem's; no name found leaves the modem's.
    if (searchName(name, call.strNumber, CString()) && name != call.strAlpha) {
        call.strAlpha = name;
        changed = true;
    }
    showPopup(call);
    startRing(call.IsWaiting() ? "waiting" : "incoming");
    return changed;
}

bool callControl::onWaitingCall(CCall& call) {
    // The call's own state selects the tone, so both reports can share one path.
    return onIncomingCall(call);
}

void callControl::onIncomingEnd() {
    // The call the pop-up shows may still ring in another form (a waiting call that became an
    // incoming one when the other party hung up), or another call may be left ringing.
    const CCallList& calls = *m_engine->callList();
    // Prefers the call already on show, provided it still rings, and only then looks for another.
    const CCall* shown = m_popup ? calls.FindCall(m_popup->theCall().nIdx) : nullptr;
    if (shown && !shown->IsIncomingOrWaiting()) shown = nullptr;
    if (!shown) shown = calls.FindIncomingOrWaiting();
    if (!shown) {
        hidePopup();
        stopRing();
        return;
    }
    // Same call in the same state: leaving here keeps the pop-up from flickering and the ring from
    // starting over.
    if (m_popup && m_popup->theCall().nIdx == shown->nIdx &&
        m_popup->theCall().nStat == shown->nStat)
        return;
    // A waiting call that became incoming gets here, so its single waiting tone gives way to the
    // repeating one.
    showPopup(*shown);
    startRing(shown->IsWaiting() ? "waiting" : "incoming");
}

void callControl::onWaitingEnd() {
    onIncomingEnd();
}

void callControl::onCallUpdated(const CCallList& calls) {
    // The list widget receives the address of the engine's list, not only its contents at this
    // moment.
    m_callList->updateCalls(&calls, m_engine.get());
    updateTimer(calls);
    updateAudio(calls);
    m_dtmf->onCallUpdated();
    updateKeypad();
}

void callControl::updateTimer(const CCallList& calls) {
    Clock* clock = m_app.env().clock;
    // With only held or ringing calls there is no duration to advance, so the timer stops.
    const bool need = calls.IsActive(0) || calls.IsEmergency(0);
    // The clock needs no null test in this branch: a timer id exists only if a clock gave it.
    if (m_tickTimer && !need) {
        clock->cancel(m_tickTimer);
        m_tickTimer = 0;
    } else if (!m_tickTimer && need && clock) {
        m_tickTimer = clock->every(kTickMs, [this] {
            m_engine->updateDuration();
            m_callList->updateTick();
        });
    }
}

void callControl::updateAudio(const CCallList& calls) {
    VoiceMgr* voice = m_app.getVoiceMgr();
    // Playback covers the whole life of the list, from the first dialled or ringing call. The flag
    // is set even without a usable device, so it records that playback is wanted and the start is
    // tried once per run of calls.
    if (!calls.empty() && !m_voicePlaying) {
        m_voicePlaying = true;
        if (voice && voice->IsPlaybackAvailable()) voice->StartPlay();
        if ((!voice || !voice->IsPlaybackAvailable() || !voice->IsCaptureAvailable()) &&
            !m_audioReported) {
            // Said once a run: the call itself goes on without sound through the computer.
            m_audioReported = true;
            m_app.setStatusMessage(tr("IDS_CC_NOAUDIO"));
        }
    }
    // Handled apart from playback because it starts later, at the connection, and may stop
    // earlier. This flag too changes whether or not a device exists.
    const bool wanted = AudioWanted(calls);
    if (wanted && !m_capturing) {
        m_capturing = true;
        if (voice && voice->IsCaptureAvailable()) voice->StartCapture();
    } else if (!wanted && m_capturing) {
        m_capturing = false;
        if (voice && voice->IsCaptureAvailable()) voice->StopCapture();
    }
    // Playback ends only when the last call has left the list, not when one of several ends.
    if (calls.empty() && m_voicePlaying) {
        m_voicePlaying = false;
        if (voice && voice->IsPlaybackAvailable()) voice->StopPlay();
    }
}

void callControl::updateKeypad() {
    // A result of 0 from the hang-up test means that it is allowed.
    m_keypad->setEndEnabled(m_engine && m_engine->HangUpTest() == 0);
    m_keypad->setToneLetters(m_engine && m_engine->DtmfTest(0));
}

void callControl::onSSINotify(const CSsnCode& code) {
    if (const char* key = SsiKey(code.m_nCode)) showNotify(tr(key), TIPS_SS);
}

void callControl::onSSUNotify(const CSsnCode& code) {
    if (const char* key = SsuKey(code.m_nCode)) showNotify(tr(key), TIPS_SS);
}

void callControl::onCallDialed(const CCall& call, int withError) {
    // Done before the error branch, since the dialling notice is out of date either way and the
    // failure text shares its owner.
    dismissTips(TIPS_CALL);
    if (withError != 0) {
        m_dtmf->closeDtmf();
        // A failed attempt is logged too.
        writeCallLog(call, CAUSE_NONE);
        failureMessage(-1);
        return;
    }
    m_dtmf->onCallDialed(call, withError);
}

void callControl::onCallLost(const CCallList& calls, int withCause) {
    multiCallSummary(calls, withCause);
    // The network's cause goes only into the summary. Logged with CAUSE_NONE, a call lost while
    // ringing keeps its ringing state and is not turned into a received one.
    writeMultiCallLog(calls, CAUSE_NONE);
}

void callControl::onCallSwitched(int result) {
    // Success needs no text, as the new states reach the view through onCallUpdated.
    if (result != 0) failureMessage(CMD_SWITCH);
}

void callControl::onCallJoined(int result) {
    if (result != 0) failureMessage(CMD_JOIN);
}

void callControl::onCallAnswered(const CCall&, int withError) {
    if (withError != 0) failureMessage(CMD_ANSWER);
}

void callControl::onCallExtracted(const CCall&, int withError) {
    if (withError != 0) failureMessage(CMD_EXTRACT);
}

void callControl::onCallReplaced(const CCallList& ended, const CCall&, int andError) {
    if (andError != 0)
        failureMessage(CMD_REPLACE);
    else
        writeMultiCallLog(ended, CAUSE_REPLACED);
}

void callControl::onCallTerminated(const CCallList& ended, int withError) {
    if (withError != 0) {
        failureMessage(CMD_TERMINATE);
        // Calls a notice already showed gone ended all the same.
        writeMultiCallLog(ended, CAUSE_TERMINATED);
        return;
    }
    writeMultiCallLog(ended, CAUSE_TERMINATED);
    // The list may be empty, and a summary without names would say nothing.
    if (!ended.empty()) multiCallSummary(ended, CAUSE_TERMINATED);
}

void callControl::onCallTransferred(const CCallList& ended, int withError) {
    if (withError == 0) writeMultiCallLog(ended, CAUSE_TRANSFERRED);
}

void callControl::onCallDeflected(const CCall& call, const CString&, int withError) {
    // This cause makes writeCallLog file the ringing call as received.
    if (withError == 0) writeCallLog(call, CAUSE_DEFLECTED);
}

void callControl::onDTMFSent(int result) {
    m_dtmf->onDTMFSent(result);
}

void callControl::onUpdateCtrl() {
    m_callList->updateCtrl();
    if (m_popup) m_popup->updateCtrl();
    updateKeypad();
}

// ---- texts ----

void callControl::errorMessage(int command, int result) {
    // The codes listed have texts of their own that say why the command was refused; any other
    // gets the general failure text with the command's name.
    switch (result) {
        case 0:
            return;
        case ERR_SYS_STATE:
            showNotify(tr("IDS_CC_NOTALLOWED"), TIPS_CALL);
            return;
        case ERR_CALL_FULL:
            showNotify(tr("IDS_CC_CALLFULL"), TIPS_CALL);
            return;
        case ERR_NO_NETWORK:
            showNotify(tr("IDS_CC_RESTRICTED"), TIPS_CALL);
            return;
        default:
            failureMessage(command);
            return;
    }
}

void callControl::failureMessage(int command) {
    // Both texts go in by one arg() call, so a percent sign in the first cannot be taken for a
    // placeholder.
    showNotify(QStringLiteral("%1: %2").arg(tr(CommandKey(command)), tr("IDS_CC_FAILURE")),
               TIPS_CALL);
}

void callControl::multiCallSummary(const CCallList& calls, int cause) {
    QString names;
    for (const CCall& c : calls) {
        // Tested before a name is added, so the text may exceed the limit but no name is cut. With
        // three names of 40 characters, two give 82 and the third becomes "...". The dots appear
        // only if calls remain.
        if (names.size() >= kSummaryLength) {
            names += "...";
            break;
        }
        if (!names.isEmpty()) names += ", ";
        names += Q(c.GetDisplayName());
    }
    callSummary(names, cause);
}

void callControl::callSummary(const QString& names, int cause) {
    showNotify(QStringLiteral("%1: %2").arg(tr(CauseKey(cause)), names), TIPS_CALL);
}

void callControl::writeCallLog(const CCall& call, int cause) {
    // Without a log set, ended calls are dropped silently.
    if (!m_log) return;
    // Under other causes a ringing call keeps its state, from which the history tells a missed
    // call.
    if (call.IsIncomingOrWaiting() && (cause == CAUSE_TERMINATED || cause == CAUSE_DEFLECTED)) {
        // Turned away by the user: a received call, not a missed one.
        CCall copy(call);
        // Set on a copy, because the caller's record is const and may still be used for a summary.
        copy.nStat = 6;
        m_log->insertItem(copy);
        return;
    }
    m_log->insertItem(call);
}

void callControl::writeMultiCallLog(const CCallList& calls, int cause) {
    for (const CCall& c : calls) writeCallLog(c, cause);
}

// ---- message bar ----

bool callControl::showNotify(const QString& text, int owner) {
    // The low 16 bits hold the owner and bit 16 marks a confirmation: one owned by TIPS_DTMF is
    // 65536 + 100 = 65636.
    const bool confirming = (m_tipsTag >> 16) == 1;
    // A question on show gives way only to a text of its own owner; for others the notice is lost
    // and false is returned.
    if (confirming && (m_tipsTag & 0xFFFF) != owner && !m_tipsBtn->isHidden()) return false;
    m_tipsTag = owner & 0xFFFF;
    // A question replaced this way ends without its action being called.
    tipsProc = nullptr;
    m_tipsBtn->setText(text);
    m_tipsBtn->setToolTip(text);
    m_tipsBtn->show();
    Clock* clock = m_app.env().clock;
    // Otherwise the earlier notice's timer would hide this one too soon.
    if (m_tipsTimer && clock) clock->cancel(m_tipsTimer);
    m_tipsTimer = clock ? clock->after(kTipsMs, [this] {
        // The timer has already fired, so its id is cleared first and dismissTips does not cancel
        // it again.
        m_tipsTimer = 0;
        dismissTips();
    })
                        : 0;
    return true;
}

bool callControl::showConfirm(const QString& text, int owner, std::function<void(bool)> action) {
    // Stricter than showNotify: even the same owner cannot replace an open question. On false the
    // action is neither kept nor called.
    if ((m_tipsTag >> 16) == 1 && !m_tipsBtn->isHidden()) return false;
    // Also cancels the timer of a running notice, which would otherwise take the question down. It
    // must come before the tag and the action are set, since it clears both.
    dismissTips();
    m_tipsTag = (owner & 0xFFFF) | (1 << 16);
    m_tipsBtn->setText(text);
    m_tipsBtn->setToolTip(text);
    m_tipsBtn->show();
    tipsProc = std::move(action);
    return true;
}

void callControl::onTipsBtn() {
    // Moved out first because dismissTips clears it. It runs last, so it may put a new text on the
    // bar without that being dismissed. For a plain notice it is empty and the click just closes
    // the bar.
    auto action = std::move(tipsProc);
    dismissTips();
    if (action) action(true);
}

void callControl::dismissTips() {
    m_tipsBtn->hide();
    m_tipsBtn->setText(QString());
    m_tipsTag = 0;
    tipsProc = nullptr;
    if (m_tipsTimer) {
        if (Clock* clock = m_app.env().clock) clock->cancel(m_tipsTimer);
        m_tipsTimer = 0;
    }
}

void callControl::dismissTips(int owner) {
    // The mask drops the confirmation bit, so an owner's question is dismissed as well as its
    // notice. Texts of other owners stay.
    if ((m_tipsTag & 0xFFFF) == owner) dismissTips();
}

// ---- tones ----

void callControl::showDtmfWin(char kind, const CString& text) {
    const QString tones = Q(text);
    // For 'w' the tones wait for a click, which reaches the queue as onDtmfConfirm(true); other
    // kinds are only announced.
    if (kind == 'w')
        showConfirm(StringsTable::format(tr("IDS_CC_DTMFCONFIRM"), {tones}), TIPS_DTMF,
                    [this](bool yes) { m_dtmf->onDtmfConfirm(yes); });
    else
        showNotify(StringsTable::format(tr("IDS_CC_SENDINGDTMF"), {tones}), TIPS_DTMF);
}

void callControl::dismissDtmfWin() {
    dismissTips(TIPS_DTMF);
}

void callControl::startDtmfTimer(unsigned ms) {
    Clock* clock = m_app.env().clock;
    if (!clock) return;
    // One tone timer at a time: a new start replaces the one still running.
    if (m_dtmfTimer) clock->cancel(m_dtmfTimer);
    m_dtmfTimer = clock->after(static_cast<int>(ms), [this] {
        // Cleared before the queue is told, since the queue may start the next timer from there
        // and its id must not be overwritten.
        m_dtmfTimer = 0;
        m_dtmf->onDtmfTimer();
    });
}

void callControl::stopDtmfTimer() {
    if (m_dtmfTimer)
        if (Clock* clock = m_app.env().clock) clock->cancel(m_dtmfTimer);
    m_dtmfTimer = 0;
}

// ---- pop-up and ring ----

void callControl::showPopup(const CCall& call) {
    // One pop-up at a time: the newest call's, so its buttons act on the call it shows.
    hidePopup();
    // A window of its own, not one over the main window: a call rings also while the main
    // window is minimised.
    auto* popup = new CallPopup(m_app.env(), nullptr);
    popup->bindCall(call, m_engine.get());
    popup->setActions([this](const CCall& c) { popupAnswer(c); },
                      [this](const CCall& c) { popupReject(c); });
    m_popup = popup;
    popup->showWindow();
}

void callControl::hidePopup() {
    if (!m_popup) return;
    CallPopup* popup = m_popup.data();
    // Forgotten at once, although the object lives until the event loop deletes it, so a new
    // pop-up can take its place right away.
    m_popup = nullptr;
    popup->hide();
    popup->deleteLater();  // it may be the sender of the click that closes it
}

void callControl::popupAnswer(const CCall& call) {
    // The pop-up acts on the call as it was when shown. The index may since belong to another
    // call, so the state and number are compared before anything is answered.
    const CCall* now = m_engine->callList()->FindCall(call.nIdx);
    if (!now || !now->IsIncomingOrWaiting() || !CCall::NumberEquals(now->strNumber, call.strNumber)) {
        onIncomingEnd();  // the call is no longer ringing: show what still rings, if anything
        return;
    }
    // An incoming call is answered; a waiting one is taken by holding the active calls.
    const int rc = now->IsIncoming() ? m_engine->Answer() : m_engine->Switch();
    if (rc != 0) errorMessage(CMD_ANSWER, rc);
    // Done after a failure too, so that the message just shown can be seen.
    m_app.switchToView(VIEW_CALL);
}

void callControl::popupReject(const CCall& call) {
    const CCall* now = m_engine->callList()->FindCall(call.nIdx);
    // The same test as for answering: a late click must not reject a call the user has not seen.
    if (!now || !now->IsIncomingOrWaiting() || !CCall::NumberEquals(now->strNumber, call.strNumber)) {
        onIncomingEnd();
        return;
    }
    const int rc = m_engine->Reject();
    if (rc != 0) errorMessage(CMD_REJECT, rc);
}

void callControl::startRing(const QString& tone) {
    // Ends any earlier repeat, so two ring timers never run together.
    stopRing();
    AppEnvironment& env = m_app.env();
    m_ringName = tone;
    if (env.sound) env.sound->play(tone);
    // The incoming tone rings until the call is answered or gone; the waiting tone once.
    if (tone == "incoming" && env.clock) {
        // The period runs from start to start: a tone of 2000 ms repeats every 3000 ms, and one of
        // unknown length every 500 + 1000 = 1500 ms.
        const int period = std::max(ToneMs(env.bundle, tone), 500) + kRingGapMs;
        m_ringTimer = env.clock->every(period, [this] {
            if (AppEnvironment* e = &m_app.env(); e->sound) e->sound->play(m_ringName);
        });
    } else {
        // An incoming tone without a clock also ends here and plays once. The flag lets ringing()
        // name the tone although no timer runs.
        m_ringOnce = true;
    }
}

void callControl::stopRing() {
    // Ends the repeats only; the sound player is not told to stop. The name stays, but ringing()
    // returns empty once both the timer and the flag are cleared.
    if (m_ringTimer)
        if (Clock* clock = m_app.env().clock) clock->cancel(m_ringTimer);
    m_ringTimer = 0;
    m_ringOnce = false;
}
