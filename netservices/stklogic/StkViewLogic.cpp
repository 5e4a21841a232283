/*
 * Carries SIM Toolkit commands from the modem to the screen and the user's answers back.
 * Hexadecimal text arrives in OnMessage, stkSetupMenu decodes it onto the shared g_stkCmdList, and
 * the handlers show it through the host. That list is used as a stack: the newest entry is the
 * open command, with the menu it was opened from below it. Answers are built from an entry's own
 * header, so they must be sent before the entry is removed. Dialogs run nested message loops, so
 * handlers compare m_generation before and after and drop an answer that was overtaken.
 */
#include "StkViewLogic.h"

#include "CodePages.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "StkEncoder.h"
#include "UrcValue.h"

// Counts the messages announced on the display; SendShortMessage clears the display at each
// multiple of three.
int g_stkSmsCount = 0;

namespace {

CString Cut(const CString& text) {
    return text.GetLength() > kStkMaxTextChars ? text.Mid(0, kStkMaxTextChars) : text;
}

// Null when the list is empty. The pointer refers to an entry of the shared list, so it must not
// be used after that entry is removed.
const StkCmdNode* Newest() {
    return g_stkCmdList.Newest();
}

}  // namespace

// A missing alpha gets the default title, while one that is present but empty has len 1 and gives
// an empty title.
CString StkAlphaText(const StkText& alpha) {
    if (alpha.len == 0) return CString("Sim tool kit");
    return Cut(StkAlphaToCString(alpha.data));
}

StkViewLogic::StkViewLogic(CComAgent* agent, StkViewHost* host) : m_pComAgent(agent), m_host(host) {
    // The list is global, so a new view discards commands left over from an earlier one.
    g_stkCmdList.Reset();
}

StkViewLogic::~StkViewLogic() {
    DetachTarget();
    if (m_pComAgent) m_pComAgent->Unsubscribe(URC_UNIT_STKPCI, GetTargetHandle());
    // The state subscription is given back only if FollowModemState took it.
    if (m_pComAgent && m_followsState)
        m_pComAgent->Unsubscribe(URC_UNIT_SYSSTATE, GetTargetHandle());
}

// The constructor does not subscribe, so no commands arrive until this is called.
void StkViewLogic::Attach() {
    if (m_pComAgent) m_pComAgent->Subscribe(URC_UNIT_STKPCI, GetTargetHandle(), WM_URC_MSG);
}

void StkViewLogic::FollowModemState() {
    if (!m_pComAgent || m_followsState) return;
    // The flag makes repeated calls harmless and tells the destructor that there is a second
    // subscription to end.
    m_followsState = true;
    m_pComAgent->Subscribe(URC_UNIT_SYSSTATE, GetTargetHandle(), WM_URC_MSG);
}

void StkViewLogic::ModemGone() {
    // A dialog that is still open sees the changed number when it returns, and its answer is then
    // dropped rather than sent for a command that no longer exists.
    ++m_generation;
    g_stkCmdList.Reset();
    m_rows.clear();
    m_strTitle.Empty();
    m_strDisplay.Empty();
    // A pause still running finds nothing to do in OnPause.
    m_pause = Pause::None;
    if (!m_host) return;
    m_host->SetTitle(m_strTitle);
    m_host->SetRows(m_rows);
    m_host->SetDisplay(m_strDisplay);
    m_host->SetInputLabel(CString());
    m_host->EnableSelect(false);
    m_host->EnableBack(false);
    m_host->EnableList(true);
}

// The message owns one reference to the object in lParam, and it has to be released exactly once
// on every path, also when the type is not the expected one.
void StkViewLogic::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    auto* value = reinterpret_cast<CHeapObject*>(lParam);
    if (message == WM_URC_MSG && wParam == URC_UNIT_SYSSTATE) {
        const auto* state = dynamic_cast<CUrcType<DualWord>*>(value);
        // Worked out before the release, as state points into the same object. A failed cast or an
        // invalid value does not count as a lost modem.
        const bool gone = state && !state->m_bInvalid && state->m_Value.wFirst <= SYS_DISC;
        if (value) value->Release();
        if (gone) ModemGone();
        return;
    }
    if (message == WM_URC_MSG && wParam == URC_UNIT_STKPCI) {
        if (auto* ind = dynamic_cast<CUrcType<CMsgInd>*>(value)) {
            // The text is copied so that the object can be released first; stkSetupMenu may stay
            // in a dialog for a long time.
            const CString hex = ind->m_Value.m_strMem;
            value->Release();
            // The end of a session carries no command.
            if (!hex.IsEmpty()) stkSetupMenu(hex);
            return;
        }
    }
    // Answers of the view's own requests are not looked at.
    if (value) value->Release();
}

