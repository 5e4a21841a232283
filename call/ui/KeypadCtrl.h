// The keypad of the call view: the number field, the digit buttons, delete, send, end and
// contacts. The field takes only what can be dialled; whatever reaches it (a key, a button, a
// paste, a drop) is checked over the whole text, and the characters that stayed are told to the
// client, which sends them as tones during a call.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QToolButton;
class AppEnvironment;

// Keys sent to the client: 0 with the characters just typed, '<' after a delete with the whole
// text, 'X' send, 'E' end and 'F' contacts with the whole text.
class KeyPadClient {
public:
    virtual ~KeyPadClient() = default;
    virtual void onKeyPressed(char key, const QString& withString) = 0;
};

// What a change of the field's text leaves: the text cleaned of what may not be dialled, where
// the caret goes, and the characters the change added that stayed.
struct KeypadEdit {
    QString text;
    int caret = 0;
    QString typed;
    bool changed = false;  // text differs from what was entered
};
// before: the text before the change; after: the text the field now holds. allowed: the
// characters the field takes.
KeypadEdit FilterKeypadEdit(const QString& before, const QString& after, const QString& allowed);

class KeypadCtrl : public QWidget {
public:
    // What a number may hold; during a call the tone letters A to D may be typed too.
    static constexpr const char* kDialChars = "0123456789+*#pwPW";
    static constexpr const char* kToneLetters = "ABCD";

    // Bits of enable().
    enum : int { kSend = 1, kFriend = 2, kNumber = 16 };

    KeypadCtrl(AppEnvironment& env, KeyPadClient* client, QWidget* parent = nullptr);

    void setText(const QString& text);  // and selects it
    void clear();
    void selectAll();
    QString text() const;
    void enable(int mask);
    void setFocus();
    // The end button follows the engine's hang-up test.
    void setEndEnabled(bool on);
    // While a call takes tones, A to D may be typed as well.
    void setToneLetters(bool on);

    // The digit buttons type into the field as the keyboard does.
    void keyPressed(const QString& digit);
    void delPressed();

    QLineEdit* numEdit() const { return m_numEdit; }
    QPushButton* btnSend() const { return m_btnSend; }
    QPushButton* btnEnd() const { return m_btnEnd; }
    QToolButton* btnFriend() const { return m_btnFriend; }
    QToolButton* btnDelete() const { return m_btnDelete; }
    QPushButton* digitButton(QChar c) const;

private:
    void onTextChanged(const QString& now);
    QString allowed() const;

    KeyPadClient* theClient;
    QLineEdit* m_numEdit;
    QPushButton* m_btnSend;
    QPushButton* m_btnEnd;
    QToolButton* m_btnFriend;
    QToolButton* m_btnDelete;
    QList<QPushButton*> m_digits;
    QString m_last;          // the text before the present change
    bool m_quiet = false;    // the change is ours, not the user's
    bool m_toneLetters = false;
};
