// The SMS view in its widget: the button strip, the folder outline, the list and the preview,
// with messages in every folder; one screenshot per folder.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QTextBrowser>

#include "ImageStrip.h"
#include "Outline.h"
#include "RowTable.h"
#include "SMSView.h"
#include "SMSViewCtrl.h"
#include "Screenshot.h"
#include "SmsViewKit.h"

namespace {

// The folders must be filled before the controller exists, and the controller must go before the
// base members it uses: the delegate, the agent, the tree and the QApplication.
class SmsScreen : public SmsViewBase {
protected:
    SmsScreen() {
        app.names = {{"+4915112345678", "Anna Schmidt"}, {"+4930111222", "Bernd"}};
        // The fields are positional: status 1, storage "SM", then year, month, day, hour and
        // minute, so 26, 12, 18, 19, 2 is 18 December, 19:02. The folder comes from the first
        // argument of Add, not from the status or the storage, which is why "SM" and "ME" messages
        // can share this inbox.
        Add(kSmsHandsetInbox, {"+4915112345678", L"Are we still on for dinner tonight?", 1, L"SM",
                               26, 12, 18, 19, 2});
        Add(kSmsHandsetInbox,
            {"+4930111222", L"Der Zug hat 20 Minuten Verspätung.", 2, L"ME", 26, 12, 17, 8, 45});
        Add(kSmsHandsetInbox, {"+8613800138000", L"\u4f60\u597d\uff0c\u660e\u5929\u89c1\uff01", 2,
                               L"SM", 26, 12, 16, 12, 0});
        // The 0 after the minute is the send status, which would otherwise default to 2.
        Add(kSmsHandsetOutbox,
            {"+4915112345678", L"Running late, start without me", 8, L"SM", 26, 12, 18, 19, 10, 0});
        Add(kSmsPcInbox,
            {"+4930111222", L"Package delivered to the neighbour", 2, L"PC", 26, 11, 30, 14, 20});
        Add(kSmsPcOutbox, {"+4917099988877", L"Happy birthday!", 4, L"PC", 26, 12, 19, 7, 0, 1});
        Add(kSmsSentbox, {"+4915112345678;+4930111222", L"Meeting moved to 3 pm", 32, L"PC", 26, 12,
                          15, 9, 30, 0});
        Add(kSmsDraft, {"", L"Shopping: milk, bread, coffee", 4, L"PC", 26, 12, 19, 6, 55});
        Add(kSmsPersonal,
            {"+4930111222", L"Wi-Fi password is on the fridge", 2, L"PC", 26, 10, 1, 18, 0});
        Add(kSmsTrashCan,
            {"+4900000", L"You have won a prize! Call now", 1, L"PC", 26, 9, 9, 9, 9});
        // The modem state is set, but no "+EIND: 1" is sent, so the SMS storage is not ready and
        // no download adds to these messages or opens dialog mode.
        agent.SetState(SYS_NETHOME);
        ctrl = std::make_unique<SMSViewCtrl>(app);
        Drain();
    }
    ~SmsScreen() override {
        // Drain then runs what the teardown posted and the deletes Qt deferred, while the
        // application object is still alive; the base destructor frees the messages afterwards.
        ctrl.reset();
        Drain();
    }
    std::unique_ptr<SMSViewCtrl> ctrl;
};

// Every part of a text fits where it is shown.
void ExpectNotCut(const QLabel* label) {
    if (label->text().isEmpty()) return;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
        << label->text().toStdString();
}

TEST_F(SmsScreen, EveryFolderShowsItsMessagesWithTheStripListAndPreview) {
    auto* view = static_cast<SMSView*>(ctrl->view());
    // The width checks below depend on this size, and on the events processed after show() having
    // laid the widgets out.
    view->resize(1040, 640);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(view->buttons()->ids().size(), 8);
    // Each row count equals the number of Add calls for that folder in the fixture, so a message
    // added there needs its count changed here.
    struct Case {
        int folder;
        const char* name;
        int rows;
    } cases[] = {
        {kSmsHandsetInbox, "sms-view-handset-inbox", 3},
        {kSmsHandsetOutbox, "sms-view-handset-outbox", 1},
        {kSmsPcInbox, "sms-view-pc-inbox", 1},
        {kSmsPcOutbox, "sms-view-pc-outbox", 1},
        {kSmsSentbox, "sms-view-sent", 1},
        {kSmsDraft, "sms-view-draft", 1},
        {kSmsPersonal, "sms-view-personal", 1},
        {kSmsTrashCan, "sms-view-trash", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctrl->smsTree().setSelectedItemWithIndex(c.folder);
        QApplication::processEvents();
        EXPECT_EQ(view->list()->model()->rowCount(), c.rows);
        // The folder number doubles as the outline row, so the highlighted node must be the one at
        // that row.
        EXPECT_EQ(view->outline()->selectedNode(), ctrl->smsTree().nodeAtRow(c.folder));
        // The first message is shown in the preview.
        EXPECT_FALSE(view->previewContent()->toPlainText().isEmpty());
        ExpectNotCut(view->previewNumber());
        ExpectNotCut(view->previewTime());
        // Headers are readable at their width.
        QHeaderView* head = view->list()->horizontalHeader();
        for (int col = 0; col < 3; ++col) {
            const QString title = view->list()->model()->headerData(col, Qt::Horizontal).toString();
            // Strictly less, unlike the labels: a title exactly as wide as its section fails.
            EXPECT_LT(head->fontMetrics().horizontalAdvance(title), head->sectionSize(col))
                << title.toStdString();
        }
        // The editor is not built yet; reading from the modem and the handset's messages wait
        // for the SMS storage; the computer's messages can be cut, copied and deleted.
        const bool pc = c.folder != kSmsHandsetInbox && c.folder != kSmsHandsetOutbox;
        // For the personal folder three of the eight buttons must be on and five off; for either
        // handset folder all eight must be off.
        for (int id : view->buttons()->ids()) {
            const bool on =
                pc && (id == SMSView::kCut || id == SMSView::kCopy || id == SMSView::kDelete);
            EXPECT_EQ(view->buttons()->isButtonEnabled(id), on) << id;
        }
        EXPECT_TRUE(view->list()->isEnabled());
        EXPECT_FALSE(WriteScreenshot(view, c.name).isEmpty());
    }
}

TEST_F(SmsScreen, DialogModeDisablesTheOutlineAndTheListAndTheStorageEnablesReading) {
    auto* view = static_cast<SMSView*>(ctrl->view());
    view->resize(1040, 640);
    ASSERT_TRUE(agent.Urc("+EIND: 1"));
    Drain();
    // The ready notice makes the controller send requests; cancelling them keeps a download from
    // starting, so enterDlg() below takes the dialog count from 0 to 1.
    agent.CancelAll();
    Drain();
    EXPECT_TRUE(view->buttons()->isButtonEnabled(SMSView::kDownload));
    ctrl->enterDlg();
    // No events are processed after enterDlg(), so the widgets must be disabled within the call
    // itself.
    EXPECT_FALSE(view->outline()->isEnabled());
    EXPECT_FALSE(view->list()->isEnabled());
    EXPECT_FALSE(view->buttons()->isButtonEnabled(SMSView::kDownload));
    EXPECT_FALSE(WriteScreenshot(view, "sms-view-dialog-mode").isEmpty());
    ctrl->leaveDlg();
    EXPECT_TRUE(view->list()->isEnabled());
}

}  // namespace