// A text that comes back unchanged from the default alphabet can be sent in it; if anything
// differs, a character would be lost.
bool StkViewLogic::StkNeedsUcs2(const CString& text) {
    return GsmToCString(CStringToGsm(text)) != text;
}

// Turns the answer into hex and hands it to the agent. The header is passed in explicitly, so a
// handler can answer from its own copy even when the list has changed. The WM_STK_RSP that comes
// back is released unread by OnMessage.
void StkViewLogic::Respond(const StkCmdSlot& header, uint8_t general,
                           const std::vector<uint8_t>& objects) {
    CString hex;
    const std::vector<uint8_t> bytes = StkTerminalResponse(header, general, objects);
    StkBytesToHex(bytes.data(), &hex, static_cast<int>(bytes.size()));
    DebugPrintW(L"str:%s\n", hex.GetString());
    if (m_pComAgent)
        m_pComAgent->PostStkRespond(GetTargetHandle(), WM_STK_RSP, kStkStepRespond, hex, 0);
}

// Does nothing on an empty list. If the entry were removed first, the answer would carry the
// details of the command below it.
void StkViewLogic::RespondNewest(uint8_t general, const std::vector<uint8_t>& objects) {
    if (const StkCmdNode* n = Newest()) Respond(n->slot, general, objects);
}

// Unlike Respond, this needs no command to refer to: it starts an exchange on the user's behalf.
void StkViewLogic::Envelope(const std::vector<uint8_t>& bytes) {
    CString hex;
    StkBytesToHex(bytes.data(), &hex, static_cast<int>(bytes.size()));
    if (m_pComAgent)
        m_pComAgent->PostStkEnvelope(GetTargetHandle(), WM_RSP_CALLBACK, kStkStepRespond, hex, 0);
}

void StkViewLogic::SetRowsFrom(const StkCmdRecord& record) {
    m_rows.clear();
    for (const StkItem& item : record.items) {
        // Skipped items make the row numbers differ from the positions in record.items, so
        // actionSelect looks the id up in m_rows.
        if (item.len == 0) continue;  // a null item: no menu
        m_rows.push_back({item.id, Cut(StkAlphaToCString(item.text))});
    }
    if (m_host) m_host->SetRows(m_rows);
}

void StkViewLogic::ShowMainMenu() {
    const StkCmdNode* n = Newest();
    // Draws only if the menu is the newest entry, so callers bring it there with PopToMainMenu
    // first.
    if (!n || n->slot.type != 0x25) return;
    m_strTitle = StkAlphaText(n->record.alpha);
    if (m_host) m_host->SetTitle(m_strTitle);
    SetRowsFrom(n->record);
}

// Removes whatever lies above the menu. If there is no menu in the list, it ends up empty and the
// result is false.
bool StkViewLogic::PopToMainMenu() {
    while (const StkCmdNode* n = Newest()) {
        if (n->slot.type == 0x25) return true;
        g_stkCmdList.RemoveNewest();
    }
    return false;
}

