// The SIM Toolkit view: the card's menu and selection lists, its texts and the input dialog,
// with Select and Back. What each proactive command does is StkViewLogic's; this class shows
// its state and turns the user's actions into its calls.
//
// Proactive commands reach it through stkSetupMenu, one call per +STKPCI report on the main
// thread: the controller registers it as the delegate's receiver of proactive commands while it
// lives. When the modem goes, the view empties.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

#include "CString.h"
#include "StkViewLogic.h"
#include "ViewController.h"

class AppDelegateAccess;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

// The GET INPUT dialog: the card's prompt and one text field; OK only with a text.
class StkInputDialogWindowController : public QDialog {
public:
    explicit StkInputDialogWindowController(QWidget* parent = nullptr);

    // Limits of the card's request: at most maxLength characters (0: none), digits only,
    // hidden while typed.
    void prepare(const QString& prompt, int maxLength, bool digitsOnly, bool hidden);

    QLineEdit* textInput() const { return m_textInput; }
    QLabel* textLabel() const { return m_textLabel; }
    QPushButton* btnOk() const { return m_btnOk; }
    QPushButton* btnCancel() const { return m_btnCancel; }

private:
    void textDidChange();

    QLabel* m_textLabel;
    QLineEdit* m_textInput;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};

class StkViewController : public QLXViewController, private StkViewHost {
public:
    explicit StkViewController(AppDelegateAccess& app);
    ~StkViewController() override;

    QWidget* view() override;
    QString title() const override;

    // One proactive command as the modem's hexadecimal text.
    void stkSetupMenu(const CString& hex) { m_logic.stkSetupMenu(hex); }

    void actionSelect();
    void actionBack();

    StkViewLogic& logic() { return m_logic; }
    StkInputDialogWindowController* inputDialog();

    // The widgets, for tests.
    QLabel* lableTitle() const { return m_lableTitle; }
    QLabel* lableView() const { return m_lableView; }
    QLabel* lableInput() const { return m_lableInput; }
    QListWidget* tableViewList() const { return m_list; }
    QPushButton* btnSelect() const { return m_btnSelect; }
    QPushButton* btnBack() const { return m_btnBack; }

private:
    void SetTitle(const CString& text) override;
    void SetRows(const std::vector<Row>& rows) override;
    void SetDisplay(const CString& text) override;
    void SetInputLabel(const CString& text) override;
    void EnableSelect(bool on) override;
    void EnableBack(bool on) override;
    void EnableList(bool on) override;
    bool Confirm(const CString& text) override;
    void Inform(const char* key) override;
    int RunInput(const CString& prompt, CString* text) override;
    void StartPause(int ms) override;

    void build();
    void tableViewSelectionDidChange();

    AppDelegateAccess& m_app;
    StkViewLogic m_logic;
    QPointer<QWidget> m_view;  // the window's stack may delete it first
    QLabel* m_lableTitle = nullptr;
    QLabel* m_lableView = nullptr;
    QLabel* m_lableInput = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_btnSelect = nullptr;
    QPushButton* m_btnBack = nullptr;
    QPointer<StkInputDialogWindowController> m_stkInputDialog;  // a child of the view
    int m_pauseTimer = 0;
};
