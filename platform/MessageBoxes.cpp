/*
 * Shows message boxes and turns the button pressed into a number, or plays the user's part from a
 * script. MessageBoxButtonKeys sets the buttons and their order, and the answer follows from the
 * place: 1 for the first, 0 for the second, -1 for the third. QtMessageBoxes stores that number on
 * each button in build and reads it back in AnswerOf, while ScriptedMessageBoxes answers from a
 * queue filled by expect.
 */
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "StringsTable.h"

QStringList MessageBoxButtonKeys(int type) {
    switch (type) {
        case MB_TYPE_OK: return {"OK"};
        case MB_TYPE_OKCANCEL: return {"OK", "CANCEL"};
        case MB_TYPE_ABORTRETRYIGNORE: return {"ABORT", "RETRY", "IGNORE"};
        case MB_TYPE_YESNOCANCEL: return {"YES", "NO", "CANCEL"};
        case MB_TYPE_YESNO: return {"YES", "NO"};
        case MB_TYPE_RETRYCANCEL: return {"RETRY", "CANCEL"};
    }
    return {"OK"};
}

// Searches from the last button, so YES, NO, CANCEL gives CANCEL at index 2 and the answer -1, not
// NO. With neither key it returns false and leaves answer untouched.
bool MessageBoxEscapeAnswer(int type, int* answer) {
    const QStringList keys = MessageBoxButtonKeys(type);
    for (int i = static_cast<int>(keys.size()) - 1; i >= 0; --i) {
        if (keys[i] == "CANCEL" || keys[i] == "NO") {
            *answer = 1 - i;
            return true;
        }
    }
    return false;
}

QtMessageBoxes::QtMessageBoxes(const StringsTable* strings, QWidget* parent)
    : m_strings(strings), m_parent(parent) {}

// Texts and button keys are looked up in the strings table, or shown as they are without one. The
// caller must delete the box.
QMessageBox* QtMessageBoxes::build(const QString& caption, const QString& text, int type) const {
    auto tr = [this](const QString& key) { return m_strings ? m_strings->localizedString(key) : key; };
    auto* box = new QMessageBox(m_parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(tr(caption));
    box->setText(tr(text));
    box->setIcon(type == MB_TYPE_OK ? QMessageBox::Information : QMessageBox::Question);
    const QStringList keys = MessageBoxButtonKeys(type);
    // 2 matches no button, since 1 - i is at most 1.
    int escape = 2;
    const bool hasEscape = MessageBoxEscapeAnswer(type, &escape);
    for (int i = 0; i < keys.size(); ++i) {
        const QString& key = keys[i];
        // Roles are chosen by the untranslated key, so they do not depend on the language.
        const QMessageBox::ButtonRole role =
            i == 0 ? QMessageBox::AcceptRole
                   : (key == "NO" ? QMessageBox::NoRole
                                  : (key == "CANCEL" ? QMessageBox::RejectRole
                                                     : QMessageBox::ActionRole));
        QPushButton* b = box->addButton(tr(key), role);
        b->setProperty("qdialAnswer", 1 - i);
        if (i == 0) box->setDefaultButton(b);
        if (hasEscape && 1 - i == escape) box->setEscapeButton(b);
    }
    // Both texts are the user's data or ours: never markup.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    return box;
}

int QtMessageBoxes::AnswerOf(const QMessageBox* box) {
    const QAbstractButton* b = box->clickedButton();
    if (!b) return 1;  // closed some other way: the default button's answer
    return b->property("qdialAnswer").toInt();
}

int QtMessageBoxes::run(const QString& caption, const QString& text, int type) {
    QMessageBox* box = build(caption, text, type);
    if (aboutToRun) aboutToRun(box);
    box->exec();
    // The clicked button belongs to the box, so the answer must be read before the delete.
    const int answer = AnswerOf(box);
    delete box;
    return answer;
}

void ScriptedMessageBoxes::expect(const QString& caption, const QString& text, int type,
                                  int answer) {
    m_script.push_back({{caption, text, type}, answer});
}

// Only the front of the script is compared, so boxes must come in the expected order. An empty
// expected caption matches any caption; text and type must be equal. A box that does not match
// leaves the script as it is, is noted in m_unexpected and gets 1, the first button's answer.
int ScriptedMessageBoxes::run(const QString& caption, const QString& text, int type) {
    m_shown.push_back({caption, text, type});
    if (!m_script.empty()) {
        const Expected& e = m_script.front();
        if ((e.box.caption.isEmpty() || e.box.caption == caption) && e.box.text == text &&
            e.box.type == type) {
            // e refers into the queue, so the answer is copied before pop_front destroys the
            // entry.
            const int answer = e.answer;
            m_script.pop_front();
            return answer;
        }
    }
    QString what = QString("unexpected message box \"%1\" / \"%2\" of type %3")
                       .arg(caption, text)
                       .arg(type);
    if (!m_script.empty())
        what += QString(" (expected \"%1\" of type %2)")
                    .arg(m_script.front().box.text)
                    .arg(m_script.front().box.type);
    m_unexpected << what;
    if (onUnexpected) onUnexpected(what);
    return 1;
}

// Lists what no box has matched yet; an empty list means the whole script was used.
QStringList ScriptedMessageBoxes::pending() const {
    QStringList list;
    for (const Expected& e : m_script)
        list << QString("expected message box \"%1\" of type %2 did not come").arg(e.box.text).arg(e.box.type);
    return list;
}
