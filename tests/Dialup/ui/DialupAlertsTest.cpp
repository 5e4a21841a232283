// What the manager shows in the application: its alerts as message boxes, the password of one
// connection asked when there is no credential store (and handed to pppd only), and a failed
// link's reason in the status bar.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "DialupAlerts.h"
#include "DialupText.h"
#include "DialupUiFixture.h"
#include "Screenshot.h"

namespace {

// Tries DialupAlerts in two ways: handed to a real manager as its UI, where a connection without a
// credential store has to bring up the password dialog, and called directly for its box and its
// status bar text. Dialogs and boxes are scripted in env before the step that opens them, and
// remaining() at 0 shows that they did open.
const ENTRYINFO kHome{"Home Net", "*99#", "web", "", "apn.example"};

class DialupAlertsTest : public DialupUiTest {};

TEST_F(DialupAlertsTest, WithoutAStoreThePasswordIsAskedAndGoesOnlyToPppd) {
    store.SetAvailable(false);
    DialupAlerts alerts(app);
    StartMgr({kHome}, {}, &alerts);
    // The lambda plays the user on the open dialog. A failed ASSERT in it leaves only the lambda,
    // so the test itself goes on.
    env.modalRuns.expect(
        [](QDialog* d) {
            auto* field = d->findChild<QLineEdit*>("password");
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->echoMode(), QLineEdit::Password);
            field->setText("typed once");
            d->resize(d->sizeHint().expandedTo(QSize(420, 0)));
            EXPECT_FALSE(WriteScreenshot(d, "dialup-password-dialog").isEmpty());
            auto* prompt = d->findChild<QLabel*>("promptText");
            ASSERT_NE(prompt, nullptr);
            EXPECT_TRUE(prompt->text().contains("Home Net"));
        },
        kModalStopped);
    ASSERT_TRUE(mgr->Connect());
    ASSERT_TRUE(WaitFor([&] { return mgr->curConnStatus == kConnConnected; }));
    EXPECT_EQ(env.modalRuns.remaining(), 0);
    EXPECT_EQ(Record("password:"), std::vector<std::string>{"typed once"});
    ASSERT_TRUE(mgr->SaveSettings());
    // SaveSettings has just run, so a password kept with the profile would show up in the file.
    EXPECT_EQ(ReadFile(UserPlistPath()).find("typed once"), std::string::npos);
    ASSERT_TRUE(mgr->Disconnect());
    ASSERT_TRUE(WaitFor([&] { return mgr->curConnStatus == kConnDisconnected; }));
    EXPECT_TRUE(app.statusMessages.isEmpty()) << "a link the user stopped is no news";

    // Cancelled: nothing runs, and the link is not left half started.
    std::filesystem::remove(Path("record"));
    env.modalRuns.expect({}, kModalAborted);
    ASSERT_TRUE(mgr->Connect());
    ASSERT_TRUE(WaitFor([&] { return mgr->curConnStatus == kConnDisconnected; }));
    EXPECT_EQ(env.modalRuns.remaining(), 0);
    // The record of the first link was removed above, so a file here could only come from a new
    // start.
    EXPECT_FALSE(Exists(Path("record"))) << "pppd was started";
}

TEST_F(DialupAlertsTest, AlertsAreBoxesAndAFailedLinkIsTold) {
    DialupAlerts alerts(app);
    env.boxes.expect(kInvalidFieldTitle, QString::fromStdString(InvalidFieldMessage("APN")), 0, 1);
    alerts.ShowErrorDialog(kInvalidFieldTitle, InvalidFieldMessage("APN"));
    EXPECT_EQ(env.boxes.remaining(), 0);

    // Status 5 is what the fake returns on SIGTERM and 0 is a plain success, so neither is told.
    alerts.ShowLinkEnded(5, PppExitReason(5));
    alerts.ShowLinkEnded(0, PppExitReason(0));
    EXPECT_TRUE(app.statusMessages.isEmpty());
    alerts.ShowLinkEnded(19, PppExitReason(19));
    EXPECT_EQ(app.statusMessages, QStringList{QString::fromStdString(PppExitReason(19))});
}

}  // namespace
