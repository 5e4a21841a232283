// The delegate's accessors for tests of views and windows: real folder trees, the test's
// environment and agent, and the rest as plain fields the test sets and reads.
//
//   TestEnvironment env;
//   FakeComAgent agent;
//   FakeDelegate app(env, &agent);
//   SMSViewCtrl ctrl(app);
#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>
#include <map>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "ComAgent.h"
#include "MFolder.h"
#include "PhoneBookItem.h"
#include "SMSMessage.h"
#include "WCharToString.h"

// Holds state instead of acting: getters hand out the public fields, and the calls a view makes
// are stored in them as a last value, a list or a counter. A test sets the inputs before the call
// and reads the records after it. Pointer fields are borrowed and start null unless the
// constructor gets them, so a test sets those its target needs.
class FakeDelegate : public AppDelegateAccess {
public:
    FakeDelegate(AppEnvironment& environment, CComAgent* agent)
        : agent(agent), m_env(environment) {}

    AppEnvironment& env() override { return m_env; }
    CComAgent* getComAgent() override { return agent; }
    MFolder<SMSMessage>* getSmsFolder() override { return &smsFolder; }
    MFolder<PhoneBookItem>* getPbFolder() override { return &pbFolder; }
    MFolder<PhoneBookItem>* getChFolder() override { return &chFolder; }
    bool getConnected() const override { return connected; }
    std::string getModemPath() const override { return modemPath; }
    VoiceMgr* getVoiceMgr() override { return voiceMgr; }
    DialupMgr* dialupMgr() override { return dialup; }
    SmsIndexMap* indexMap() override { return smsIndexMap; }
    int sysState() const override { return state; }

    // Looks the whole number up as one key, without splitting or trimming; without a match, name
    // keeps what the caller had in it.
    bool searchName(CString& name, const CString& number) override {
        auto it = names.find(WCharToString::CStringToNSString(number));
        if (it == names.end()) return false;
        name = WCharToString::NSStringToCString(it->second);
        return true;
    }
    // Each known number becomes its name and unknown ones are dropped. With 100 as Ann and 200 as
    // Bob, "100; 200,300" gives "Ann; Bob". When no number is known the answer is nullopt, not an
    // empty string.
    std::optional<QString> convertNumber(const CString& numbers) override {
        QStringList found;
        const QString all = WCharToString::CStringToNSString(numbers);
        for (const QString& n : all.split(QRegularExpression("[,;]"), Qt::SkipEmptyParts)) {
            // The split leaves the blank in " 200", so parts are trimmed; keys in names must
            // therefore carry no outer blanks.
            auto it = names.find(n.trimmed());
            if (it != names.end()) found << it->second;
        }
        if (found.isEmpty()) return std::nullopt;
        return found.join("; ");
    }
    std::optional<QVariantMap> findOperInfor(const CString& oper) override {
        auto it = operators.find(WCharToString::CStringToNSString(oper));
        if (it == operators.end()) return std::nullopt;
        return it->second;
    }

    QString softwareVersion() const override { return version; }
    void setSoftwareVersion(const QString& v) override { version = v; }
    QWidget* window() override { return mainWindow; }
    void setStatusMessage(const QString& text) override { statusMessages << text; }
    int currentView() const override { return view; }
    HWND getCallhistoryViewController() override { return callHistory; }
    // Takes effect at once for currentView(), and repeated switches to the same tag are each
    // recorded.
    void switchToView(int tag) override {
        view = tag;
        switches.push_back(tag);
    }
    void setStatusInd(int s) override { statusStates.push_back(s); }
    void setStatusText(const QString& text) override { statusTexts << text; }
    void OnDialStatChange() override { ++dialStatChanges; }
    // Keeps only the latest result: (true, 5) stores 5, while (true, 0) and (false, 5) both store
    // 0.
    void showNewMessageIcon(bool show, int count) override {
        newMessageIcon = show && count > 0 ? count : 0;
    }
    void foldersChanged() override { ++folderChanges; }
    // Replaces an earlier handler and does not call it; a test invokes stkHandler itself to play a
    // command.
    void setStkCommandHandler(StkCommandHandler handler) override {
        stkHandler = std::move(handler);
    }

    CComAgent* agent;
    MFolder<SMSMessage> smsFolder;
    MFolder<PhoneBookItem> pbFolder;
    MFolder<PhoneBookItem> chFolder;
    bool connected = false;
    std::string modemPath;
    VoiceMgr* voiceMgr = nullptr;
    DialupMgr* dialup = nullptr;
    SmsIndexMap* smsIndexMap = nullptr;
    int state = 0;
    // Matched by exact text, so the same number written with and without a country prefix needs
    // two entries.
    std::map<QString, QString> names;  // number -> contact name
    std::map<QString, QVariantMap> operators;
    QString version;
    QWidget* mainWindow = nullptr;
    QStringList statusMessages;
    // The starting view is not entered in switches, which holds just the calls.
    int view = 3;
    std::vector<int> switches;
    std::vector<int> statusStates;
    QStringList statusTexts;
    int dialStatChanges = 0;
    int newMessageIcon = 0;  // the count shown, 0 hidden
    int folderChanges = 0;
    StkCommandHandler stkHandler;  // what the SIM Toolkit view registered
    HWND callHistory = nullptr;

private:
    // Held by reference, so the environment must outlive the delegate.
    AppEnvironment& m_env;
};
