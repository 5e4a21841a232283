/*
 * Shows the SIM Toolkit state held by StkViewLogic in Qt widgets and passes the user's choices
 * back to it. A proactive command enters through the handler registered with the app delegate,
 * goes to the logic, and comes back as calls to the StkViewHost setters, which fill the labels,
 * list and buttons. Select, Back and the shortcuts go the other way, into actionSelect and
 * actionBack of the logic. Input comes from a modal dialog, and pauses run on the environment's
 * clock. The widgets belong to m_view, which may be deleted before the controller, so the setters
 * check it first.
 */
#include "StkViewController.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "NetServicesKeys.h"
#include "WCharToString.h"

namespace {

QString Q(const CString& text) {
    return WCharToString::CStringToNSString(text);
}

}  // namespace

// ---- the input dialog ----

StkInputDialogWindowController::StkInputDialogWindowController(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Sim tool kit"));
    setObjectName("StkInputDialogWindowController");
    auto* layout = new QVBoxLayout(this);
    m_textLabel = new QLabel(this);
    m_textLabel->setWordWrap(true);
    m_textInput = new QLineEdit(this);
    m_textLabel->setBuddy(m_textInput);
    auto* buttons = new QDialogButtonBox(this);
    m_btnOk = buttons->addButton(QDialogButtonBox::Ok);
    m_btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(m_textLabel);
    layout->addWidget(m_textInput);
    layout->addWidget(buttons);
    m_btnOk->setEnabled(false);
    connect(m_textInput, &QLineEdit::textChanged, this, [this] { textDidChange(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(360);
}

// Sets the field up for one request before the dialog is run. A maxLength of 0 or less becomes
// 32767, QLineEdit's own default, so a reused dialog loses the limit of its earlier request.
void StkInputDialogWindowController::prepare(const QString& prompt, int maxLength, bool digitsOnly,
                                             bool hidden) {
    m_textLabel->setText(prompt);
    m_textInput->setMaxLength(maxLength > 0 ? maxLength : 32767);
    m_textInput->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // Digits as a keypad has them; the card refuses anything else.
    static const QRegularExpression digits("[0-9*#+]*");
    m_textInput->setValidator(digitsOnly ? new QRegularExpressionValidator(digits, m_textInput)
                                         : nullptr);
    // Clearing an empty field sends no textChanged, so the state of OK is worked out here as well.
    textDidChange();
}

// Blanks alone leave OK off, but RunInput hands over the text untrimmed.
void StkInputDialogWindowController::textDidChange() {
    m_btnOk->setEnabled(!m_textInput->text().trimmed().isEmpty());
}

// ---- the view ----

StkViewController::StkViewController(AppDelegateAccess& app)
    : m_app(app), m_logic(app.getComAgent(), this) {
    // Build first: until m_view is set the setters return without effect, so a command or modem
    // state arriving earlier would not be shown.
    build();
    m_app.setStkCommandHandler([this](const CString& hex) { stkSetupMenu(hex); });
    m_logic.FollowModemState();
}

// The order matters: commands stop first, then a waiting pause is cancelled because its callback
// captures this, and the view goes last. m_view is null if the window's stack has already deleted
// it, and deleting null does nothing.
StkViewController::~StkViewController() {
    m_app.setStkCommandHandler({});
    if (m_pauseTimer && m_app.env().clock) m_app.env().clock->cancel(m_pauseTimer);
    delete m_view.data();
}

QWidget* StkViewController::view() {
    return m_view;
}

QString StkViewController::title() const {
    return m_app.env().tr("SIM Toolkit");
}

void StkViewController::build() {
    m_view = new QWidget;
    m_view->setObjectName("StkViewController");
    auto* layout = new QVBoxLayout(m_view);

    m_lableTitle = new QLabel(m_view);
    QFont big = m_lableTitle->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    m_lableTitle->setFont(big);
    m_lableTitle->setWordWrap(true);

    m_list = new QListWidget(m_view);
    m_list->setObjectName("tableViewList");
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_lableTitle->setBuddy(m_list);

    m_lableView = new QLabel(m_view);
    m_lableView->setWordWrap(true);
    m_lableView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lableInput = new QLabel(m_view);
    m_lableInput->setWordWrap(true);

    m_btnBack = new QPushButton(QIcon::fromTheme("go-previous"), m_app.env().tr("Back"), m_view);
    m_btnSelect = new QPushButton(QIcon::fromTheme("go-next"), m_app.env().tr("Select"), m_view);
    m_btnSelect->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnBack);
    buttons->addWidget(m_btnSelect);

    layout->addWidget(m_lableTitle);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_lableView);
    layout->addWidget(m_lableInput);
    layout->addLayout(buttons);

    m_btnSelect->setEnabled(false);
    m_btnBack->setEnabled(false);
    m_lableTitle->setText(Q(m_logic.strTitle()));
    SetDisplay(m_logic.strDisplay());
    SetInputLabel(CString());

    QObject::connect(m_list, &QListWidget::itemSelectionChanged, m_view,
                     [this] { tableViewSelectionDidChange(); });
    // A double click or Enter on a row is its Select.
    QObject::connect(m_list, &QListWidget::itemActivated, m_view, [this] {
        // A row can be activated while Select is off, for instance after EnableSelect(false),
        // which leaves the list enabled.
        if (m_btnSelect->isEnabled()) actionSelect();
    });
    QObject::connect(m_btnSelect, &QPushButton::clicked, m_view, [this] { actionSelect(); });
    QObject::connect(m_btnBack, &QPushButton::clicked, m_view, [this] { actionBack(); });
    auto* back = new QAction(m_view);
    back->setShortcuts({QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Backspace)});
    back->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_view->addAction(back);
    QObject::connect(back, &QAction::triggered, m_view, [this] {
        if (m_btnBack->isEnabled()) actionBack();
    });
}

