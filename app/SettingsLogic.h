// The settings window's controller without its window: for the whole run it follows the system
// state and the packet registration, opens the PIN, PUK and PIN2 dialog when the SIM asks, reads
// the SIM lock once per ready SIM, and once registered asks for the operator, the operator list
// and the radio mode, hands the operator's dial-up profile to the dial-up manager and starts the
// automatic dial-up. The pages and the window are drawn by others from its fields.
#pragma once

#include <QString>
#include <vector>

#include "ComAgent.h"
#include "DialupDefs.h"
#include "Wnd.h"

class SettingsHost {
public:
    virtual ~SettingsHost() = default;
    virtual void setStatusInd(int state) = 0;
    virtual void setStatusText(const CString& text) = 0;
    // Runs the password dialog of the job; false when one is open already.
    virtual bool showPwdDialog(int job) = 0;
    // The dial-up profile of an operator (its long name or its numeric code); false when none.
    virtual bool findOperInfor(const CString& oper, ENTRYINFO* profile) = 0;
    virtual int addOpList(const ENTRYINFO& entry) = 0;
    // "AutoDialAfterToolStartup" of AutoDial.plist.
    virtual bool autoDialAfterStartup() = 0;
    // The dial-up manager's connection status (-1 .. 3) and a connect of its default profile.
    virtual int connectionStatus() = 0;
    virtual void connectDialup() = 0;
    // The current operator's dial-up profile was found (the Dial-up page selects its service).
    virtual void operatorProfile(const ENTRYINFO& /*profile*/) {}
    // The pages show the fields again.
    virtual void refreshPages() {}
};

// One row of the Network page's operator list.
struct OperatorRow {
    QString operName;
    QString operType;
    QString operID;   // the numeric code; empty for rows made from stored profiles
    QString operACT;  // the access technology as a number, or empty
};

class SettingsLogic : public CMsgTarget {
public:
    SettingsLogic(CComAgent* agent, SettingsHost* host);
    ~SettingsLogic() override;

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The access technology's name ("UMTS/HSPA" for 2); "" for a number without one.
    static QString ParseAct(int act);
    // The Network page's type (0 to 3) of a radio mode and preference; -1 leaves it unchanged.
    static int NetworkType(int ratMode, int preferRat);
    // Only a row with a numeric operator code can be registered: AT+COPS=1,2,"" would be sent
    // otherwise.
    static bool CanRegister(const OperatorRow& row, const QString& unknownName);

    int m_nAct = -1;
    CString m_strCellID;
    bool m_bNetworkAuto = true;
    CString m_strOperName;
    int m_nRatMode = -1;
    int m_nPreferRat = -1;
    bool m_bQuerySimlock = false;
    bool m_bSimLock = false;

private:
    void OnState(int state);
    void OnAnswer(WPARAM wParam, LPARAM lParam);
    void Forget();

    CComAgent* m_agent;
    SettingsHost* m_host;
    bool m_bAutoDialed = false;  // the automatic dial-up ran for this registration
};