void StkViewLogic::stkSetupMenu(const CString& hex) {
    const StkDecodeOutcome o = StkDecodeHex(hex);
    if (o.result != STK_OK || !o.appended) {
        // Not carried out: answered with the command's own details and the reason, and a record
        // kept by the failed decode does not stay on the stack.
        if (o.appended) g_stkCmdList.RemoveNewest();
        // Without a readable header there are no command details to answer with, so nothing is
        // sent.
        if (o.headerValid) Respond(o.header, o.answer);
        return;
    }
    // A new menu replaces the old one with whatever was open on it.
    if (Newest()->slot.type == 0x25) g_stkCmdList.KeepNewestOnly();
    // A copy: the dialogs below run a nested loop, in which the list may change.
    const StkCmdNode node = *Newest();
    // Counted only for a command that was accepted, so a faulty one does not invalidate the answer
    // of a dialog that is open.
    ++m_generation;
    const StkCmdRecord& rec = node.record;
    switch (node.slot.type) {
        case 0x25:
            // Answered before the check for removal, because the answer is built from the entry.
            RespondNewest(STK_GR_OK);
            // One null item removes the menu.
            if (rec.itemCount == 1 && rec.items[0].len == 0) {
                g_stkCmdList.RemoveNewest();
                m_strTitle.Empty();
                if (m_host) m_host->SetTitle(m_strTitle);
                // An empty record clears the rows both here and on the host.
                SetRowsFrom(StkCmdRecord{});
                break;
            }
            m_strTitle = StkAlphaText(rec.alpha);
            if (m_host) m_host->SetTitle(m_strTitle);
            SetRowsFrom(rec);
            if (m_host) m_host->EnableList(true);
            break;
        case 0x24:
            // No answer is sent yet: the card waits until actionSelect or actionBack gives one.
            m_strTitle = StkAlphaText(rec.alpha);
            if (m_host) {
                m_host->SetTitle(m_strTitle);
                m_host->EnableList(true);
                // Also a list the card sends without a menu can be left.
                m_host->EnableBack(true);
            }
            SetRowsFrom(rec);
            break;
        case 0x21:
            DisplayText(node);
            break;
        case 0x23:
            GetInput(node);
            break;
        case 0x22:
            GetInkey(node);
            break;
        case 0x20:
        case 0x28:
            // Acknowledged at once and taken off, so the entry below is the newest again.
            RespondNewest(STK_GR_OK);
            g_stkCmdList.RemoveNewest();
            break;
        case 0x15:
        case 0x05:
            RespondNewest(STK_GR_OK);
            break;
        case 0x12:
        case 0x14:
            // Tested here because StkAlphaText would put its default title in place of a missing
            // alpha.
            m_strDisplay = rec.alpha.len ? StkAlphaText(rec.alpha) : CString();
            // These commands are confirmed through the agent's own requests, with no terminal
            // response built here.
            if (m_pComAgent) {
                if (node.slot.type == 0x12)
                    m_pComAgent->PostStkUSSD(GetTargetHandle(), WM_STK_RSP, kStkStepConfirm, 0, 0);
                else
                    m_pComAgent->PostStkDTMF(GetTargetHandle(), WM_STK_RSP, kStkStepConfirm, 0, 0);
            }
            g_stkCmdList.RemoveNewest();
            break;
        case 0x11:
            if (m_pComAgent)
                m_pComAgent->PostStkSS(GetTargetHandle(), WM_STK_RSP, kStkStepConfirm, 0, 0);
            g_stkCmdList.RemoveNewest();
            break;
        case 0x13:
            SendShortMessage(node);
            break;
        default:
            break;  // SET UP CALL is left to the modem
    }
}

void StkViewLogic::DisplayText(const StkCmdNode& node) {
    const StkCmdRecord& rec = node.record;
    const CString text = Cut(StkTextToCString(rec.text));
    uint8_t result = STK_GR_OK;
    if (rec.waitForUser) {
        // Taken before the box opens; Confirm does not return until the user decides, and a new
        // command may be handled meanwhile.
        const unsigned generation = m_generation;
        // Without a host nobody can confirm the text, so this counts as a refusal too.
        result = (m_host && m_host->Confirm(text)) ? STK_GR_OK : STK_GR_SESSION_TERMINATED;
        if (generation != m_generation) return;  // overtaken while the box was open
    } else {
        m_strDisplay = text;
        if (m_host) m_host->SetDisplay(text);
    }
    // Answers from the copy in node and not from the list. A text that needs no confirmation is
    // answered as soon as it is shown.
    Respond(node.slot, result);
    // The text's own entry is removed here as well, along with anything else above the menu.
    if (PopToMainMenu()) {
        ShowMainMenu();
        if (m_host) {
            m_host->EnableList(true);
            m_host->EnableSelect(false);
            m_host->EnableBack(false);
        }
    }
}

void StkViewLogic::GetInput(const StkCmdNode& node) {
    const StkCmdRecord& rec = node.record;
    const CString prompt = Cut(StkTextToCString(rec.text));
    // The permitted length is shown behind the prompt, such as "PIN (4~8)".
    m_strLabelShow.Format(L"%s (%d~%d)", prompt.GetString(), rec.minLength, rec.maxLength);
    CString entered;
    const unsigned generation = m_generation;
    // Only 1 means that the user confirmed an entry. A missing host is given 2 and so takes the
    // same way as a dialog that was left.
    int ended = m_host ? m_host->RunInput(m_strLabelShow, &entered) : 2;
    if (generation != m_generation) return;  // overtaken while the dialog was open
    // The card refuses an answer outside its lengths: a short one is asked again, a long one cut.
    while (ended == 1 && !entered.IsEmpty() && entered.GetLength() < rec.minLength) {
        m_host->Inform("IDS_STK_INPUT");
        // The next round starts blank, so the short entry is not offered again.
        entered.Empty();
        ended = m_host->RunInput(m_strLabelShow, &entered);
        // Each further dialog can be overtaken just like the first, so the check is repeated.
        if (generation != m_generation) return;
    }
    if (ended == 1 && !entered.IsEmpty()) {
        // A maximum of 0 sets no limit. With a maximum of 4, "123456" is sent as "1234".
        if (rec.maxLength > 0 && entered.GetLength() > rec.maxLength)
            entered = entered.Mid(0, rec.maxLength);
        stkSendMethod(entered);
        return;
    }
    // Confirming an empty field gets a hint and is then handled as going back, like leaving the
    // dialog.
    if (ended == 1 && m_host) m_host->Inform("IDS_STK_INPUT");
    actionBack();
}

