// About Quorvel Dialer: the application's version and the modem's software version. Created once
// at start-up; its window is built at the first showing, which also asks the modem for its
// version (once per run). Later showings keep what the last one left, or the version the
// dial-up view stored meanwhile.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>
#include <memory>

class AppDelegateAccess;
class Bundle;
class QLabel;
class UserDefaults;

// The Help menu's support web page: the user's setting "SupportPage", else the Info.plist key of
// that name. Only an http or https address counts, since a web page is what the item opens;
// none is an empty URL.
QUrl SupportPage(const UserDefaults* defaults, const Bundle* bundle);
// The FAQ document of the resources ("Quorvel_FAQ_1.0.pdf"); empty when it is missing.
QString FaqDocument(const Bundle* bundle);

class AboutDialog {
public:
    explicit AboutDialog(AppDelegateAccess& app);
    ~AboutDialog();

    // Runs the window modally; when that ends, shows the stored version and closes it.
    void showAbout();
    // The window, built at the first call (the version query goes out then).
    QDialog* window();
    // "S/W.:" and the delegate's stored version when there is one; else the field stays.
    void setSoftwareVersion();

    QString softwareText() const;

private:
    class Receiver;
    void OnVersion(bool ok, const QString& version);

    AppDelegateAccess& m_app;
    std::unique_ptr<QDialog> m_window;
    QLabel* m_textInfoSoftware = nullptr;
    std::unique_ptr<Receiver> m_receiver;
};
