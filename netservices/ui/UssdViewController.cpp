/*
 * Offers a list of saved USSD codes next to a field for sending codes and a log of the answers.
 * Sending hands the field's text to UssdSession, whose log text returns through appendLog, which
 * also refreshes the buttons. The saved codes live in m_codes: adding, editing and deleting change
 * that object first, then reloadList rebuilds the table from it and a failed write is reported.
 * The two halves meet in the command field, which takes the code of a newly selected row and
 * supplies the code for a new entry.
 */
#include "UssdViewController.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "NetServicesKeys.h"
#include "WCharToString.h"

namespace {

// The log's text comes with the modem's line ends (CR LF, and a CR before each fixed line);
// the text view wants one line feed per line.
QString ForDisplay(QString text) {
    // A carriage return without a line feed vanishes and makes no break: "a\r\r\nb" becomes
    // "a\nb".
    text.replace("\r\n", "\n");
    text.remove('\r');
    return text;
}

QString Q(const CString& text) {
    return WCharToString::CStringToNSString(text);
}

}  // namespace

// ---- the code dialog ----

UssdCodeDialog::UssdCodeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("UssdCodeDialog");
    const AppEnvironment* env = AppEnvironment::current();
    // Without a current environment the key itself serves as the label.
    auto tr = [env](const char* key) { return env ? env->tr(key) : QString(key); };
    setWindowTitle(tr("Saved code"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_textUser = new QLineEdit(this);
    m_textCode = new QLineEdit(this);
    m_textCode->setPlaceholderText("*100#");
    form->addRow(tr("Name:"), m_textUser);
    form->addRow(tr("Code:"), m_textCode);
    auto* buttons = new QDialogButtonBox(this);
    m_btnSave = buttons->addButton(QDialogButtonBox::Save);
    m_btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_btnSave->setEnabled(false);
    connect(m_textUser, &QLineEdit::textChanged, this, [this] { textDidChange(); });
    connect(m_textCode, &QLineEdit::textChanged, this, [this] { textDidChange(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(340);
}

// Save needs a name and a code that are more than blanks; the callers take both texts untrimmed.
void UssdCodeDialog::textDidChange() {
    m_btnSave->setEnabled(!m_textUser->text().trimmed().isEmpty() &&
                          !m_textCode->text().trimmed().isEmpty());
}

// ---- the view ----

UssdViewController::UssdViewController(AppDelegateAccess& app, const QString& savePath)
    : m_app(app) {
    // A load error is kept in m_loadError until viewWillAppear reports it.
    m_codes.Load(savePath, &m_loadError);
    m_session = std::make_unique<UssdSession>(
        app.getComAgent(), [this](const CString& added) { appendLog(Q(added)); },
        WCharToString::NSStringToCString(app.env().tr(kUssdInformation)));
    // Needs m_codes and m_session in place: it ends by filling the table and asking InSession()
    // whether End session is enabled.
    build();
    // A window of its own over the view, gone with it.
    m_ussdCodedialog = new UssdCodeDialog(m_view);
}

UssdViewController::~UssdViewController() {
    // The session goes first because its callback writes to this object's log and widgets.
    m_session.reset();
    delete m_view.data();
}

QWidget* UssdViewController::view() {
    return m_view;
}

QString UssdViewController::title() const {
    return m_app.env().tr("USSD");
}

void UssdViewController::viewWillAppear() {
    if (m_loadError.isEmpty()) return;
    const QString why = m_loadError;
    // Cleared before the modal box opens, so a second appearance in the meantime does not report
    // the same error again.
    m_loadError.clear();
    if (MessageBoxes* boxes = m_app.env().messageBoxes) {
        const QString text = m_app.env().strings ? m_app.env().strings->localizedStringWithFormat(
                                                       kUssdLoadFailed, {why})
                                                 : why;
        boxes->run(kMsgBoxCaption, text, MB_TYPE_OK);
    }
}

void UssdViewController::build() {
    AppEnvironment& env = m_app.env();
    m_view = new QWidget;
    m_view->setObjectName("UssdViewController");
    auto* outer = new QHBoxLayout(m_view);
    auto* splitter = new QSplitter(Qt::Horizontal, m_view);
    outer->addWidget(splitter);

    // The saved codes.
    auto* saved = new QGroupBox(env.tr("Saved codes"), splitter);
    auto* savedLayout = new QVBoxLayout(saved);
    m_list = new QTableWidget(0, 2, saved);
    m_list->setObjectName("tableViewList");
    m_list->setHorizontalHeaderLabels({env.tr("Name"), env.tr("Code")});
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 8);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(false);
    m_list->setAlternatingRowColors(true);
    m_btnAdd = new QPushButton(QIcon::fromTheme("list-add"), env.tr("Add..."), saved);
    m_btnEdit = new QPushButton(QIcon::fromTheme("document-edit"), env.tr("Edit..."), saved);
    m_btnDelete = new QPushButton(QIcon::fromTheme("edit-delete"), env.tr("Delete"), saved);
    auto* savedButtons = new QHBoxLayout;
    savedButtons->addWidget(m_btnAdd);
    savedButtons->addWidget(m_btnEdit);
    savedButtons->addWidget(m_btnDelete);
    savedButtons->addStretch(1);
    savedLayout->addWidget(m_list, 1);
    savedLayout->addLayout(savedButtons);

    // The code to send and the network's answers.
    auto* session = new QWidget(splitter);
    auto* sessionLayout = new QVBoxLayout(session);
    sessionLayout->setContentsMargins(0, 0, 0, 0);
    auto* commandRow = new QHBoxLayout;
    auto* commandLabel = new QLabel(env.tr("Code:"), session);
    m_textCommand = new QLineEdit(session);
    m_textCommand->setObjectName("textCommand");
    m_textCommand->setPlaceholderText(env.tr("A code such as *100#, or your answer"));
    commandLabel->setBuddy(m_textCommand);
    m_btnSend = new QPushButton(QIcon::fromTheme("mail-send"), env.tr("Send"), session);
    m_btnSend->setDefault(true);
    m_btnCancel = new QPushButton(QIcon::fromTheme("process-stop"), env.tr("End session"), session);
    commandRow->addWidget(commandLabel);
    commandRow->addWidget(m_textCommand, 1);
    commandRow->addWidget(m_btnSend);
    commandRow->addWidget(m_btnCancel);
    m_textLog = new QPlainTextEdit(session);
    m_textLog->setObjectName("textLog");
    m_textLog->setReadOnly(true);
    m_textLog->setPlaceholderText(env.tr("The network's answers appear here."));
    sessionLayout->addLayout(commandRow);
    sessionLayout->addWidget(m_textLog, 1);

    splitter->addWidget(saved);
    splitter->addWidget(session);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    // The view is the context object of these connections, so they end when it is deleted.
    QObject::connect(m_textCommand, &QLineEdit::textChanged, m_view, [this] { textDidChange(); });
    QObject::connect(m_textCommand, &QLineEdit::returnPressed, m_view, [this] {
        // Enter does not pass through the button, so its state is checked here; a blank field
        // sends nothing.
        if (m_btnSend->isEnabled()) actionSend();
    });
    QObject::connect(m_btnSend, &QPushButton::clicked, m_view, [this] { actionSend(); });
    QObject::connect(m_btnCancel, &QPushButton::clicked, m_view, [this] { actionCancel(); });
    QObject::connect(m_btnAdd, &QPushButton::clicked, m_view, [this] { actionAdd(); });
    QObject::connect(m_btnEdit, &QPushButton::clicked, m_view, [this] { actionEdit(); });
    QObject::connect(m_btnDelete, &QPushButton::clicked, m_view, [this] { actionDelete(); });
    // Choosing a saved code puts it into the command field.
    QObject::connect(m_list, &QTableWidget::itemSelectionChanged, m_view, [this] {
        const int row = selectedRow();
        // m_filling is set while reloadList rebuilds the table; without the check, a selection
        // change during the rebuild could overwrite the command field. Losing the selection leaves
        // the field's text alone too.
        if (m_filling || row < 0) return;
        m_textCommand->setText(m_codes.Code(row));
    });
    QObject::connect(m_list, &QTableWidget::cellDoubleClicked, m_view, [this] { actionEdit(); });
    auto* remove = new QAction(m_list);
    remove->setShortcut(QKeySequence::Delete);
    // The Delete key removes a code just while the table has the focus; in the command field it
    // goes on editing text.
    remove->setShortcutContext(Qt::WidgetShortcut);
    m_list->addAction(remove);
    QObject::connect(remove, &QAction::triggered, m_view, [this] {
        if (m_btnDelete->isEnabled()) actionDelete();
    });

    reloadList();
    textDidChange();
}

// A selected row yields two items, one per column, so the row of the first is enough; -1 means no
// selection.
int UssdViewController::selectedRow() const {
    const QList<QTableWidgetItem*> sel = m_list->selectedItems();
    return sel.isEmpty() ? -1 : sel.front()->row();
}

// Rebuilds the table from m_codes. The selection is lost, so callers must take selectedRow()
// beforehand. setItem deletes the item it replaces, so the old ones need no freeing here.
void UssdViewController::reloadList() {
    m_filling = true;
    m_list->clearSelection();
    m_list->setRowCount(m_codes.Count());
    for (int r = 0; r < m_codes.Count(); ++r) {
        m_list->setItem(r, 0, new QTableWidgetItem(m_codes.Name(r)));
        m_list->setItem(r, 1, new QTableWidgetItem(m_codes.Code(r)));
    }
    m_filling = false;
}

// Selecting a saved row fills the command field, which is how Edit and Delete become enabled; both
// check for a row themselves. End session follows the session instead, so this must also run after
// the session changes, not just after typing.
void UssdViewController::textDidChange() {
    const bool any = !m_textCommand->text().trimmed().isEmpty();
    m_btnSend->setEnabled(any);
    m_btnEdit->setEnabled(any);
    m_btnDelete->setEnabled(any);
    m_btnCancel->setEnabled(m_session->InSession());
}

void UssdViewController::appendLog(const QString& added) {
    // The raw text is kept even when the view is gone.
    m_log += added;
    if (!m_view) return;
    // Each addition is the command, CR LF and the answer: the command stands out above it.
    const int split = added.indexOf("\r\n");
    const QString command = split < 0 ? QString() : added.left(split);
    QString answer = ForDisplay(split < 0 ? added : added.mid(split + 2));
    if (answer.endsWith('\n')) answer.chop(1);
    m_textLog->appendHtml("<b>" + command.toHtmlEscaped() + "</b>");
    // Escaping must come before the line feeds become break tags, or the tags would be escaped
    // too. It keeps a less-than sign in the network's text from being read as markup.
    m_textLog->appendHtml("<span>" + answer.toHtmlEscaped().replace('\n', "<br>") + "</span>");
    m_textLog->verticalScrollBar()->setValue(m_textLog->verticalScrollBar()->maximum());
    // The session may have opened or closed with this answer, so End session is worked out again.
    textDidChange();
}

// Passes the field's text untrimmed. What the session logs arrives through appendLog, which brings
// the buttons up to date.
void UssdViewController::actionSend() {
    m_session->setCommandText(WCharToString::NSStringToCString(m_textCommand->text()));
    m_session->Send();
}

void UssdViewController::actionCancel() {
    m_session->Cancel();
    // Refreshed here so that End session follows the new state without waiting for log text.
    textDidChange();
}

// Runs the dialog with the given texts and returns true when it was saved. The dialog is hidden,
// not destroyed, so the caller can read both fields afterwards. Without a modal runner the result
// is false, as on Cancel.
bool UssdViewController::runCodeDialog(const QString& name, const QString& code) {
    UssdCodeDialog* dialog = m_ussdCodedialog;
    dialog->textUser()->setText(name);
    dialog->textCode()->setText(code);
    dialog->textUser()->setFocus();
    ModalRunner* modal = m_app.env().modal;
    const bool saved = modal && modal->runModalForWindow(dialog) == kModalStopped;
    dialog->hide();
    return saved;
}

// The error fills the placeholder of the localized text; without a strings table it is shown
// alone.
void UssdViewController::reportWrite(bool ok, const QString& error) {
    if (ok) return;
    MessageBoxes* boxes = m_app.env().messageBoxes;
    if (!boxes) return;
    const QString text = m_app.env().strings ? m_app.env().strings->localizedStringWithFormat(
                                                   kUssdSaveFailed, {error})
                                             : error;
    boxes->run(kMsgBoxCaption, text, MB_TYPE_OK);
}

// With "*100#" in the command field the dialog opens with that code and an empty name, so Save
// stays off until a name is typed. After saving, the field takes the dialog's code; on Cancel it
// is cleared, unlike in actionEdit.
void UssdViewController::actionAdd() {
    const QString command = m_textCommand->text();
    if (runCodeDialog(QString(), command.trimmed().isEmpty() ? QString() : command)) {
        const QString name = m_ussdCodedialog->textUser()->text();
        const QString code = m_ussdCodedialog->textCode()->text();
        QString error;
        const bool ok = m_codes.Add(name, code, &error);
        // The table is rebuilt whether or not the write succeeded, and before the box, so it
        // already shows what m_codes holds while the error is on screen.
        reloadList();
        reportWrite(ok, error);
        m_textCommand->setText(code);
    } else {
        m_textCommand->clear();
    }
    textDidChange();
}

void UssdViewController::actionEdit() {
    const int row = selectedRow();
    // Text typed into the command field enables Edit as well, and a double click calls this
    // directly, so the row is checked here.
    if (row < 0) return;
    if (runCodeDialog(m_codes.Name(row), m_codes.Code(row))) {
        const QString code = m_ussdCodedialog->textCode()->text();
        QString error;
        const bool ok = m_codes.Edit(row, m_ussdCodedialog->textUser()->text(), code, &error);
        reloadList();
        reportWrite(ok, error);
        // The reload dropped the selection, so the edited code is put into the field here.
        m_textCommand->setText(code);
    }
    textDidChange();
}

void UssdViewController::actionDelete() {
    MessageBoxes* boxes = m_app.env().messageBoxes;
    // Without message boxes nobody can confirm, so nothing is deleted.
    if (!boxes || boxes->run(kMsgBoxCaption, kUssdTrashDelete, MB_TYPE_OKCANCEL) != 1) return;
    // Read after the question, so it is the row selected when the box closes; with none, the call
    // ends without a message.
    const int row = selectedRow();
    if (row < 0) return;
    QString error;
    const bool ok = m_codes.Delete(row, &error);
    reloadList();
    // An empty field also turns Edit and Delete off until a row is chosen or text is typed.
    m_textCommand->clear();
    textDidChange();
    if (ok)
        boxes->run(kMsgBoxCaption, kSmsDelSuccess, MB_TYPE_OK);
    else
        reportWrite(ok, error);
}
