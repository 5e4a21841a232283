// Message boxes: the one question or notice window of the application, in the button sets
// numbered 0 to 5 (below). The box answers 1 for its first button, 0 for the second and -1 for
// the third. Caption and text are strings-table keys or plain text (a text that is no key shows
// as it is); both are shown as plain text, never interpreted as markup. Escape answers the
// Cancel or No button where the box has one.
//
// QtMessageBoxes shows real windows. ScriptedMessageBoxes is the test double: the test lists the
// boxes it expects with their answers, and any other box is reported as unexpected.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class QMessageBox;
class QWidget;
class StringsTable;

// Button sets, with their button keys in order (answers 1, 0, -1).
enum MessageBoxType : int {
    MB_TYPE_OK = 0,                // "OK"
    MB_TYPE_OKCANCEL = 1,          // "OK", "CANCEL"
    MB_TYPE_ABORTRETRYIGNORE = 2,  // "ABORT", "RETRY", "IGNORE"
    MB_TYPE_YESNOCANCEL = 3,       // "YES", "NO", "CANCEL"
    MB_TYPE_YESNO = 4,             // "YES", "NO"
    MB_TYPE_RETRYCANCEL = 5,       // "RETRY", "CANCEL"
};

// The button keys of a type; any other type has the one "OK" button.
QStringList MessageBoxButtonKeys(int type);
// The answer Escape gives, or nothing (false) when the type has no Cancel or No button.
bool MessageBoxEscapeAnswer(int type, int* answer);

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Runs the box modally; answers 1, 0 or -1.
    virtual int run(const QString& caption, const QString& text, int type) = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    // strings may be null (keys then show as they are); parent is the window the boxes belong to.
    explicit QtMessageBoxes(const StringsTable* strings, QWidget* parent = nullptr);
    int run(const QString& caption, const QString& text, int type) override;

    // The box as run shows it, for screenshots and tests; the caller owns it. The answer of a
    // clicked button is AnswerOf(box, clicked).
    QMessageBox* build(const QString& caption, const QString& text, int type) const;
    static int AnswerOf(const QMessageBox* box);

    // Called with each box just before it runs (tests click it from there).
    std::function<void(QMessageBox*)> aboutToRun;

private:
    const StringsTable* m_strings;
    QWidget* m_parent;
};

struct MessageBoxRecord {
    QString caption;
    QString text;
    int type = 0;
};

class ScriptedMessageBoxes : public MessageBoxes {
public:
    // The next box must have this caption, text and type; it answers answer. An empty caption
    // matches any caption.
    void expect(const QString& caption, const QString& text, int type, int answer);

    int run(const QString& caption, const QString& text, int type) override;

    // Every box shown, expected or not.
    const std::vector<MessageBoxRecord>& shown() const { return m_shown; }
    // Descriptions of the boxes that were not expected (answered with their first button) and
    // of expected boxes that did not come.
    QStringList unexpected() const { return m_unexpected; }
    int remaining() const { return static_cast<int>(m_script.size()); }
    // Descriptions of the expected boxes that have not come yet.
    QStringList pending() const;
    // Called with the description of each unexpected box as it happens (tests fail there).
    std::function<void(const QString&)> onUnexpected;

private:
    struct Expected {
        MessageBoxRecord box;
        int answer;
    };
    std::deque<Expected> m_script;
    std::vector<MessageBoxRecord> m_shown;
    QStringList m_unexpected;
};
