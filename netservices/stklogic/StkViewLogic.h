// What the SIM Toolkit view does with each proactive command, without its widgets: the answers
// it sends through the agent, the menu and texts it shows, Select and Back, and the 2-second
// pauses, which it asks its owner to time so the main thread never sleeps.
#pragma once

#include <string>
#include <vector>

#include "CString.h"
#include "StkDecoder.h"
#include "Wnd.h"

class CComAgent;

// SEND SHORT MESSAGE commands shown since the last one with an empty alpha identifier.
extern int g_stkSmsCount;

constexpr UINT WM_STK_RSP = 1179;
constexpr WORD kStkStepRespond = 40;
constexpr WORD kStkStepConfirm = 1;
constexpr WORD kStkStepConfigSms = 20;
constexpr int kStkPauseMs = 2000;
constexpr int kStkMaxTextChars = 260;

// The widgets' side; a test answers the dialogs from a script.
class StkViewHost {
public:
    struct Row {
        int id = 0;
        CString text;
    };
    virtual ~StkViewHost() = default;
    virtual void SetTitle(const CString& text) = 0;
    virtual void SetRows(const std::vector<Row>& rows) = 0;
    virtual void SetDisplay(const CString& text) = 0;
    virtual void SetInputLabel(const CString& text) = 0;
    virtual void EnableSelect(bool on) = 0;
    virtual void EnableBack(bool on) = 0;
    virtual void EnableList(bool on) = 0;
    // A message box of type 1 (OK and Cancel): true for OK.
    virtual bool Confirm(const CString& text) = 0;
    // A message box of type 0 with a strings-table key.
    virtual void Inform(const char* key) = 0;
    // The input dialog, run modally: 1 OK, 2 Cancel; the entered text in *text.
    virtual int RunInput(const CString& prompt, CString* text) = 0;
    // Calls OnPause() of the logic after ms milliseconds.
    virtual void StartPause(int ms) = 0;
};

class StkViewLogic : public CMsgTarget {
public:
    StkViewLogic(CComAgent* agent, StkViewHost* host);
    ~StkViewLogic() override;

    // Subscribes to the proactive commands of the modem (unit 14) as the application does.
    void Attach();
    // Follows the system state (unit 1): when the modem is gone, so are its card's menu and
    // open commands.
    void FollowModemState();

    // The entry: one proactive command as the modem's hexadecimal text.
    void stkSetupMenu(const CString& hex);
    // Row r of the list was chosen, or Back pressed.
    void actionSelect(int row);
    void actionBack();
    // The pause asked for with StartPause has passed.
    void OnPause();

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    const CString& strTitle() const { return m_strTitle; }
    const CString& strDisplay() const { return m_strDisplay; }
    const CString& strLabelShow() const { return m_strLabelShow; }
    const std::vector<StkViewHost::Row>& rows() const { return m_rows; }
    bool bPciEnv() const { return m_bPciEnv; }

    // Whether the entered text needs UCS2 (a character the default alphabet lacks).
    static bool StkNeedsUcs2(const CString& text);

private:
    enum class Pause { None, MenuBackOff, MenuBackOn };

    void Respond(const StkCmdSlot& header, uint8_t general,
                 const std::vector<uint8_t>& objects = {});
    void RespondNewest(uint8_t general, const std::vector<uint8_t>& objects = {});
    void Envelope(const std::vector<uint8_t>& bytes);
    void SetRowsFrom(const StkCmdRecord& record);
    void ShowMainMenu();
    // Removes nodes until the newest is a SET UP MENU; true when one is left.
    bool PopToMainMenu();
    void DisplayText(const StkCmdNode& node);
    void GetInput(const StkCmdNode& node);
    void GetInkey(const StkCmdNode& node);
    void SendShortMessage(const StkCmdNode& node);
    void stkSendMethod(const CString& text);
    void ModemGone();

    CComAgent* m_pComAgent;
    StkViewHost* m_host;
    std::vector<StkViewHost::Row> m_rows;
    CString m_strTitle, m_strDisplay, m_strInput, m_strLabelShow, m_strInput2;
    bool m_bPciEnv = false;
    bool m_followsState = false;
    // Counts the commands taken and the modem's departures: a dialog that returns to a changed
    // count answers nothing, its command is no longer the one shown.
    unsigned m_generation = 0;
    Pause m_pause = Pause::None;
};

// Texts of the records for people: an absent alpha identifier reads "Sim tool kit".
CString StkAlphaText(const StkText& alpha);
