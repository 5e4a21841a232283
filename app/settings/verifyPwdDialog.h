// The PIN, PUK and SIM-lock dialog: the window of PwdDialogLogic. It shows the fields of the job
// with password echo, the tries left and the dialog's messages, and forwards OK and Cancel. The
// one-second pauses run on the clock while the controls are disabled, so the message is painted
// and the window keeps repainting during them.
//
//   verifyPwdDialog dlg(app, parent);
//   dlg.setJob(PWD_PIN);
//   dlg.showJobCtrls();                       // posts the tries query
//   app.env().modal->runModalForWindow(&dlg);
#pragma once

#include <QDialog>

#include "PwdDialogLogic.h"

class AppDelegateAccess;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

class verifyPwdDialog : public QDialog, private PwdDialogView {
    Q_OBJECT
public:
    explicit verifyPwdDialog(AppDelegateAccess& app, QWidget* parent = nullptr);
    ~verifyPwdDialog() override;

    void setJob(int job) { m_logic.setJob(job); }
    int job() const { return m_logic.job(); }
    void showJobCtrls() { m_logic.showJobCtrls(); }
    // Told after a successful lock change.
    void setOnSimLockChanged(std::function<void()> f) { m_logic.onSimLockChanged = std::move(f); }
    // Where the dialog's requests are answered.
    HWND target() const { return m_logic.GetTargetHandle(); }
    // A pause of the dialog is running.
    bool pausing() const { return m_pauseId != 0; }

    // For tests and screenshots: the controls as a person sees them.
    QLineEdit* field(int i) const { return m_pwd[i]; }
    QLabel* title(int i) const { return m_title[i]; }
    QLabel* message() const { return m_retryTimes; }
    QLabel* heading() const { return m_heading; }
    QPushButton* okButton() const { return m_btnOK; }
    QPushButton* cancelButton() const { return m_btnCancel; }

    // Escape and the close button cancel as the Cancel button does.
    void reject() override;

private:
    // PwdDialogView
    void showField(int field, const char* titleKey) override;
    CString fieldText(int field) const override;
    void clearField(int field) override;
    void focusField(int field) override;
    void setMessage(const char* key, int tries) override;
    void enableOK(bool on) override;
    void enableCancel(bool on) override;
    void pauseThen(unsigned ms, std::function<void()> then) override;
    void endModal(int code) override;
    void applyEnabled();

    AppDelegateAccess& m_app;
    PwdDialogLogic m_logic;
    QLabel* m_heading;
    QLabel* m_title[3];
    QLineEdit* m_pwd[3];
    QLabel* m_retryTimes;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;
    bool m_wantOK = false;
    bool m_wantCancel = true;
    int m_pauseId = 0;
    bool m_ending = false;
};
