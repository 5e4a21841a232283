// The voice-call view: the keypad, the current calls with their commands, the message bar, the
// incoming-call pop-up and the ring tones; the client of the call engine and of the keypad. It
// dials (with the tones of a dial string sent after the call connects), answers, holds, joins,
// splits, replaces and ends calls, ticks the durations, starts and stops the call audio and
// writes every ended call to the call log.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "CallEngine.h"
#include "DtmfQueue.h"
#include "KeypadCtrl.h"
#include "ViewController.h"

class AppDelegateAccess;
class CallListCtrl;
class CallPopup;
class QPushButton;
class QWidget;

// Where ended calls go: the call history files them as dialled, missed or received by the
// call's direction and state.
class CallLogSink {
public:
    virtual ~CallLogSink() = default;
    virtual void insertItem(const CCall& call) = 0;
};

// Causes given to the call log and the release summaries besides the network's own.
enum : int {
    CAUSE_NONE = 0,
    CAUSE_TERMINATED = 512,
    CAUSE_TRANSFERRED = 513,
    CAUSE_DEFLECTED = 514,
    CAUSE_REPLACED = 515,
};

// Owners of the message bar's texts.
enum : int { TIPS_SS = 99, TIPS_DTMF = 100, TIPS_CALL = 108 };

class callControl : public QLXViewController,
                    public CallClient,
                    public KeyPadClient,
                    public DtmfQueueHost {
public:
    explicit callControl(AppDelegateAccess& app);
    ~callControl() override;

    // ---- the view ----
    QWidget* view() override;
    QString title() const override;
    void viewWillAppear() override;

    // ---- what others call ----
    void makeCall(const QString& number, const QString& withName = QString());
    // At exit: the calls still listed go to the call log as ended by the user.
    void endSession();
    void setCallLog(CallLogSink* sink) { m_log = sink; }
    void onCallCtrl(int command, int index);
    void onKeyPressed(char key, const QString& withString) override;

    // ---- the engine's reports ----
    void onSystemState(const DualWord& state) override;
    bool onIncomingCall(CCall& call) override;
    bool onWaitingCall(CCall& call) override;
    void onIncomingEnd() override;
    void onWaitingEnd() override;
    void onCallUpdated(const CCallList& calls) override;
    void onSSINotify(const CSsnCode& code) override;
    void onSSUNotify(const CSsnCode& code) override;
    void onCallDialed(const CCall& call, int withError) override;
    void onCallLost(const CCallList& calls, int withCause) override;
    void onCallSwitched(int result) override;
    void onCallJoined(int result) override;
    void onCallAnswered(const CCall& call, int withError) override;
    void onCallExtracted(const CCall& call, int withError) override;
    void onCallReplaced(const CCallList& ended, const CCall& withCall, int andError) override;
    void onCallTerminated(const CCallList& ended, int withError) override;
    void onCallTransferred(const CCallList& ended, int withError) override;
    void onCallDeflected(const CCall& call, const CString& toNumber, int withError) override;
    void onDTMFSent(int result) override;
    void onUpdateCtrl() override;

    // ---- the tones' notices ----
    void showDtmfWin(char kind, const CString& text) override;
    void dismissDtmfWin() override;
    void startDtmfTimer(unsigned ms) override;
    void stopDtmfTimer() override;

    // ---- message bar ----
    bool showNotify(const QString& text, int owner);
    bool showConfirm(const QString& text, int owner, std::function<void(bool)> action);
    void onTipsBtn();
    void dismissTips();
    void dismissTips(int owner);

    // ---- for tests and the window ----
    CallEngine& engine() { return *m_engine; }
    DtmfQueue& dtmf() { return *m_dtmf; }
    KeypadCtrl* keyPadCtrl() const { return m_keypad; }
    CallListCtrl* callListCtrl() const { return m_callList; }
    CallPopup* popupWin() const;
    QPushButton* tipsBtn() const { return m_tipsBtn; }
    int tipsTag() const { return m_tipsTag; }
    bool voicePlaying() const { return m_voicePlaying; }
    bool capturing() const { return m_capturing; }
    bool ticking() const { return m_tickTimer != 0; }
    QString ringing() const { return m_ringTimer || m_ringOnce ? m_ringName : QString(); }

private:
    void build();
    void errorMessage(int command, int result);
    void failureMessage(int command);
    void multiCallSummary(const CCallList& calls, int cause);
    void callSummary(const QString& names, int cause);
    void writeCallLog(const CCall& call, int cause);
    void writeMultiCallLog(const CCallList& calls, int cause);
    bool searchName(CString& name, const CString& number, const CString& dtmf);
    void showPopup(const CCall& call);
    void hidePopup();
    void popupAnswer(const CCall& call);
    void popupReject(const CCall& call);
    void startRing(const QString& tone);
    void stopRing();
    void updateAudio(const CCallList& calls);
    void updateTimer(const CCallList& calls);
    void updateKeypad();
    QString tr(const QString& key) const;

    AppDelegateAccess& m_app;
    std::unique_ptr<CallEngine> m_engine;
    std::unique_ptr<DtmfQueue> m_dtmf;
    CallLogSink* m_log = nullptr;

    QWidget* m_view = nullptr;
    KeypadCtrl* m_keypad = nullptr;
    CallListCtrl* m_callList = nullptr;
    QPushButton* m_tipsBtn = nullptr;
    QPointer<CallPopup> m_popup;

    int m_tickTimer = 0;
    int m_tipsTimer = 0;
    int m_dtmfTimer = 0;
    int m_ringTimer = 0;
    bool m_ringOnce = false;  // a tone played once that has not been stopped
    QString m_ringName;
    int m_tipsTag = 0;
    std::function<void(bool)> tipsProc;

    int m_sysState = 0;
    bool m_voicePlaying = false;
    bool m_capturing = false;
    bool m_audioReported = false;
};
