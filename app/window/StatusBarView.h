// The lower edge of the main window: the three cells (network type, signal, connection), the
// status button with the modem's state in words, the message field the lists fill, the vendor
// field with the last cell-broadcast page, and the missed-call button with its blink.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QSequentialAnimationGroup;
class QStatusBar;
class QToolButton;
struct AppEnvironment;

class StatusBarView : public QObject {
    Q_OBJECT
public:
    StatusBarView(QStatusBar* bar, AppEnvironment& env, QObject* parent = nullptr);

    // The three cells: network type from its table index, signal 0..5, the modem connected.
    void setCells(int networkTypeIndex, int signal, bool connected);
    void setStatusTitle(const QString& title);
    void setMessage(const QString& text);
    void setVendorText(const QString& text);
    // Shown and blinking with the count while show is set and count is above 0, else hidden.
    void showMissCall(bool show, int count);
    // The user has seen it: it stays, without the blink.
    void stopBlink();

    QPushButton* statusButton() const { return m_statusBtn; }
    QToolButton* missCallButton() const { return m_missCall; }
    QLabel* networkCell() const { return m_network; }
    QLabel* signalCell() const { return m_signal; }
    QLabel* connectionCell() const { return m_conn; }
    QLabel* messageField() const { return m_message; }
    QLabel* vendorField() const { return m_vendor; }
    bool blinking() const;
    // What the cells show, in words ("signal 4, 3G, connected"); also their accessible names.
    QString describe() const;

private:
    AppEnvironment& m_env;
    QLabel* m_network;
    QLabel* m_signal;
    QLabel* m_conn;
    QPushButton* m_statusBtn;
    QLabel* m_message;
    QLabel* m_vendor;
    QToolButton* m_missCall;
    QSequentialAnimationGroup* m_blink;
    QString m_words;
    std::optional<std::array<int, 3>> m_shownCells;  // network type, signal, connected
};
