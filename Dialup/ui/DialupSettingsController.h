// The dial-up page of the settings window: the profiles with New, Edit, Delete, Save and
// Cancel. Edits go to the manager, which keeps the default and current profile by name and the
// password only in the credential store; the page never shows a stored password, and an empty
// password field while editing keeps the one stored.
//
// Every field is checked before a profile is saved, so nothing the manager cannot hand to pppd
// is kept.
#pragma once

#include <QString>
#include <QWidget>

#include "DialupDefs.h"

class AppDelegateAccess;
class DialupMgr;
class QComboBox;
class QLineEdit;
class QPushButton;

class DialupSettingsController : public QWidget {
    Q_OBJECT
public:
    // Page states: what is shown and what may be pressed.
    enum State { kNoProfile = 0, kShowing = 1, kCreating = 2, kEditing = 3 };

    explicit DialupSettingsController(AppDelegateAccess& app, QWidget* parent = nullptr);

    // The page's five fields into the profile; an empty password field leaves its password.
    void FillEntryParam(ENTRYINFO* entry) const;
    // Refills the box from the manager; the index of the first profile of that name, -1 when
    // none.
    int UpdateServList(const QString& name);
    // Leaving the page (or OK) while a profile is being made or edited: asks whether to keep it.
    void SaveChanges();

    void OnSelServChange();
    void OnBtnNewClick();
    void OnBtnEditClick();
    void OnBtnSaveClick();
    void OnBtnCancelClick();
    void OnBtnDeleteClick();

    int state() const { return m_iStat; }
    QComboBox* servicesBox() const { return m_servicesBox; }
    QLineEdit* serviceName() const { return m_serviceName; }
    QLineEdit* telNumber() const { return m_telNumber; }
    QLineEdit* accountName() const { return m_accountName; }
    QLineEdit* passWord() const { return m_passWord; }
    QLineEdit* apn() const { return m_apn; }
    QPushButton* btnNew() const { return m_btnNew; }
    QPushButton* btnEdit() const { return m_btnEdit; }
    QPushButton* btnDelete() const { return m_btnDelete; }
    QPushButton* btnSave() const { return m_btnSave; }
    QPushButton* btnCancel() const { return m_btnCancel; }

signals:
    // A profile was saved or deleted: the dial-up view refills its box (UpdateServiceBox).
    void profilesChanged();

private:
    void BuildPage();
    void FillCtrls(const ENTRYINFO* entry);
    void SetCtrlStat();
    int Box(const char* key, int type);
    DialupMgr* Mgr() const;

    AppDelegateAccess& m_app;
    QComboBox* m_servicesBox = nullptr;
    QLineEdit* m_serviceName = nullptr;
    QLineEdit* m_telNumber = nullptr;
    QLineEdit* m_accountName = nullptr;
    QLineEdit* m_passWord = nullptr;
    QLineEdit* m_apn = nullptr;
    QPushButton* m_btnNew = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnCancel = nullptr;

    int m_iLastSel = -1;
    int m_iStat = kNoProfile;
};
