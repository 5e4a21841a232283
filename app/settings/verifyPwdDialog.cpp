#include "verifyPwdDialog.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "WCharToString.h"

verifyPwdDialog::verifyPwdDialog(AppDelegateAccess& app, QWidget* parent)
    : QDialog(parent), m_app(app), m_logic(app.getComAgent(), this) {
    setWindowTitle(m_app.env().tr("IDS_VERIFYPWD_WND_CAPTION"));
    setModal(true);

    auto* icon = new QLabel(this);
    const QIcon fallback = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    icon->setPixmap(QIcon::fromTheme("dialog-password", fallback).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);

    m_heading = new QLabel(this);
    m_heading->setWordWrap(true);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (int i = 0; i < 3; ++i) {
        m_title[i] = new QLabel(this);
        m_pwd[i] = new QLineEdit(this);
        // Codes are never shown, offered to an input method's memory or copied out.
        m_pwd[i]->setEchoMode(QLineEdit::Password);
        m_pwd[i]->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                      Qt::ImhNoPredictiveText | Qt::ImhPreferNumbers);
        m_pwd[i]->setContextMenuPolicy(Qt::NoContextMenu);
        m_pwd[i]->setMinimumWidth(180);
        m_title[i]->setBuddy(m_pwd[i]);
        form->addRow(m_title[i], m_pwd[i]);
        m_title[i]->hide();
        m_pwd[i]->hide();
    }

    m_retryTimes = new QLabel(this);
    m_retryTimes->setWordWrap(true);
    m_retryTimes->setMinimumWidth(300);

    auto* buttons = new QDialogButtonBox(this);
    m_btnOK = buttons->addButton(m_app.env().tr("OK"), QDialogButtonBox::AcceptRole);
    m_btnCancel = buttons->addButton(m_app.env().tr("CANCEL"), QDialogButtonBox::RejectRole);
    m_btnOK->setDefault(true);
    applyEnabled();  // OK waits for the tries; Cancel can always leave before a request
    connect(m_btnOK, &QPushButton::clicked, this, [this] { m_logic.OnOKClick(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { m_logic.OnCancelClick(); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    auto* right = new QVBoxLayout;
    right->addWidget(m_heading);
    right->addLayout(form);
    right->addWidget(m_retryTimes);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
}

verifyPwdDialog::~verifyPwdDialog() {
    if (m_pauseId) m_app.env().clock->cancel(m_pauseId);
}

void verifyPwdDialog::reject() {
    if (m_logic.ended() || m_ending) {
        QDialog::reject();
        return;
    }
    // Escape and the close button are the Cancel button: not while it is disabled (a request
    // is on its way) or during a pause.
    if (m_btnCancel->isEnabled()) m_logic.OnCancelClick();
}

void verifyPwdDialog::showField(int field, const char* titleKey) {
    // The fields are set up anew whenever the job changes: so is what the job is for.
    const int job = m_logic.job();
    if (field == 0)
        m_heading->setText(job >= PWD_LOCK_ON && job <= PWD_PUK2
                               ? m_app.env().tr(QString("IDS_PWDJOB_%1").arg(job))
                               : QString());
    const bool shown = titleKey != nullptr;
    m_title[field]->setText(shown ? m_app.env().tr(titleKey) : QString());
    m_title[field]->setVisible(shown);
    m_pwd[field]->setVisible(shown);
}

CString verifyPwdDialog::fieldText(int field) const {
    // The UTF-8 bytes of the text, one character each, as the modem is sent them.
    const QByteArray utf8 = m_pwd[field]->text().toUtf8();
    CString s;
    for (char c : utf8) s += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return s;
}

void verifyPwdDialog::clearField(int field) {
    m_pwd[field]->clear();
}

void verifyPwdDialog::focusField(int field) {
    m_pwd[field]->setFocus(Qt::OtherFocusReason);
}

void verifyPwdDialog::setMessage(const char* key, int tries) {
    const AppEnvironment& env = m_app.env();
    if (tries >= 0 && env.strings)
        m_retryTimes->setText(env.strings->localizedStringWithFormat(key, {tries}));
    else
        m_retryTimes->setText(env.tr(key));
}

void verifyPwdDialog::enableOK(bool on) {
    m_wantOK = on;
    applyEnabled();
}

void verifyPwdDialog::enableCancel(bool on) {
    m_wantCancel = on;
    applyEnabled();
}

void verifyPwdDialog::applyEnabled() {
    // During a pause everything waits; afterwards the buttons are as the dialog last set them.
    const bool waiting = m_pauseId != 0;
    m_btnOK->setEnabled(m_wantOK && !waiting);
    m_btnCancel->setEnabled(m_wantCancel && !waiting);
    for (QLineEdit* f : m_pwd) f->setEnabled(!waiting);
}

void verifyPwdDialog::pauseThen(unsigned ms, std::function<void()> then) {
    if (m_pauseId) m_app.env().clock->cancel(m_pauseId);
    m_pauseId = m_app.env().clock->after(static_cast<int>(ms), [this, then] {
        m_pauseId = 0;
        applyEnabled();
        then();
    });
    applyEnabled();
    if (isVisible()) m_retryTimes->repaint();  // the message is on screen before the pause
}

void verifyPwdDialog::endModal(int code) {
    if (m_pauseId) {
        m_app.env().clock->cancel(m_pauseId);
        m_pauseId = 0;
    }
    m_ending = true;
    done(code ? QDialog::Accepted : QDialog::Rejected);
}
