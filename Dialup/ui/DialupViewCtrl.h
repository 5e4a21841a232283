// The dial-up view of the main window: the profile to connect, Connect and Disconnect, the
// state of the link with the reason its last end had, and the current link's counters.
//
// The connection's state comes from the manager alone. The modem's registration only decides
// whether a new link may be started: losing the network never disables Disconnect while a link
// is up, nor makes the view forget that one is.
#pragma once

#include <QPointer>
#include <QString>

#include "ViewController.h"
#include "Wnd.h"

class AppDelegateAccess;
class DialupMgr;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

class DialupViewCtrl : public QLXViewController, public CMsgTarget {
public:
    explicit DialupViewCtrl(AppDelegateAccess& app);
    ~DialupViewCtrl() override;

    QWidget* view() override;
    QString title() const override;
    void viewWillAppear() override;
    void viewDidHide() override;

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The buttons: separate operations, so a late click never turns into the opposite one.
    void OnConnectClick();
    void OnDisconnectClick();
    void OnSelServChange();
    // Refills the profile box from the manager, keeping the chosen profile when it is still
    // there; the settings page calls it after a save or a delete.
    void UpdateServiceBox();
    // Refills the box when the manager's profiles differ from it; run every second while shown.
    void SyncServiceBox();
    // Reads the current link's duration and byte counts.
    void RefreshCounters();

    // For tests and the status bar.
    int dialupStatus() const { return m_dialupBtnStat; }
    bool isDialupAvailable() const { return m_isDialupAvailable; }
    QComboBox* servicesBox() const { return m_servicesBox; }
    QPushButton* connectButton() const { return m_connectBtn; }
    QPushButton* disconnectButton() const { return m_disconnectBtn; }
    QLabel* curConnText() const { return m_curConnText; }
    QLabel* stateText() const { return m_stateText; }
    QLabel* reasonText() const { return m_reasonText; }
    QLabel* countersText() const { return m_countersText; }

private:
    void BuildView();
    void OnUrc(WPARAM unit, LPARAM lParam);
    void OnStatus(int status, int index);
    void setDialupStat();
    void StopCounters();
    DialupMgr* Mgr() const;

    AppDelegateAccess& m_app;
    QPointer<QWidget> m_view;
    QComboBox* m_servicesBox = nullptr;
    QLabel* m_curConnText = nullptr;
    QLabel* m_stateText = nullptr;
    QLabel* m_reasonText = nullptr;
    QLabel* m_countersText = nullptr;
    QLabel* m_hintText = nullptr;
    QPushButton* m_connectBtn = nullptr;
    QPushButton* m_disconnectBtn = nullptr;

    QString m_curOperName;  // the profile of the link followed
    int m_dialupBtnStat = -1;
    bool m_isDialupAvailable = false;
    bool m_isGetSoftwareVersion = false;
    int m_countersTimer = 0;
};
