/*
 * Announces one call and passes the user's answer or refusal on to callbacks. bindCall copies the
 * call, fills the labels and icon and keeps the engine for the tests that enable the buttons;
 * setActions supplies what the buttons run. showWindow comes after bindCall, because it sizes the
 * window to the texts. updateCtrl has to be called again when the engine's state changes, as the
 * popup does not follow it by itself.
 */
#include "CallPopup.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "AppEnvironment.h"
#include "CallEngine.h"
#include "WCharToString.h"

namespace {

QIcon Image(AppEnvironment& env, const QString& name, const QString& fallback) {
    // Without a bundle the icon is empty, and the label then shows no picture. fallback is asked
    // for without a test of its own.
    if (!env.bundle) return {};
    return env.bundle->imageNamed(env.bundle->hasImage(name) ? name : fallback);
}

}  // namespace

CallPopup::CallPopup(AppEnvironment& env, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_env(env) {
    setObjectName("callPopup");
    setWindowTitle(env.tr("IDS_CC_POPUP_TITLE"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    auto* outer = new QHBoxLayout(this);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop);
    outer->addWidget(m_icon);
    auto* right = new QVBoxLayout;
    m_label = new QLabel(env.tr("IDS_CC_INCOMING_CALL"), this);
    m_alpha = new QLabel(this);
    m_alpha->setObjectName("alpha");
    QFont bold = m_alpha->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    m_alpha->setFont(bold);
    m_number = new QLabel(this);
    m_number->setObjectName("number");
    m_number->setTextInteractionFlags(Qt::TextSelectableByMouse);
    right->addWidget(m_label);
    right->addWidget(m_alpha);
    right->addWidget(m_number);
    auto* buttons = new QHBoxLayout;
    m_btnAnswer = new QPushButton(QIcon::fromTheme("call-start"), env.tr("IDS_CC_BTN_ANSWER"), this);
    m_btnAnswer->setObjectName("btnAnswer");
    m_btnAnswer->setDefault(true);
    m_btnReject = new QPushButton(QIcon::fromTheme("call-stop"), env.tr("IDS_CC_BTN_REJECT"), this);
    m_btnReject->setObjectName("btnReject");
    buttons->addStretch(1);
    buttons->addWidget(m_btnAnswer);
    buttons->addWidget(m_btnReject);
    right->addLayout(buttons);
    outer->addLayout(right, 1);
    connect(m_btnAnswer, &QPushButton::clicked, this, &CallPopup::onAnswer);
    connect(m_btnReject, &QPushButton::clicked, this, &CallPopup::onReject);
}

void CallPopup::bindCall(const CCall& call, const CallEngine* e) {
    // A copy, so the callbacks get the call as it was at this moment, even if the engine's list
    // changes later.
    m_call = call;
    engine = e;
    const QString alpha = WCharToString::CStringToNSString(call.strAlpha);
    const QString number = WCharToString::CStringToNSString(call.strNumber);
    m_alpha->setText(alpha.isEmpty() ? m_env.tr("IDS_CC_UNKNOWN_CONTACT") : alpha);
    m_number->setText(number.isEmpty() ? m_env.tr("IDS_CC_UNKNOWN_NUMBER") : number);
    const bool waiting = call.IsWaiting();
    m_label->setText(m_env.tr(waiting ? "IDS_CC_WAITING_CALL" : "IDS_CC_INCOMING_CALL"));
    const QIcon icon = waiting ? Image(m_env, "waiting_call.gif", "waiting.png")
                               : Image(m_env, "incoming_call.gif", "incoming.png");
    m_icon->setPixmap(icon.pixmap(48, 48));
    updateCtrl();
}

void CallPopup::setActions(Action answer, Action reject) {
    m_answer = std::move(answer);
    m_reject = std::move(reject);
}

void CallPopup::showWindow() {
    // The size must be settled first, as the position is worked out from the width.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is left + width - 1, hence the + 1: with an area from 0 to 1919 and a
        // frame 300 wide, x is 1620 and the last column is 1919.
        move(area.right() - frameGeometry().width() + 1, area.top());
    }
    show();
    raise();
}

void CallPopup::updateCtrl() {
    // Without an engine both buttons stay disabled; a test result of 0 means possible.
    m_btnAnswer->setEnabled(engine && engine->AnswerTest() == 0);
    m_btnReject->setEnabled(engine && engine->RejectTest() == 0);
}

void CallPopup::onAnswer() {
    if (m_answer) m_answer(m_call);
}

void CallPopup::onReject() {
    if (m_reject) m_reject(m_call);
}