void StkViewLogic::GetInkey(const StkCmdNode& node) {
    const StkCmdRecord& rec = node.record;
    const CString prompt = Cut(StkTextToCString(rec.text));
    std::vector<uint8_t> answer;
    const unsigned generation = m_generation;
    // A yes-or-no question. No is a valid answer, sent with an OK result and the value 0, not as a
    // refusal.
    if (rec.responseKind == 1) {
        const bool yes = m_host && m_host->Confirm(prompt);
        if (generation != m_generation) return;  // overtaken while the box was open
        answer = StkEncodeYesNo(yes);
    } else {
        CString key;
        const int ended = m_host ? m_host->RunInput(prompt, &key) : 2;
        if (generation != m_generation) return;
        if (ended != 1 || key.IsEmpty()) {
            // Answered and removed right here, without the steps and the pause of actionBack.
            RespondNewest(STK_GR_BACKWARD_MOVE);
            g_stkCmdList.RemoveNewest();
            return;
        }
        // The card asked for one character, so anything typed after the first is dropped.
        const CString one = key.Mid(0, 1);
        answer = StkEncodeTextString(StkNeedsUcs2(one) ? 0x08 : 0x04, one);
    }
    RespondNewest(STK_GR_OK, answer);
    g_stkCmdList.RemoveNewest();
}

void StkViewLogic::stkSendMethod(const CString& text) {
    const StkCmdNode* n = Newest();
    if (!n) return;
    // UCS2 when the card asked for it or the default alphabet would lose a character; packed
    // when the card asked so.
    const bool ucs2 = StkNeedsUcs2(text) || n->record.responseKind == 3;
    // UCS2 takes precedence over packing, since text outside the default alphabet cannot be
    // packed. Otherwise the choice is between packed 0x00 and one character per octet, 0x04.
    const uint8_t dcs = ucs2 ? 0x08 : (n->record.packed ? 0x00 : 0x04);
    m_strInput2 = text;
    RespondNewest(STK_GR_OK, StkEncodeTextString(dcs, text));
    if (m_host) {
        m_host->SetInputLabel(CString(" "));
        m_host->EnableList(true);
    }
    // Comes last because n points to this entry and the answer was built from it.
    g_stkCmdList.RemoveNewest();
}

void StkViewLogic::SendShortMessage(const StkCmdNode& node) {
    CString text = StkAlphaText(node.record.alpha);
    bool shown = true;
    // A len of 0 means the card gave no text, so a standard one is shown; the next branch is for a
    // text given but empty.
    if (node.record.alpha.len == 0) {
        text = CString("Sending text message...");
        ++g_stkSmsCount;
        if (m_host) m_host->EnableList(false);
    } else if (node.record.alpha.len == 1) {
        // An empty alpha identifier: the card asks for no text.
        shown = false;
        // A silent message starts the count afresh, and shown keeps it from taking the clearing
        // branch below, although 0 is a multiple of three.
        g_stkSmsCount = 0;
        if (m_host) m_host->EnableList(true);
    } else {
        ++g_stkSmsCount;
        if (m_host) m_host->EnableList(false);
    }
    m_strDisplay = text;
    if (m_host) {
        m_host->SetDisplay(text);
        m_host->EnableSelect(false);
        m_host->EnableBack(false);
    }
    if (m_pComAgent) m_pComAgent->PostStkSMS(GetTargetHandle(), WM_STK_RSP, kStkStepConfirm, 0, 0);
    // The third, sixth and so on of the announced messages clear the display and free the list.
    // After the first and second the text stays and the list remains disabled.
    if (shown && g_stkSmsCount % 3 == 0) {
        // Looked up before the removal, which would make the entry below the newest.
        const StkCmdNode* below = g_stkCmdList.BelowNewest();
        const bool onMenu = below && below->slot.type == 0x25;
        g_stkCmdList.RemoveNewest();
        if (m_host) {
            m_host->EnableList(true);
            m_host->SetDisplay(CString("  "));
        }
        if (!onMenu) {
            // The command below was answered when it was shown; a second answer would be
            // refused by the modem, so the session just returns to the menu.
            if (m_pComAgent)
                m_pComAgent->PostConfigSms(GetTargetHandle(), WM_RSP_CALLBACK, kStkStepConfigSms,
                                           0);
            if (PopToMainMenu()) ShowMainMenu();
        }
        return;
    }
    // On this path only the message's own entry goes; display and buttons stay as set above.
    g_stkCmdList.RemoveNewest();
}

