// USSD without its window: the code the user sends, the network's answers as lines of the log,
// an answer within a session, the cancel; and the saved codes kept in ussdData.plist in the
// profile folder.
#pragma once

#include <QString>
#include <QVariantList>
#include <functional>

#include "ComAgent.h"
#include "Wnd.h"

constexpr UINT WM_USSD_RSP = 1176;  // answers of the USSD requests

// The log's line for a +CUSD result m with the network's text (already decoded by its coding
// scheme); information is the text shown for m 4. Empty for results the standard does not name.
CString UssdAnswerLine(int m, const CString& text, const CString& information);

class UssdSession : public CMsgTarget {
public:
    // appendLog receives each addition to the log.
    UssdSession(CComAgent* agent, std::function<void(const CString&)> appendLog,
                CString information);
    ~UssdSession() override;

    // The command field's text, which answers are logged under.
    void setCommandText(const CString& text) { m_command = text; }
    // Sends the command field's code (AT+CUSD=1 with it); within an open session the same
    // request is the user's answer. The posting method's result.
    int Send();
    // Ends an open session (AT+CUSD=2).
    int Cancel();
    // The network waits for an answer (its last result was 1).
    bool InSession() const { return m_bSession; }

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CComAgent* m_agent;
    std::function<void(const CString&)> m_append;
    CString m_information;
    CString m_command;
    bool m_bSession = false;
};

// The saved codes: a list of {"name", "code"} in the order the user made it, written whole and
// atomically after every change.
class UssdCodes {
public:
    // The file in the profile folder.
    static QString SavePath();

    // A missing or unreadable file gives an empty list; error says why for the unreadable one,
    // which is renamed aside (".unreadable-" and the time) so that a save does not destroy it.
    // One that cannot be moved is not written over in this run.
    void Load(const QString& path, QString* error = nullptr);
    int Count() const { return static_cast<int>(m_rows.size()); }
    QString Name(int row) const;
    QString Code(int row) const;

    // Each answers whether the file was written; on a failed write the list in memory keeps
    // the change and error says why, so the user can be told.
    bool Add(const QString& name, const QString& code, QString* error);
    bool Edit(int row, const QString& name, const QString& code, QString* error);
    bool Delete(int row, QString* error);

private:
    bool Save(QString* error);
    QString m_path;
    QVariantList m_rows;
    bool m_keepOff = false;  // an unreadable file stayed in place
};
