// What the feature views and windows reach of the application delegate: the agent, the three
// folder trees, the managers, the phonebook look-ups, the operator tables and the main window's
// message field. The delegate answers its own objects (no copies, no ownership); tests hand a
// fake (tests/support/FakeDelegate.h).
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <string>

#include "CString.h"

class CComAgent;
class PhoneBookItem;
class SMSMessage;
template <class T>
class MFolder;
class AppEnvironment;
class DialupMgr;
class VoiceMgr;
class SmsIndexMap;
class QWidget;
struct HWND__;
using HWND = HWND__*;

class AppDelegateAccess {
public:
    virtual ~AppDelegateAccess() = default;

    virtual AppEnvironment& env() = 0;
    virtual CComAgent* getComAgent() = 0;
    virtual MFolder<SMSMessage>* getSmsFolder() = 0;
    virtual MFolder<PhoneBookItem>* getPbFolder() = 0;
    virtual MFolder<PhoneBookItem>* getChFolder() = 0;
    // The agent is past SYS_CMUX.
    virtual bool getConnected() const = 0;
    // The modem (PPP) port found by the device search; empty when none.
    virtual std::string getModemPath() const = 0;
    // Null while the manager does not exist (tests of views that do not use it).
    virtual VoiceMgr* getVoiceMgr() = 0;
    virtual DialupMgr* dialupMgr() = 0;
    // The read marks of the handset inbox (smsIndexMap.plist).
    virtual SmsIndexMap* indexMap() = 0;
    // The last system state the agent reported.
    virtual int sysState() const = 0;

    // A contact of the phonebook tree has this number; name is its name.
    virtual bool searchName(CString& name, const CString& number) = 0;
    // The names of numbers separated by ',' or ';', joined by "; "; nullopt when none is known.
    virtual std::optional<QString> convertNumber(const CString& numbers) = 0;
    // The dial-up profile of an operator from the "aplmn" table; nullopt when none.
    virtual std::optional<QVariantMap> findOperInfor(const CString& oper) = 0;

    // The modem's software version text, set by the dial-up view when its answer arrives.
    virtual QString softwareVersion() const = 0;
    virtual void setSoftwareVersion(const QString& version) = 0;

    // The main window (parent of child windows and sheets); null headless.
    virtual QWidget* window() = 0;
    // The status bar's message field ("msgStatusBar").
    virtual void setStatusMessage(const QString& text) = 0;
    // The tag of the view shown (ViewTag).
    virtual int currentView() const = 0;
    virtual void switchToView(int tag) = 0;

    // The status button's title from a system state, and what the state does beyond it (the
    // dial-up view when the modem has gone, the end of the run, the roaming warning). The
    // settings window controller follows the system state for the whole run and forwards every
    // state here.
    virtual void setStatusInd(int state) = 0;
    // The status button's title as it stands (the operator's name).
    virtual void setStatusText(const QString& text) = 0;
    // Redraws the signal, network-type and connection cells (the dial-up view, on its changes).
    virtual void OnDialStatChange() = 0;
    // The missed-call button: shown with the count while show is set and count is above 0,
    // hidden otherwise.
    virtual void showNewMessageIcon(bool show, int count) = 0;

    // A computer-side folder (SMS or phonebook, not the device folders) changed: the profile
    // file is saved soon after, changes close together in one write.
    virtual void foldersChanged() = 0;

    // The SIM Toolkit view's receiver of proactive commands (the command as hex text). The SIM
    // Toolkit view controller registers it once, when it is created, and an empty function
    // takes it back (its destructor does so). A command that comes while none is registered is
    // dropped. Called on the main thread.
    using StkCommandHandler = std::function<void(const CString& hex)>;
    virtual void setStkCommandHandler(StkCommandHandler handler) = 0;

    // The call-history view's message target (the SMS and phonebook views tell it when they
    // enter and leave dialog mode); null while there is none.
    virtual HWND getCallhistoryViewController() { return nullptr; }
};
