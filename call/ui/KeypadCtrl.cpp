/*
 * Runs a number field with a keypad and reports to the client with a code and a text. Typing,
 * pasting and the digit buttons all change the field, so they meet in onTextChanged, where
 * FilterKeypadEdit removes what is not allowed and finds what was added. The added characters go
 * out with code 0, while Send, End, contacts and delete report a letter or sign with the field's
 * whole text. m_last holds the text before the change, and m_quiet marks changes made by the code
 * itself, which are not reported.
 */
#include "KeypadCtrl.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppEnvironment.h"

namespace {

// A character the field takes, as it is kept (tone letters typed in lower case become capitals).
bool Keep(QChar c, const QString& allowed, QChar* out) {
    if (allowed.contains(c)) {
        *out = c;
        return true;
    }
    // Only a to d are raised to capitals, and only if the capital is allowed: 'b' becomes 'B' when
    // allowed holds 'B' and is dropped otherwise.
    const QChar up = c.toUpper();
    if (QStringLiteral("abcd").contains(c) && allowed.contains(up)) {
        *out = up;
        return true;
    }
    return false;
}

QString Clean(const QString& text, const QString& allowed) {
    QString out;
    QChar k;
    for (QChar c : text)
        if (Keep(c, allowed, &k)) out += k;
    return out;
}

QIcon Themed(AppEnvironment& env, const QString& image, const char* theme) {
    if (env.bundle && env.bundle->hasImage(image)) return env.bundle->imageNamed(image);
    return QIcon::fromTheme(QString::fromLatin1(theme),
                            env.bundle ? env.bundle->imageNamed(image) : QIcon());
}

}  // namespace

KeypadEdit FilterKeypadEdit(const QString& before, const QString& after, const QString& allowed) {
    // The change is what lies between the common beginning and the common end of both texts.
    const int shorter = static_cast<int>(std::min(before.size(), after.size()));
    int head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    int tail = 0;
    // The end may not reach into the beginning already matched. From "11" to "111" head is 2, so
    // tail stays 0 and one character is added; without the limit tail would be 2 and addedLen -1.
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const int addedLen = static_cast<int>(after.size()) - head - tail;
    KeypadEdit e;
    // With only digits allowed, "123" turning into "12x43" gives head 2, tail 1 and the added
    // "x4": typed is "4", text "1243" and caret 3. A plain deletion adds nothing, so typed is
    // empty.
    e.typed = Clean(after.mid(head, addedLen), allowed);
    // The whole text is checked, not only the part typed: a paste may bring anything.
    e.text = Clean(after, allowed);
    e.changed = e.text != after;
    // Counted in the cleaned text, so dropped characters in front do not push the caret too far.
    e.caret = static_cast<int>(Clean(after.left(head + addedLen), allowed).size());
    return e;
}

// client must not be null: the handlers below call it directly.
KeypadCtrl::KeypadCtrl(AppEnvironment& env, KeyPadClient* client, QWidget* parent)
    : QWidget(parent), theClient(client) {
    setObjectName("keyPadCtrl");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* row = new QHBoxLayout;
    m_numEdit = new QLineEdit(this);
    m_numEdit->setObjectName("numEdit");
    m_numEdit->setPlaceholderText(env.tr("IDS_CC_NUMBER_PLACEHOLDER"));
    m_numEdit->setAccessibleName(env.tr("IDS_CC_NUMBER_PLACEHOLDER"));
    QFont big = m_numEdit->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    m_numEdit->setFont(big);
    m_numEdit->setMinimumWidth(m_numEdit->fontMetrics().horizontalAdvance(QString(18, '0')));
    row->addWidget(m_numEdit, 1);
    m_btnDelete = new QToolButton(this);
    m_btnDelete->setObjectName("btnDelete");
    m_btnDelete->setIcon(QIcon::fromTheme("edit-clear"));
    if (m_btnDelete->icon().isNull()) m_btnDelete->setText(QStringLiteral("\u232B"));
    m_btnDelete->setToolTip(env.tr("IDS_CC_BTN_DELETE"));
    m_btnDelete->setAccessibleName(env.tr("IDS_CC_BTN_DELETE"));
    m_btnDelete->setAutoRepeat(true);
    row->addWidget(m_btnDelete);
    m_btnFriend = new QToolButton(this);
    m_btnFriend->setObjectName("btnFriend");
    m_btnFriend->setIcon(Themed(env, "phonebook", "x-office-address-book"));
    m_btnFriend->setToolTip(env.tr("IDS_CC_BTN_CONTACTS"));
    m_btnFriend->setAccessibleName(env.tr("IDS_CC_BTN_CONTACTS"));
    row->addWidget(m_btnFriend);
    outer->addLayout(row);

    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    const QString keys = QStringLiteral("123456789*0#");
    for (int i = 0; i < keys.size(); ++i) {
        auto* b = new QPushButton(QString(keys[i]), this);
        b->setObjectName(QStringLiteral("digit_") + keys[i]);
        b->setFont(big);
        b->setMinimumHeight(b->sizeHint().height() * 5 / 4);
        // Clicking a key must not take the focus from the number field; Tab can still reach it.
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QPushButton::clicked, this, [this, b] { keyPressed(b->text()); });
        grid->addWidget(b, i / 3, i % 3);
        m_digits << b;
    }
    outer->addLayout(grid);

    auto* calls = new QHBoxLayout;
    m_btnSend = new QPushButton(Themed(env, "Call", "call-start"), env.tr("IDS_CC_BTN_SEND"), this);
    m_btnSend->setObjectName("btnSend");
    m_btnSend->setDefault(true);
    m_btnEnd = new QPushButton(QIcon::fromTheme("call-stop"), env.tr("IDS_CC_BTN_END"), this);
    m_btnEnd->setObjectName("btnEnd");
    calls->addWidget(m_btnSend, 1);
    calls->addWidget(m_btnEnd, 1);
    outer->addLayout(calls);
    outer->addStretch(1);

    connect(m_numEdit, &QLineEdit::textChanged, this, &KeypadCtrl::onTextChanged);
    connect(m_numEdit, &QLineEdit::returnPressed, this,
            [this] { theClient->onKeyPressed('X', text()); });
    connect(m_btnSend, &QPushButton::clicked, this, [this] { theClient->onKeyPressed('X', text()); });
    connect(m_btnEnd, &QPushButton::clicked, this, [this] { theClient->onKeyPressed('E', text()); });
    connect(m_btnFriend, &QToolButton::clicked, this,
            [this] { theClient->onKeyPressed('F', text()); });
    connect(m_btnDelete, &QToolButton::clicked, this, &KeypadCtrl::delPressed);
}

