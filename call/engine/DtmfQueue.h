// The tones of a dial string: "0123p456w78" dials 0123 and, once the call allows tones, sends
// 456 three seconds later and 78 when the user confirms. A 'p' (or 'P') is a pause, a 'w' (or
// 'W') waits for the user. The queue belongs to the call view, which shows its notices, runs its
// one-shot timer and forwards the engine's dial, list and tone reports to it. Tones typed on the
// keypad go to the engine directly and never move this queue.
#pragma once

#include "CallEngine.h"

class DtmfQueueHost {
public:
    virtual ~DtmfQueueHost() = default;
    // kind 'p': a notice that text is sent after the pause; 'w': a confirmation that sends it.
    virtual void showDtmfWin(char kind, const CString& text) = 0;
    virtual void dismissDtmfWin() = 0;
    // One shot; the host calls onDtmfTimer when it fires.
    virtual void startDtmfTimer(unsigned ms) = 0;
    virtual void stopDtmfTimer() = 0;
};

class DtmfQueue {
public:
    static constexpr unsigned kPauseMs = 3000;

    DtmfQueue(CallEngine* engine, DtmfQueueHost* host) : m_engine(engine), m_host(host) {}

    // Splits a dial string into the number to dial and the tones after it (from the first
    // separator on); false for an empty text or one the dial rules refuse. The tones are also
    // kept as the queue, to be handed to the engine with the dial.
    bool crackDialString(const CString& text, CString& forDial, CString& forDtmf);
    static bool isValidDtmf(const CString* tones);
    static bool IsDtmfDigit(wchar_t c);

    // The view's reports, forwarded.
    void onCallDialed(const CCall& call, int withError);
    void onCallUpdated() { checkOnDtmf(); }
    void onDTMFSent(int result);
    void onDtmfConfirm(bool yes);
    void onDtmfTimer();

    void clearDtmf();
    void closeDtmf();

    CString strForDtmf;      // tones still to send, from their separator on
    short idxForDtmf = -1;   // the call they belong to

private:
    bool setupDtmf();
    void checkOnDtmf();
    void beginDtmf();
    char getDtmf(CString& out) const;
    char popDtmf(CString& out);
    void sendDtmf();
    bool Ready() const;

    CallEngine* m_engine;
    DtmfQueueHost* m_host;
    bool m_bTimer = false;
    bool m_bSending = false;  // a run of the queue's tones waits for its answer
};
