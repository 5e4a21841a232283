// The pages of the settings window: General (SIM lock, PIN and PIN2 change, the start and quit
// options of AutoDial.plist), Network (network type, automatic or manual operator selection)
// and SMS (the three new-message defaults). Each shows the controller's fields and forwards its
// buttons; the rules live in SettingsLogic and PwdDialogLogic.
#pragma once

#include <QWidget>
#include <vector>

#include "SettingsLogic.h"
#include "Wnd.h"

class AppDelegateAccess;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class settingsController;

class GeneralSettingsController : public QWidget {
public:
    GeneralSettingsController(settingsController& owner, QWidget* parent = nullptr);

    void SetCtrlWithURC();
    void EnableCtrl(bool on);
    // The check boxes from AutoDial.plist (they keep their state when there is none).
    void loadOptions();
    // Writes the check boxes to AutoDial.plist, unless there was none to read them from.
    void quit();

    QLabel* simlockLabel;
    QPushButton* simlockBtn;
    QLabel* changepinLabel;
    QPushButton* changepinBtn;
    QLabel* changepin2Label;
    QPushButton* changepin2Btn;
    QCheckBox* m_bDisconnectWhenExit;
    QCheckBox* m_bMinimizeToDock;
    QCheckBox* m_bAutoDialup;

private:
    void runDialog(int job);

    settingsController& m_owner;
    bool m_bLoaded = false;  // the boxes hold the file's values
};

class NetworkSettingsController : public QWidget, public CMsgTarget {
public:
    NetworkSettingsController(settingsController& owner, QWidget* parent = nullptr);
    ~NetworkSettingsController() override;

    void SetCtrlWithURC();
    void EnableCtrl(bool on);
    // The list from the dial-up manager's operator profiles (the page is shown).
    void ReadSource();
    void clearSource();

    void OnNetworkTypeSelChange(int type);
    void OnSelectionMode(int tag);  // 1 automatic, 2 manual
    void OnBtnRefreshClick();
    void OnBtnRegisterClick();
    // The waiting panel's Cancel: the answer still on its way changes nothing.
    void CancelRefresh();
    bool prompting() const { return m_bPrompting; }
    bool promptShown() const;

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    QLabel* networkTypeLabel;
    QComboBox* networkTypeBox;
    QLabel* curOperLabel;
    QLabel* curOperator;
    QLabel* curCellIDLabel;
    QLabel* curCellID;
    QRadioButton* autoSelect;
    QRadioButton* manualSelect;
    QTreeWidget* plmnList;
    QPushButton* refreshBtn;
    QPushButton* registerBtn;
    std::vector<OperatorRow> plmnSource;
    int m_nOldType = 1;
    bool m_bChangeType = false;

    // The waiting panel: a busy bar, its text and Cancel.
    QWidget* refreshDlg;
    QLabel* promptText;
    QProgressBar* promptBusy;
    QPushButton* promptCancel;

private:
    void showPrompt(const char* textKey);
    void closePrompt();
    void reloadList();
    void OnListAnswer(bool ok, LPARAM lParam);
    int selectedRow() const;

    settingsController& m_owner;
    QButtonGroup* m_srchregMatrix;
    bool m_bPrompting = false;
    bool m_bOn = true;
};

class smsSettingControl : public QWidget {
public:
    smsSettingControl(AppDelegateAccess& app, QWidget* parent = nullptr);

    // The boxes from the user defaults; a missing key shows checked.
    void load();
    void saveState();

    QCheckBox* m_NotifiBtn;
    QCheckBox* m_PlaySoundBtn;
    QCheckBox* m_SaveMode;

private:
    AppDelegateAccess& m_app;
};
