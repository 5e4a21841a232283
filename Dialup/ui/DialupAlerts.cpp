/*
 * Turns three notices from the dial-up manager into Qt output: an alert becomes an OK box, a
 * password request a modal dialog, and a failed link's reason a status-bar message. The box and
 * the dialog need a runner from the application environment and are skipped when it has none. The
 * dialog class only builds widgets; AskPassword runs it and judges its answer.
 */
#include "DialupAlerts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"

DialupPasswordDialog::DialupPasswordDialog(AppDelegateAccess& app, const QString& servname,
                                           QWidget* parent)
    : QDialog(parent) {
    AppEnvironment& env = app.env();
    setObjectName("dialupPasswordDialog");
    setWindowTitle(env.tr("DIALUPSETTING_MSGBOX_CAPTION"));
    auto* outer = new QVBoxLayout(this);
    auto* text = new QLabel(env.tr("IDS_DIALUP_ASK_PASSWORD") + "\n" + servname, this);
    text->setObjectName("promptText");
    text->setWordWrap(true);
    // Plain text keeps Qt from reading a profile name with angle brackets as rich text.
    text->setTextFormat(Qt::PlainText);
    outer->addWidget(text);
    auto* form = new QFormLayout;
    m_password = new QLineEdit(this);
    m_password->setObjectName("password");
    m_password->setEchoMode(QLineEdit::Password);
    auto* label = new QLabel(env.tr("IDS_LABEL_PASSWORD"), this);
    label->setBuddy(m_password);
    form->addRow(label, m_password);
    outer->addLayout(form);
    auto* note = new QLabel(env.tr("IDS_DIALUP_PASSWORD_NOT_KEPT"), this);
    note->setObjectName("noteText");
    note->setWordWrap(true);
    outer->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(env.tr("IDS_BTNTITLE_CONNECT"));
    buttons->button(QDialogButtonBox::Cancel)->setText(env.tr("IDS_BTNTITLE_CANCEL"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    m_password->setFocus();
}

void DialupAlerts::ShowErrorDialog(const std::string& title, const std::string& message) {
    if (MessageBoxes* boxes = m_app.env().messageBoxes) {
        boxes->run(QString::fromStdString(title), QString::fromStdString(message), MB_TYPE_OK);
    }
}

std::optional<std::string> DialupAlerts::AskPassword(const std::string& servname) {
    ModalRunner* modal = m_app.env().modal;
    // nullopt means no password was given; it differs from an empty string, which comes back when
    // Connect is pressed with the field empty.
    if (!modal) return std::nullopt;
    DialupPasswordDialog dialog(m_app, QString::fromStdString(servname), m_app.window());
    const int answer = modal->runModalForWindow(&dialog);
    // The text is copied out before the field is cleared, and the clearing comes before the answer
    // is tested, so a cancelled dialog is emptied too.
    const std::string password = dialog.passwordField()->text().toStdString();
    dialog.passwordField()->clear();
    if (answer != kModalStopped) return std::nullopt;
    return password;
}

void DialupAlerts::ShowLinkEnded(int exitCode, const std::string& reason) {
    // Ended as asked (status 5) or normally: nothing to tell outside the dial-up view.
    if (exitCode == 0 || exitCode == 5 || reason.empty()) return;
    m_app.setStatusMessage(QString::fromStdString(reason));
}
