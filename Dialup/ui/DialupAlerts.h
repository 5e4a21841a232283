// What the dial-up manager shows in the application: its alerts as message boxes, the password
// of one connection asked in a small dialog when there is no credential store, and the end of
// a link that failed in the status bar's message field. The application hands it to the
// manager's set-up (DialupMgrConfig::ui); it lives as long as the manager.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "DialupMgr.h"

class AppDelegateAccess;
class QLineEdit;
class QLabel;

// Asks for the password of one connection; it is not kept anywhere.
class DialupPasswordDialog : public QDialog {
public:
    DialupPasswordDialog(AppDelegateAccess& app, const QString& servname, QWidget* parent);
    QLineEdit* passwordField() const { return m_password; }

private:
    QLineEdit* m_password = nullptr;
};

class DialupAlerts : public DialupUi {
public:
    explicit DialupAlerts(AppDelegateAccess& app) : m_app(app) {}

    void ShowErrorDialog(const std::string& title, const std::string& message) override;
    std::optional<std::string> AskPassword(const std::string& servname) override;
    void ShowLinkEnded(int exitCode, const std::string& reason) override;

private:
    AppDelegateAccess& m_app;
};
