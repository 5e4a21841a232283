// The small window that announces an incoming or waiting call, with Answer and Reject. It shows
// one call, a copy taken when it opened; its buttons act on that call only.
#pragma once

#include <QWidget>
#include <functional>

#include "CCall.h"

class AppEnvironment;
class CallEngine;
class QLabel;
class QPushButton;

class CallPopup : public QWidget {
public:
    // answer / reject: what the buttons do with the call shown.
    using Action = std::function<void(const CCall& call)>;

    explicit CallPopup(AppEnvironment& env, QWidget* parent = nullptr);

    void bindCall(const CCall& call, const CallEngine* engine);
    void setActions(Action answer, Action reject);
    // Places the window with its top-right corner at the screen's visible top-right corner.
    void showWindow();
    void updateCtrl();
    void onAnswer();
    void onReject();

    const CCall& theCall() const { return m_call; }
    QLabel* label() const { return m_label; }
    QLabel* alpha() const { return m_alpha; }
    QLabel* number() const { return m_number; }
    QPushButton* btnAnswer() const { return m_btnAnswer; }
    QPushButton* btnReject() const { return m_btnReject; }

private:
    AppEnvironment& m_env;
    CCall m_call;
    const CallEngine* engine = nullptr;
    Action m_answer, m_reject;
    QLabel* m_icon;
    QLabel* m_label;
    QLabel* m_alpha;
    QLabel* m_number;
    QPushButton* m_btnAnswer;
    QPushButton* m_btnReject;
};
