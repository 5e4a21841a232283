/*
 * Shows the manager's counters as text in a two-column table and passes the same refresh on to the
 * speed diagram. BuildView creates the widgets and an item for every cell, after which only the
 * value column is rewritten, through SetValue. viewWillAppear registers this object's handle as
 * the manager's statistic receiver, a WM_DIALUP_STATISTIC then leads OnMessage to Refresh, and
 * viewDidHide withdraws the handle. Without a manager Refresh does nothing and the table keeps its
 * initial texts.
 */
#include "staticsViewController.h"

#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "DialupMgr.h"
#include "DialupText.h"
#include "statisticDiagramView.h"

namespace {

// One table row as first drawn: label is a key translated through env.tr, initial goes into the
// value column as it stands, and heading picks bold text instead of an indented label.
struct RowText {
    int row;
    const char* label;
    const char* initial;
    bool heading;
};

// Rows 6, 8 and 18 have no entry and stay blank, which sets the duration and the last link apart
// from the groups around them.
constexpr RowText kRows[] = {
    {staticsViewController::kRowDownloaded, "IDS_TABLETITLE_DOWNLOADED", "", true},
    {staticsViewController::kRowRx, "IDS_TABLETITLE_DATA", "0B", false},
    {staticsViewController::kRowSpdRx, "IDS_TABLETITLE_SPEED", "0B/s", false},
    {staticsViewController::kRowUploaded, "IDS_TABLETITLE_UPLOADED", "", true},
    {staticsViewController::kRowTx, "IDS_TABLETITLE_DATA", "0B", false},
    {staticsViewController::kRowSpdTx, "IDS_TABLETITLE_SPEED", "0B/s", false},
    {staticsViewController::kRowDuration, "IDS_TABLETITLE_DURATION", "0:00:00", true},
    {staticsViewController::kRowDaily, "IDS_TABLETITLE_DAILY", "", true},
    {staticsViewController::kRowDayRx, "IDS_CONTEXT_DOWNLOAD", "0B", false},
    {staticsViewController::kRowDayTx, "IDS_CONTEXT_UPLOAD", "0B", false},
    {staticsViewController::kRowWeekly, "IDS_TABLETITLE_WEEKLY", "", true},
    {staticsViewController::kRowWeekRx, "IDS_CONTEXT_DOWNLOAD", "0B", false},
    {staticsViewController::kRowWeekTx, "IDS_CONTEXT_UPLOAD", "0B", false},
    {staticsViewController::kRowYearly, "IDS_TABLETITLE_YEARLY", "", true},
    {staticsViewController::kRowYearRx, "IDS_CONTEXT_DOWNLOAD", "0B", false},
    {staticsViewController::kRowYearTx, "IDS_CONTEXT_UPLOAD", "0B", false},
    {staticsViewController::kRowLastLink, "IDS_TABLETITLE_LASTLINK", "", true},
};

QString Data(uint64_t n) {
    return QString::fromStdString(FormatData(n, false));
}
// A negative speed is shown as zero; cast straight to uint64_t, -1 would become
// 18446744073709551615.
QString Speed(int64_t n) {
    return QString::fromStdString(FormatData(n > 0 ? static_cast<uint64_t>(n) : 0, true));
}

}  // namespace

// BuildView comes first because it creates the diagram and the model that the next two calls use.
staticsViewController::staticsViewController(AppDelegateAccess& app) : m_app(app) {
    BuildView();
    m_diagram->setManager(m_app.dialupMgr());
    Refresh();
}

staticsViewController::~staticsViewController() {
    DetachTarget();
    viewDidHide();
    // m_view is a QPointer, so it is null here if a parent already deleted the widget, and
    // deleting null does nothing. The model, table and diagram are descendants of the view and go
    // with it.
    delete m_view.data();
}

QWidget* staticsViewController::view() {
    return m_view;
}

QString staticsViewController::title() const {
    return m_app.env().tr("Statistics");
}

void staticsViewController::viewWillAppear() {
    // The manager's second ticks come only while the view is shown: hidden, the application
    // is not woken every second for a page nobody sees, and showing it refreshes it at once.
    if (DialupMgr* mgr = m_app.dialupMgr()) mgr->statisticReceiver = GetTargetHandle();
    Refresh();
}

