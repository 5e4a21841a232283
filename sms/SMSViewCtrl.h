// The controller of the SMS view: it follows the modem (system state, SMS storage ready, the
// message-memory indicator), configures SMS when the storage is ready, checks the SIM against
// the read marks, counts the SIM and device storages, starts the download of the handset
// messages, shows the selected folder's messages with a preview, and keeps the view in dialog
// mode while a child window or job is open.
//
// The controller holds the state; SMSView (the widget) shows it and forwards what the user does.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "AgentDefs.h"
#include "MFolder.h"
#include "SMSMessage.h"
#include "SMSView.h"
#include "SmsDialogMode.h"
#include "SmsDownload.h"
#include "SmsJobContext.h"
#include "SmsRules.h"
#include "SmsStorageJob.h"
#include "ViewController.h"
#include "Wnd.h"
#include "smsListCtrl.h"
#include "smsTreeCtrl.h"

class AppDelegateAccess;
class CComAgent;
class CResponse;
class CUrcValue;
struct Notification;

// Sent to the call-history view when the SMS view enters (lParam 0) or leaves (1) dialog mode;
// wParam 0 names the SMS view.
constexpr UINT WM_CH_ENABLE_OPERATION = 1168;

// Steps of the view's own requests (WM_RSP_CALLBACK).
enum SmsViewStep : WORD {
    kStepReadSms = 10,
    kStepCountSms = 17,
    kStepConfigSms = 20,
    kStepImsi = 39,
};

class SMSViewCtrl : public CMsgTarget, public QLXViewController, public SmsListOwner {
public:
    using Folder = MFolder<SMSMessage>;

    // Which of the view's commands can be used now.
    struct CommandState {
        bool newMsg = false, reply = false, forward = false;  // the editor is not built yet
        bool cut = false, copy = false, paste = false, remove = false;
        bool download = false;
        bool enabled = true;  // tree, list and search (off in dialog mode)
    };
    struct Preview {
        QString number, time, content;
    };

    explicit SMSViewCtrl(AppDelegateAccess& app);
    ~SMSViewCtrl() override;
    SMSViewCtrl(const SMSViewCtrl&) = delete;
    SMSViewCtrl& operator=(const SMSViewCtrl&) = delete;

    // --- The feature view ---
    QWidget* view() override;
    QString title() const override;
    // Reselects the folder shown last and refreshes the status bar.
    void viewWillAppear() override;

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // --- What other parts ask ---
    CComAgent* getComAgentObj() const;
    int getSysState() const;
    bool getSimStatus() const override { return m_smsEnable; }
    bool getConnStatus() const override { return m_bConn; }
    bool getConnected() const;
    int getLastSelectItem() const { return m_lastSelectItem; }
    int getSelectIndex() const override { return m_nIndex; }
    std::vector<SMSMessage*> getMsgVector() const override { return m_vMsg; }
    int simCount() const override { return m_numSIM; }
    int meCount() const override { return m_numME; }
    void resetEditCtrl() override;
    bool checkSupportSMStoInbox() const { return true; }

    // Child windows: each enters once when it opens and leaves once when it goes.
    void enterDlg() { m_dialogMode.enterDlg(); }
    void leaveDlg() { m_dialogMode.leaveDlg(); }
    int m_nEnterDlg() const { return m_dialogMode.count(); }
    SmsDialogMode& dialogMode() { return m_dialogMode; }

    smsTreeCtrl& smsTree() { return *m_tree; }
    smsListCtrl& smsList() { return *m_list; }
    smsReadDlg* smsReadController() const { return m_smsReadController.data(); }
    // The window of the open child window (the download's), or null.
    QWidget* getWindow() const;
    void closeWindow();

    // What the storage jobs and the download work with.
    SmsJobContext jobContext();
    // The last count answers {first index, last index, used count}; empty before any.
    const std::vector<int>& simCountVector() const { return m_countSim; }
    const std::vector<int>& meCountVector() const { return m_countMe; }

    // --- Clipboard and deleting: the strip's cut, copy, paste and delete ---
    // Copy and cut take the selected rows (or the row a context menu was opened on).
    void smsCopy();
    void smsCut();
    // Copies or moves the clipboard into the selected folder: at once between computer
    // folders, by a storage job into or out of the SIM and the device.
    void smsPaste();
    // Into the trash (asking first), or out of the trash for good.
    void smsDelete();
    // The storage job window in progress, null when none.
    smsJobThreadDlg* jobWindow() const { return m_jobDlg.data(); }
    // The counts the rules choose the storage and judge "full" by.
    SmsHandsetCounts handsetCounts() const;

    // --- Downloads ---
    // The automatic download after the SIM check.
    void showReadDlg();
    // The download command.
    void smsDownload();
    // The download after the memory-full notice.
    void updateFullSms();

    // --- Showing ---
    void display(Folder* folder);
    // The preview follows the list's selection.
    void update();
    void onTBButtonEnabled();
    void enableAllCtrl(bool enable);
    const CommandState& commandState() const { return m_commands; }
    const Preview& preview() const { return m_preview; }
    // Builds or refreshes the folder tree's names and states.
    void initFolder();
    void reInitFolder();
    // Empties the clipboard.
    void clearClipboard();

    // State, read by the widget and by tests.
    bool m_smsEnable = false;
    bool m_bConn = false;
    bool m_bSelFolder = false;
    bool m_MsgFull = true;
    int m_nNewMsg = 0;
    int m_numSIM = 0;
    int m_numME = 0;
    int m_nIndex = -1;
    int m_lastSelectItem = -1;
    bool m_bCopy = false;

private:
    void onURCCallBack(WPARAM unit, LPARAM value);
    void onRspCallBack(WPARAM wParam, LPARAM lParam);
    void parseSystemStatus(int state);
    void onImsi(bool ok, const CString& imsi);
    void onCount(bool ok, long userValue, const std::vector<int>& vector);
    void onInitResult(int number);
    void onDestroyDialog(const Notification& note);
    void closeSmsReadDlg();
    void onItemchangeListSms(const Notification& note);
    void onSelChangedTreeSms();
    void startDownload(bool automatic);
    void dialogModeChanged(bool busy);
    void refreshView();
    void runRule(const SmsRuleResult& result);
    void onJobEnded();
    void recount();

    AppDelegateAccess& m_app;
    CComAgent* pComAgent;
    SmsDialogMode m_dialogMode;
    std::unique_ptr<smsTreeCtrl> m_tree;
    std::unique_ptr<smsListCtrl> m_list;
    // The download releases itself once closed; the pointer clears when it goes.
    QPointer<smsReadDlg> m_smsReadController;
    QPointer<SMSView> m_view;
    QPointer<smsJobThreadDlg> m_jobDlg;  // releases itself when its job ends
    treeNode* m_hItem = nullptr;  // the folder node the clipboard was taken from  // owned by the
                                  // window's stack once shown, else by this
    std::vector<SMSMessage*> m_vMsg;
    Folder* m_pFolder = nullptr;
    Folder* m_pFolderInbox = nullptr;
    Folder* m_pFolderOutbox = nullptr;
    std::vector<int> m_countSim, m_countMe;
    CommandState m_commands;
    Preview m_preview;
    bool m_viewEnabled = true;
};
