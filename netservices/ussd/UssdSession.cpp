/*
 * Turns network results into log lines for one USSD session, and keeps the list of saved codes in
 * step with its plist file. The session subscribes on construction; requests go out through the
 * agent, and what comes back arrives in OnMessage, where only the network's own results touch the
 * log and the session state. On the saved-codes side, Load fixes the path and fills the list, and
 * each change goes through Save. Save obeys the flag Load sets when a bad file could not be moved.
 */
#include "UssdSession.h"

#include <QDateTime>
#include <QFile>
#include <QVariantMap>

#include "AppPaths.h"
#include "PropertyList.h"
#include "UrcValue.h"

CString UssdAnswerLine(int m, const CString& text, const CString& information) {
    // The network's own text is the answer; the result's fixed line stands in when it sent
    // none. A balance comes with "no further action" (0), so that text is shown too.
    if (m >= 0 && m <= 5 && !text.IsEmpty()) return text + CString(L"\n");
    switch (m) {
        case 0:
            return CString(L"\r No further user action required\n");
        case 1:
            return CString(L"\r Further user action required\n");
        case 2:
            return CString(L"\r USSD terminated by network\n");
        case 3:
            return CString(L"\r Other local client has responded\n");
        case 4:
            // Returned exactly as handed in, with no line end added.
            return information;
        case 5:
            return CString(L"\r Network time out\n");
        default:
            return CString();
    }
}

UssdSession::UssdSession(CComAgent* agent, std::function<void(const CString&)> appendLog,
                         CString information)
    : m_agent(agent), m_append(std::move(appendLog)), m_information(std::move(information)) {
    m_agent->Subscribe(URC_UNIT_USSD, GetTargetHandle(), WM_URC_MSG);
}

UssdSession::~UssdSession() {
    DetachTarget();
    // The agent is used here for the last time, so it must outlive the session.
    m_agent->Unsubscribe(URC_UNIT_USSD, GetTargetHandle());
}

int UssdSession::Send() {
    // The session flag stays as it is: only a result 1 from the network opens a session.
    return m_agent->PostUssdCtrl(GetTargetHandle(), WM_USSD_RSP, 1, 1, m_command, 0);
}

int UssdSession::Cancel() {
    const int rc = m_agent->PostUssdCtrl(GetTargetHandle(), WM_USSD_RSP, 1, 2, CString(), 0);
    // Cleared once the request is accepted, without waiting for its answer; if posting fails, the
    // session still counts as open.
    if (rc == 0) m_bSession = false;
    return rc;
}

void UssdSession::OnMessage(UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_URC_MSG) {
        // The cast gives null for a payload of another type, which is then only released.
        auto* v = dynamic_cast<const CUrcType<CUssdCode>*>(reinterpret_cast<CHeapObject*>(lParam));
        if (v && !v->m_bInvalid) {
            const int m = v->m_Value.m_nStatus;
            const CString line = UssdAnswerLine(m, v->m_Value.m_strText, m_information);
            if (m >= 0 && m <= 5) {
                // Results 1 then 0 make InSession true, then false; a result outside 0 to 5
                // changes neither flag nor log.
                m_bSession = m == 1;
                if (m_append) m_append(m_command + CString(L"\r\n") + line);
            }
        }
    }
    // Reached for every message, request answers included, and only after the last use of v, which
    // points into this object.
    ReleaseParam(lParam);
}

// ---- saved codes ----

QString UssdCodes::SavePath() {
    return AppPaths::ProfileFile("ussdData.plist");
}

void UssdCodes::Load(const QString& path, QString* error) {
    m_path = path;
    m_rows.clear();
    m_keepOff = false;
    QVariant root;
    QString why;
    const PlistStatus st = ReadPlistFile(path, &root, &why);
    // No error here: the list is empty and the path is set, so the first Add creates the file.
    if (st == PlistStatus::Missing) return;
    if (st == PlistStatus::Ok && root.typeId() != QMetaType::QVariantList)
        why = path + ": not a list of saved codes";
    if (st != PlistStatus::Ok || root.typeId() != QMetaType::QVariantList) {
        // The next save would write over what the file held: it goes aside first.
        const QString aside =
            path + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
        // QFile::rename does not replace an existing file, so a taken name also ends in m_keepOff.
        if (QFile::rename(path, aside))
            why += QString(" (kept as %1)").arg(aside);
        else
            m_keepOff = true;
        if (error) *error = why;
        return;
    }
    for (const QVariant& row : root.toList()) {
        const QVariantMap m = row.toMap();
        // An entry that is no map turns into an empty one and is skipped here; an empty code is
        // kept.
        if (!m.value("name").canConvert<QString>() || !m.contains("code")) continue;
        QVariantMap clean;
        clean["name"] = m.value("name").toString();
        clean["code"] = m.value("code").toString();
        m_rows.push_back(clean);
    }
}

QString UssdCodes::Name(int row) const {
    return row >= 0 && row < Count() ? m_rows[row].toMap().value("name").toString() : QString();
}

QString UssdCodes::Code(int row) const {
    return row >= 0 && row < Count() ? m_rows[row].toMap().value("code").toString() : QString();
}

bool UssdCodes::Add(const QString& name, const QString& code, QString* error) {
    QVariantMap m;
    m["name"] = name;
    m["code"] = code;
    m_rows.push_back(m);
    return Save(error);
}

bool UssdCodes::Edit(int row, const QString& name, const QString& code, QString* error) {
    // A row out of range, such as -1 for no selection, writes nothing and leaves error untouched.
    if (row < 0 || row >= Count()) return false;
    QVariantMap m;
    m["name"] = name;
    m["code"] = code;
    m_rows[row] = m;
    return Save(error);
}

bool UssdCodes::Delete(int row, QString* error) {
    if (row < 0 || row >= Count()) return false;
    m_rows.removeAt(row);
    return Save(error);
}

bool UssdCodes::Save(QString* error) {
    if (m_path.isEmpty()) m_path = SavePath();
    QString why;
    if (m_keepOff) {
        if (error)
            *error = m_path + ": could not be read or moved aside, so it is not written over";
        return false;
    }
    // Only the default path gets its folder made; a path handed to Load is used as it is.
    if (m_path == SavePath() && !AppPaths::EnsureProfileDir(&why)) {
        if (error) *error = why;
        return false;
    }
    return WritePlistFile(m_path, m_rows, error);
}