StkInputDialogWindowController* StkViewController::inputDialog() {
    // A window of its own over the view, gone with it.
    if (!m_stkInputDialog) m_stkInputDialog = new StkInputDialogWindowController(m_view);
    return m_stkInputDialog;
}

void StkViewController::tableViewSelectionDidChange() {
    m_btnSelect->setEnabled(m_list->isEnabled() && !m_list->selectedItems().isEmpty());
}

// Hands over the row's position, not the id stored in the item; currentRow is -1 when there is no
// current row.
void StkViewController::actionSelect() {
    if (!m_view) return;
    m_logic.actionSelect(m_list->currentRow());
}

void StkViewController::actionBack() {
    if (!m_view) return;
    m_logic.actionBack();
}

void StkViewController::SetTitle(const CString& text) {
    if (m_view) m_lableTitle->setText(Q(text));
}

void StkViewController::SetRows(const std::vector<Row>& rows) {
    if (!m_view) return;
    m_list->clear();
    for (const Row& row : rows) {
        auto* item = new QListWidgetItem(Q(row.text), m_list);
        item->setData(Qt::UserRole, row.id);
    }
    // New rows start unselected, so this turns off a Select left on from the earlier rows.
    tableViewSelectionDidChange();
}

// The text labels take room only while they have something to say.
void StkViewController::SetDisplay(const CString& text) {
    if (!m_view) return;
    m_lableView->setText(Q(text));
    m_lableView->setVisible(!m_lableView->text().trimmed().isEmpty());
}

void StkViewController::SetInputLabel(const CString& text) {
    if (!m_view) return;
    m_lableInput->setText(Q(text));
    m_lableInput->setVisible(!m_lableInput->text().trimmed().isEmpty());
}

// Sets the button whatever the selection is; the next selection change or SetRows works it out
// again from the list.
void StkViewController::EnableSelect(bool on) {
    if (m_view) m_btnSelect->setEnabled(on);
}

void StkViewController::EnableBack(bool on) {
    if (m_view) m_btnBack->setEnabled(on);
}

// Disabling takes Select with it, but enabling does not bring it back: that takes a selection
// change, SetRows or EnableSelect.
void StkViewController::EnableList(bool on) {
    if (!m_view) return;
    m_list->setEnabled(on);
    if (!on) m_btnSelect->setEnabled(false);
}

// With no message boxes the answer is false, the same as Cancel.
bool StkViewController::Confirm(const CString& text) {
    MessageBoxes* boxes = m_app.env().messageBoxes;
    return boxes && boxes->run(kMsgBoxCaption, Q(text), MB_TYPE_OKCANCEL) == 1;
}

void StkViewController::Inform(const char* key) {
    if (MessageBoxes* boxes = m_app.env().messageBoxes) boxes->run(kMsgBoxCaption, key, MB_TYPE_OK);
}

// Blocks until the dialog ends. A missing modal runner counts as kModalAborted and gives 2, as
// Cancel does. *text is filled in either case, so the caller must go by the return value.
int StkViewController::RunInput(const CString& prompt, CString* text) {
    StkInputDialogWindowController* dialog = inputDialog();
    // The newest command is the one asking: its limits go to the field.
    int maxLength = 0;
    bool digits = false, hidden = false;
    if (const StkCmdNode* n = g_stkCmdList.Newest()) {
        // GET INKEY asks for one key.
        maxLength = n->record.kind == STK_KIND_GET_INKEY ? 1 : n->record.maxLength;
        digits = n->record.responseKind == 2;
        hidden = n->record.kind == STK_KIND_GET_INPUT && !n->record.echo;
    }
    dialog->textInput()->clear();
    dialog->prepare(Q(prompt), maxLength, digits, hidden);
    ModalRunner* modal = m_app.env().modal;
    const int run = modal ? modal->runModalForWindow(dialog) : kModalAborted;
    *text = WCharToString::NSStringToCString(dialog->textInput()->text());
    // The dialog is reused, so the entry, which may be a hidden one, is cleared once it has been
    // copied out.
    dialog->textInput()->clear();
    dialog->hide();
    return run == kModalStopped ? 1 : 2;
}

void StkViewController::StartPause(int ms) {
    Clock* clock = m_app.env().clock;
    // With no clock OnPause runs inside this call, so the caller must have its state ready before
    // asking for the pause.
    if (!clock) {
        m_logic.OnPause();
        return;
    }
    if (m_pauseTimer) clock->cancel(m_pauseTimer);
    m_pauseTimer = clock->after(ms, [this] {
        // Cleared before OnPause, which may ask for another pause: clearing afterwards would lose
        // the new timer's id, and it could no longer be cancelled.
        m_pauseTimer = 0;
        m_logic.OnPause();
    });
}