// Clears the receiver only while it still holds this view's handle, so one registered by another
// view since then stays. The handle is held in a local because compare_exchange_strong overwrites
// its first argument on a mismatch.
void staticsViewController::viewDidHide() {
    if (DialupMgr* mgr = m_app.dialupMgr()) {
        HWND self = GetTargetHandle();
        mgr->statisticReceiver.compare_exchange_strong(self, nullptr);
    }
}

void staticsViewController::BuildView() {
    AppEnvironment& env = m_app.env();
    m_view = new QWidget;
    m_view->setObjectName("statisticsView");
    auto* outer = new QHBoxLayout(m_view);
    auto* split = new QSplitter(Qt::Horizontal, m_view);
    outer->addWidget(split);

    m_model = new QStandardItemModel(kRowCount, 2, m_view);
    m_model->setHorizontalHeaderLabels({QString(), QString()});
    // Every cell gets an item, the blank rows too, so the loops below can use item() without a
    // null check.
    for (int r = 0; r < kRowCount; ++r) {
        m_model->setItem(r, 0, new QStandardItem);
        auto* value = new QStandardItem;
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_model->setItem(r, 1, value);
    }
    for (const RowText& row : kRows) {
        QStandardItem* label = m_model->item(row.row, 0);
        label->setText(env.tr(row.label));
        if (row.heading) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        } else {
            label->setText("    " + label->text());
        }
        m_model->item(row.row, 1)->setText(row.initial);
    }
    for (int r = 0; r < kRowCount; ++r) {
        for (int c = 0; c < 2; ++c) m_model->item(r, c)->setEditable(false);
    }

    m_table = new QTableView(split);
    m_table->setObjectName("recordDataView");
    m_table->setModel(m_model);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setMinimumWidth(260);

    m_diagram = new statisticDiagramView(split);
    split->addWidget(m_table);
    split->addWidget(m_diagram);
    // Index 0 is the table and 1 the diagram: with these factors extra width goes to the diagram.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
}

void staticsViewController::OnMessage(UINT message, WPARAM, LPARAM) {
    if (message != WM_DIALUP_STATISTIC) return;
    // A page of the shown window that is not the current one draws nothing: the manager keeps
    // the samples, and showing the page refreshes it.
    if (m_view && m_view->window()->isVisible() && !m_view->isVisible()) return;
    Refresh();
}

// Leaves the item alone when its text is already the same, and ignores a row that has no item.
void staticsViewController::SetValue(int row, const QString& text) {
    if (QStandardItem* item = m_model->item(row, 1); item && item->text() != text) {
        item->setText(text);
    }
}

QString staticsViewController::value(int row) const {
    QStandardItem* item = m_model->item(row, 1);
    return item ? item->text() : QString();
}

void staticsViewController::Refresh() {
    DialupMgr* mgr = m_app.dialupMgr();
    if (!mgr) return;
    // One copy serves all the counter cells, so they show the same reading.
    const DialupStatistics s = mgr->GetStatistics();
    SetValue(kRowRx, Data(s.m_Rx));
    SetValue(kRowSpdRx, Speed(s.m_spdRx));
    SetValue(kRowTx, Data(s.m_Tx));
    SetValue(kRowSpdTx, Speed(s.m_spdTx));
    SetValue(kRowDuration, QString::fromStdString(FormatDuration(s.m_connDur)));
    SetValue(kRowDayRx, Data(s.m_DayRx));
    SetValue(kRowDayTx, Data(s.m_DayTx));
    SetValue(kRowWeekRx, Data(s.m_WeekRx));
    SetValue(kRowWeekTx, Data(s.m_WeekTx));
    SetValue(kRowYearRx, Data(s.m_YearRx));
    SetValue(kRowYearTx, Data(s.m_YearTx));
    const std::vector<SESSIONRECORD> records = mgr->GetSessionRecords();
    QString last;
    // The first record is taken as the last link; with no records the text stays empty and clears
    // the cell.
    if (!records.empty()) {
        const SESSIONRECORD& r = records.front();
        // The record's times are in seconds and their difference is multiplied by 1000 for
        // FormatDuration: a link from 1000 to 1090 passes 90000.
        last = QLocale().toString(QDateTime::fromSecsSinceEpoch(r.endTime), QLocale::ShortFormat) +
               "  (" +
               QString::fromStdString(
                   FormatDuration(static_cast<uint64_t>(r.endTime - r.startTime) * 1000)) +
               ", " + Data(r.rxBytes + r.txBytes) + ")";
    }
    SetValue(kRowLastLink, last);
    m_diagram->refresh();
}