QString KeypadCtrl::allowed() const {
    QString a = QString::fromLatin1(kDialChars);
    if (m_toneLetters) a += QString::fromLatin1(kToneLetters);
    return a;
}

void KeypadCtrl::onTextChanged(const QString& now) {
    // setText and clear come back here through textChanged; only m_last follows, or the next edit
    // would be compared with an old text.
    if (m_quiet) {
        m_last = now;
        return;
    }
    const KeypadEdit e = FilterKeypadEdit(m_last, now, allowed());
    if (e.changed) {
        m_quiet = true;
        m_numEdit->setText(e.text);
        m_numEdit->setCursorPosition(e.caret);
        m_quiet = false;
    }
    m_last = e.text;
    // Last, when field and m_last agree, so the client may change the text from inside this call.
    if (!e.typed.isEmpty()) theClient->onKeyPressed(0, e.typed);
}

void KeypadCtrl::keyPressed(const QString& digit) {
    setFocus();
    // insert replaces a selection and fires textChanged, so the client hears of the key from
    // onTextChanged.
    m_numEdit->insert(digit);
}

void KeypadCtrl::delPressed() {
    setFocus();
    m_numEdit->backspace();
    // onTextChanged reports added characters only, so the deletion is reported here, even if the
    // field was already empty.
    theClient->onKeyPressed('<', text());
}

void KeypadCtrl::setText(const QString& t) {
    m_quiet = true;
    m_numEdit->setText(Clean(t, allowed()));
    m_quiet = false;
    selectAll();
}

void KeypadCtrl::clear() {
    m_quiet = true;
    m_numEdit->clear();
    m_quiet = false;
}

void KeypadCtrl::selectAll() {
    m_numEdit->selectAll();
}

QString KeypadCtrl::text() const {
    return m_numEdit->text();
}

void KeypadCtrl::enable(int mask) {
    // The End button is not in the mask; setEndEnabled handles it.
    m_btnSend->setEnabled(mask & kSend);
    m_btnFriend->setEnabled(mask & kFriend);
    m_numEdit->setEnabled(mask & kNumber);
    m_btnDelete->setEnabled(mask & kNumber);
    for (QPushButton* b : m_digits) b->setEnabled(mask & kNumber);
    setFocus();
}

void KeypadCtrl::setFocus() {
    // Focus given with a Tab reason would select the text, and the next key would then replace it.
    if (m_numEdit->isEnabled()) m_numEdit->setFocus(Qt::OtherFocusReason);
}

void KeypadCtrl::setEndEnabled(bool on) {
    m_btnEnd->setEnabled(on);
}

void KeypadCtrl::setToneLetters(bool on) {
    // Takes effect with the next edit; the text already in the field is not filtered here.
    m_toneLetters = on;
}

QPushButton* KeypadCtrl::digitButton(QChar c) const {
    for (QPushButton* b : m_digits)
        if (b->text() == QString(c)) return b;
    return nullptr;
}
