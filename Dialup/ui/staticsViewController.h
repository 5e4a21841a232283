// The statistics view: the current link's data, speeds and duration, the day, week and year
// totals and the last finished link, beside the speed diagram. Both follow the manager's
// counters once a second while the view is shown, when its WM_DIALUP_STATISTIC arrives.
#pragma once

#include <QPointer>
#include <QString>

#include "ViewController.h"
#include "Wnd.h"

class AppDelegateAccess;
class DialupMgr;
class QStandardItemModel;
class QTableView;
class QWidget;
class statisticDiagramView;

class staticsViewController : public QLXViewController, public CMsgTarget {
public:
    // Rows of the table.
    enum Row {
        kRowDownloaded = 0,
        kRowRx = 1,
        kRowSpdRx = 2,
        kRowUploaded = 3,
        kRowTx = 4,
        kRowSpdTx = 5,
        kRowDuration = 7,
        kRowDaily = 9,
        kRowDayRx = 10,
        kRowDayTx = 11,
        kRowWeekly = 12,
        kRowWeekRx = 13,
        kRowWeekTx = 14,
        kRowYearly = 15,
        kRowYearRx = 16,
        kRowYearTx = 17,
        kRowLastLink = 19,
        kRowCount = 20,
    };

    explicit staticsViewController(AppDelegateAccess& app);
    ~staticsViewController() override;

    QWidget* view() override;
    QString title() const override;
    void viewWillAppear() override;
    void viewDidHide() override;

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Reads the counters into the table and the diagram.
    void Refresh();

    QStandardItemModel* model() const { return m_model; }
    QTableView* recordDataView() const { return m_table; }
    statisticDiagramView* diagramView() const { return m_diagram; }
    QString value(int row) const;

private:
    void BuildView();
    void SetValue(int row, const QString& text);

    AppDelegateAccess& m_app;
    QPointer<QWidget> m_view;
    QStandardItemModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    statisticDiagramView* m_diagram = nullptr;
};
