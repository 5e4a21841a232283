// The USSD view: the code to send, the network's answers as a log, the end of a session, and
// the saved codes (a name and a code each) kept in ussdData.plist in the profile folder.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

#include "UssdSession.h"
#include "ViewController.h"

class AppDelegateAccess;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QWidget;

// Adding or editing a saved code: Save only with a name and a code.
class UssdCodeDialog : public QDialog {
public:
    explicit UssdCodeDialog(QWidget* parent = nullptr);

    QLineEdit* textUser() const { return m_textUser; }
    QLineEdit* textCode() const { return m_textCode; }
    QPushButton* btnSave() const { return m_btnSave; }
    QPushButton* btnCancel() const { return m_btnCancel; }

private:
    void textDidChange();

    QLineEdit* m_textUser;
    QLineEdit* m_textCode;
    QPushButton* m_btnSave;
    QPushButton* m_btnCancel;
};

class UssdViewController : public QLXViewController {
public:
    // savePath: the saved codes file (tests hand their own).
    explicit UssdViewController(AppDelegateAccess& app,
                                const QString& savePath = UssdCodes::SavePath());
    ~UssdViewController() override;

    QWidget* view() override;
    QString title() const override;
    // A saved codes file that could not be read is told once, when the view is first shown.
    void viewWillAppear() override;

    void actionSend();
    // Ends the session the network holds open.
    void actionCancel();
    void actionAdd();
    void actionEdit();
    void actionDelete();

    // The log as received, line ends included.
    const QString& log() const { return m_log; }
    const UssdCodes& codes() const { return m_codes; }
    UssdCodeDialog* codeDialog() { return m_ussdCodedialog; }

    QLineEdit* textCommand() const { return m_textCommand; }
    QPlainTextEdit* textLog() const { return m_textLog; }
    QTableWidget* tableViewList() const { return m_list; }
    QPushButton* btnAdd() const { return m_btnAdd; }
    QPushButton* btnSend() const { return m_btnSend; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QPushButton* btnEdit() const { return m_btnEdit; }
    QPushButton* btnDelete() const { return m_btnDelete; }

private:
    void build();
    void reloadList();
    void textDidChange();
    void appendLog(const QString& added);
    // Runs the code dialog; true when saved.
    bool runCodeDialog(const QString& name, const QString& code);
    void reportWrite(bool ok, const QString& error);
    int selectedRow() const;

    AppDelegateAccess& m_app;
    UssdCodes m_codes;
    QString m_loadError;
    QPointer<UssdCodeDialog> m_ussdCodedialog;  // a child of the view
    QString m_log;
    std::unique_ptr<UssdSession> m_session;
    QPointer<QWidget> m_view;  // the window's stack may delete it first
    QLineEdit* m_textCommand = nullptr;
    QPlainTextEdit* m_textLog = nullptr;
    QTableWidget* m_list = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnSend = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnDelete = nullptr;
    bool m_filling = false;  // the list is being rebuilt: its selection says nothing
};
