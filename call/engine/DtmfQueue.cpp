/*
 * Sends the tones behind a dialled number run by run, each after a pause or the user's consent.
 * crackDialString cuts the tones off a dial string; after the dial, setupDtmf loads them from the
 * call itself once the engine allows tones. beginDtmf then looks at the front separator and starts
 * the timer or asks, sendDtmf takes one run off and sends it, and onDTMFSent returns to beginDtmf
 * until nothing is left. An index above 0 with an empty queue means the tones are still to be
 * loaded.
 */
#include "DtmfQueue.h"

#include <cwchar>

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'p' || c == L'P' || c == L'w' || c == L'W';
}

bool IsPause(wchar_t c) {
    return c == L'p' || c == L'P';
}

bool IsWait(wchar_t c) {
    return c == L'w' || c == L'W';
}

// The dial rules: digits, '*', '#', the separators, '+' only in front, no separator in front, at
// most 40 characters.
bool DialStringAllowed(const CString& t) {
    const int n = t.GetLength();
    if (n == 0 || n > 40 || IsSeparator(t.GetAt(0))) return false;
    for (int i = 0; i < n; ++i) {
        const wchar_t c = t.GetAt(i);
        // A '+' passes at position 0 only, so "+12p3" is allowed and "1+2" is not. The extra test
        // of c is needed because wcschr also finds the terminating null.
        if (c == L'+' ? i != 0 : !(std::wcschr(L"0123456789*#", c) && c) && !IsSeparator(c))
            return false;
    }
    return true;
}

CString Rest(const CString& t, int from) {
    return t.Mid(from, t.GetLength() - from);
}

}  // namespace

bool DtmfQueue::IsDtmfDigit(wchar_t c) {
    return c && std::wcschr(L"0123456789*#", c);
}

bool DtmfQueue::isValidDtmf(const CString* tones) {
    if (!tones) return false;
    for (int i = 0; i < tones->GetLength(); ++i)
        if (IsDtmfDigit(tones->GetAt(i))) return true;
    return false;
}

bool DtmfQueue::crackDialString(const CString& text, CString& forDial, CString& forDtmf) {
    if (!DialStringAllowed(text)) return false;
    int sep = -1;
    for (int i = 0; i < text.GetLength() && sep < 0; ++i)
        if (IsSeparator(text.GetAt(i))) sep = i;
    if (sep < 0) {
        forDial = text;
        strForDtmf.Empty();
    } else {
        forDial = text.Mid(0, sep);
        strForDtmf = Rest(text, sep);
    }
    forDtmf = strForDtmf;
    return true;
}

void DtmfQueue::clearDtmf() {
    strForDtmf.Empty();
    idxForDtmf = -1;
    m_bSending = false;
    if (m_bTimer) {
        m_bTimer = false;
        m_host->stopDtmfTimer();
    }
}

void DtmfQueue::closeDtmf() {
    m_host->dismissDtmfWin();
    clearDtmf();
}

void DtmfQueue::onCallDialed(const CCall& call, int withError) {
    closeDtmf();
    if (withError != 0 || call.nIdx <= 0) return;
    idxForDtmf = static_cast<short>(call.nIdx);
    if (setupDtmf()) beginDtmf();
}

// Loads an empty queue only, so a sequence under way is not restarted. While the engine refuses
// tones the index stays set and checkOnDtmf tries again on the next update; a call without a digit
// in its tones clears the index and ends that.
bool DtmfQueue::setupDtmf() {
    if (idxForDtmf <= 0 || !strForDtmf.IsEmpty() || !m_engine->DtmfTest(idxForDtmf)) return false;
    const CCall* call = m_engine->callList()->FindCall(idxForDtmf);
    if (call && isValidDtmf(call->m_pDtmf)) {
        strForDtmf = *call->m_pDtmf;
        return true;
    }
    clearDtmf();
    return false;
}

void DtmfQueue::checkOnDtmf() {
    if (idxForDtmf <= 0) return;
    if (strForDtmf.IsEmpty()) {
        if (m_engine->DtmfTest(idxForDtmf) && setupDtmf()) beginDtmf();
    } else if (!m_engine->DtmfTest(idxForDtmf)) {
        closeDtmf();
    }
}

bool DtmfQueue::Ready() const {
    return idxForDtmf > 0 && !strForDtmf.IsEmpty() && m_engine->DtmfTest(idxForDtmf);
}

// Looks only; popDtmf is what shortens the queue. "p456w78" gives 'p' with "456w78", while "w78"
// or a queue with no separator in front gives 'w'.
char DtmfQueue::getDtmf(CString& out) const {
    if (!Ready()) return 0;
    if (IsPause(strForDtmf.GetAt(0))) {
        out = Rest(strForDtmf, 1);
        return 'p';
    }
    int i = 0;
    while (i < strForDtmf.GetLength() && IsWait(strForDtmf.GetAt(i))) ++i;
    if (i >= strForDtmf.GetLength()) return 0;
    out = Rest(strForDtmf, i);
    return 'w';
}

void DtmfQueue::beginDtmf() {
    m_host->dismissDtmfWin();
    CString text;
    switch (getDtmf(text)) {
        case 'p':
            m_host->showDtmfWin('p', text);
            m_bTimer = true;
            m_host->startDtmfTimer(kPauseMs);
            break;
        case 'w':
            m_host->showDtmfWin('w', text);
            break;
        default:
            clearDtmf();
            break;
    }
}

char DtmfQueue::popDtmf(CString& out) {
    out.Empty();
    if (!Ready()) return 0;
    int i = 0;
    const int n = strForDtmf.GetLength();
    if (IsPause(strForDtmf.GetAt(0)))
        i = 1;
    else
        while (i < n && IsWait(strForDtmf.GetAt(i))) ++i;
    while (i < n && !IsSeparator(strForDtmf.GetAt(i))) out += strForDtmf.GetAt(i++);
    // With "p456w78" out is "456" and "w78" stays. With "pp12" out is empty and "p12" stays, so
    // sendDtmf starts a second pause before 12 is sent.
    strForDtmf = Rest(strForDtmf, i);
    if (strForDtmf.IsEmpty())
        idxForDtmf = -1;
    else if (!isValidDtmf(&strForDtmf)) {
        CString keep = out;
        clearDtmf();
        out = keep;
    }
    return out.IsEmpty() ? 0 : 'p';
}

void DtmfQueue::sendDtmf() {
    CString tones;
    if (!popDtmf(tones)) {
        beginDtmf();
        return;
    }
    if (m_engine->SendDTMF(tones) != 0) {
        clearDtmf();
        return;
    }
    m_bSending = true;
}

void DtmfQueue::onDTMFSent(int) {
    // Keypad tones are answered here too; only the queue's own run moves it on. A failed run
    // does not stop the sequence.
    if (!m_bSending) return;
    m_bSending = false;
    beginDtmf();
}

void DtmfQueue::onDtmfConfirm(bool yes) {
    if (yes)
        sendDtmf();
    else
        clearDtmf();
}

void DtmfQueue::onDtmfTimer() {
    // Cleared first: the timer has fired, so a later clearDtmf has none to stop.
    m_bTimer = false;
    sendDtmf();
}