void StkViewLogic::actionSelect(int row) {
    if (m_host) m_host->SetTitle(CString(" "));
    const StkCmdNode* n = Newest();
    if (!n || row < 0 || row >= static_cast<int>(m_rows.size())) return;
    // The card knows its items by id, so the id is sent and not the row number.
    const uint8_t id = static_cast<uint8_t>(m_rows[static_cast<size_t>(row)].id);
    // A choice from the menu opens a new exchange and needs an envelope; a choice from a list
    // answers a command the card is waiting on. m_bPciEnv records which of the two it was.
    if (n->record.kind == STK_KIND_SET_UP_MENU) {
        m_bPciEnv = true;
        Envelope(StkMenuSelection(id));
        if (m_host) m_host->EnableBack(true);
        return;
    }
    m_bPciEnv = false;
    RespondNewest(STK_GR_OK, StkEncodeItemId(id));
    // For other ids the answered list stays on the stack under the command that follows, and
    // actionBack counts on finding it there.
    if (id == 254 || id == 255) g_stkCmdList.RemoveNewest();
}

// Tells the card that the user went back, then unwinds the stack to the menu. The menu is redrawn
// by OnPause after the delay, not here.
void StkViewLogic::actionBack() {
    if (m_host) m_host->SetInputLabel(CString(" "));
    const StkCmdNode* n = Newest();
    const StkCmdNode* p = g_stkCmdList.BelowNewest();
    if (n && p) {
        // The command lies directly on the menu, so removing one entry is enough.
        if (p->slot.type == 0x25) {
            RespondNewest(STK_GR_BACKWARD_MOVE);
            g_stkCmdList.RemoveNewest();
            m_pause = Pause::MenuBackOff;
            if (m_host) m_host->StartPause(kStkPauseMs);
        } else if (n->record.kind == STK_KIND_GET_INPUT) {
            RespondNewest(STK_GR_BACKWARD_MOVE);
            // Two entries go: the input itself and the list below it, which was answered when its
            // item was chosen. With menu, list and input on the stack, the menu is left.
            g_stkCmdList.RemoveNewest();
            g_stkCmdList.RemoveNewest();
            m_rows.clear();
            if (m_host) m_host->SetRows(m_rows);
            // Differs from the other cases in that Back stays enabled once the menu is redrawn.
            m_pause = Pause::MenuBackOn;
            if (m_host) m_host->StartPause(kStkPauseMs);
        } else if (n->record.kind == STK_KIND_SELECT_ITEM) {
            RespondNewest(STK_GR_BACKWARD_MOVE);
            // As with an input, the list below has had its answer already and goes together with
            // this one.
            g_stkCmdList.RemoveNewest();
            g_stkCmdList.RemoveNewest();
            m_pause = Pause::MenuBackOff;
            if (m_host) m_host->StartPause(kStkPauseMs);
        }
    } else if (n &&
               (n->record.kind == STK_KIND_GET_INPUT || n->record.kind == STK_KIND_SELECT_ITEM)) {
        // Nothing below to go back to, but the card still waits for its answer.
        RespondNewest(STK_GR_BACKWARD_MOVE);
        g_stkCmdList.RemoveNewest();
    }
    if (m_host) m_host->EnableSelect(false);
}

void StkViewLogic::OnPause() {
    const Pause pause = m_pause;
    // Cleared before anything else, so a second timer event without a new pause does nothing.
    m_pause = Pause::None;
    if (pause == Pause::None) return;
    const StkCmdNode* n = Newest();
    // If another command arrived during the pause, it owns the screen and the menu is not drawn
    // over it.
    if (!n || n->slot.type != 0x25) return;
    ShowMainMenu();
    if (m_host) m_host->EnableBack(pause == Pause::MenuBackOn);
}
