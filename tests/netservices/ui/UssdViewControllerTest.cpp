// The USSD view with the test kit's agent: codes sent as requests left with the agent, the
// network's answers as unsolicited lines, and the saved codes in a file of the test's own.
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "NetServicesUiKit.h"
#include "PropertyList.h"
#include "Requests.h"
#include "Screenshot.h"
#include "UssdViewController.h"

namespace {

// Each test calls Make() itself, because the controller gets its file path at construction and a
// test may first have to write that file or point path elsewhere. From then on the tests act only
// through the view's widgets. They check three sides of it: the requests left with the agent, the
// log, and the file on disk.
class UssdView : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("ussdData.plist");
        // Sending needs a registered network; without this state the session refuses the code and
        // no request would reach the agent.
        agent->SetState(SYS_NETHOME);
    }
    void TearDown() override {
        // The controller was built on *app, so it goes while the base fixture's objects are still
        // up.
        ctrl.reset();
        ViewTest::TearDown();
    }
    void Make() {
        ctrl = std::make_unique<UssdViewController>(*app, path);
        ctrl->view()->resize(720, 420);
    }
    void Type(const QString& text) { ctrl->textCommand()->setText(text); }
    // The dialog's fields as the user fills them, then Save or Cancel.
    void ExpectDialog(const QString& name, const QString& code, bool save,
                      const QString& shownName = {}, const QString& shownCode = {},
                      const QString& screenshot = {}) {
        // The script is queued here and runs later, inside the click that opens the dialog. That
        // is why the lambda captures by copy: the arguments, some of them temporaries, are gone by
        // then.
        env->modalRuns.expect(
            [=](QDialog* d) {
                auto* dialog = dynamic_cast<UssdCodeDialog*>(d);
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->textUser()->text(), shownName);
                EXPECT_EQ(dialog->textCode()->text(), shownCode);
                // Save is checked before the fields are filled, so it reflects what the dialog
                // opened with. An empty name with the code "*100#" leaves it disabled; "Balance"
                // with "*100#" enables it at once.
                EXPECT_EQ(dialog->btnSave()->isEnabled(),
                          !shownName.trimmed().isEmpty() && !shownCode.trimmed().isEmpty());
                if (!screenshot.isEmpty()) {
                    EXPECT_FALSE(WriteScreenshot(d, screenshot).isEmpty());
                }
                dialog->textUser()->setText(name);
                dialog->textCode()->setText(code);
            },
            save ? kModalStopped : kModalAborted);
    }
    // Reads the file afresh on each call, so the tests see what was really written and not what
    // the table holds. A root that is not a list comes back as an empty list, which a size check
    // then catches.
    QVariantList File() {
        QVariant root;
        QString error;
        EXPECT_EQ(ReadPlistFile(path, &root, &error), PlistStatus::Ok) << error.toStdString();
        return root.toList();
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<UssdViewController> ctrl;
};

TEST_F(UssdView, AnswersInEachCodingASessionReplyAndCancel) {
    QString error;
    // The file has to exist before Make(); the one row below shows that the controller loaded it
    // while being built.
    ASSERT_TRUE(WritePlistFile(
        path, QVariantList{QVariantMap{{"name", "Balance"}, {"code", "*100#"}}}, &error));
    Make();
    ASSERT_EQ(ctrl->tableViewList()->rowCount(), 1);
    EXPECT_FALSE(ctrl->btnSend()->isEnabled());
    EXPECT_FALSE(ctrl->btnCancel()->isEnabled());
    Type("*100#");
    ASSERT_TRUE(ctrl->btnSend()->isEnabled());
    ctrl->btnSend()->click();
    auto* r = agent->Find<CReqUssdCtrl>();
    ASSERT_NE(r, nullptr);
    // The first number tells the two uses of this request apart: 1 sends the text in s[0], 2
    // further down cancels the session.
    EXPECT_EQ(r->m_Data.n[0], 1);
    EXPECT_EQ(CStringToStdString(r->m_Data.s[0]), "*100#");
    // This only completes the request. The network's text comes separately, as the +CUSD lines
    // below.
    agent->Answer(r, 0);

    // The agent reads the text by the coding scheme; the log shows it under the command.
    struct Case {
        // The last number of the line is the coding scheme: 15 is the default alphabet and its
        // text stands as it is, while 68 (0x44) and 72 (0x48) carry hex digits. With 68 each pair
        // is a character, 42 61 6C giving "Bal"; with 72 each four are, 00E9 giving an accented e
        // and 20AC the euro sign.
        const char* line;
        const char* shown;
    } cases[] = {
        {"+CUSD: 1,\"Balance 5.00 EUR. 1 Top up\",15", "Balance 5.00 EUR. 1 Top up"},
        {"+CUSD: 1,\"42616C616E63652035\",68", "Balance 5"},                    // 8-bit
        {"+CUSD: 1,\"00430061006600E90020003520AC\",72", "Caf\u00e9 5\u20ac"},  // UCS-2
    };
    QString expected;
    for (const Case& c : cases) {
        Urc(c.line);
        // Nothing is typed between the answers, so each is logged under the same "*100#". The log
        // only grows, hence the comparison with all the text so far; the command ends in \r\n and
        // the answer in \n.
        expected += "*100#\r\n" + QString::fromUtf8(c.shown) + "\n";
        EXPECT_EQ(ctrl->log(), expected) << c.line;
    }
    // The widget's text is not the log byte for byte: its line ends are plain \n and the last line
    // has none.
    EXPECT_TRUE(
        ctrl->textLog()->toPlainText().endsWith(QString::fromUtf8("*100#\nCaf\u00e9 5\u20ac")));
    EXPECT_FALSE(ctrl->textLog()->toPlainText().contains('\r'));
    EXPECT_TRUE(ctrl->btnCancel()->isEnabled()) << "the network waits for an answer";

    // The answer goes as the same request, logged under what was typed.
    Type("1");
    ctrl->btnSend()->click();
    EXPECT_EQ(LastText<CReqUssdCtrl>(), "1");
    Urc("+CUSD: 1,\"Amount?\",15");
    EXPECT_TRUE(ctrl->log().endsWith("1\r\nAmount?\n"));
    EXPECT_TRUE(ctrl->btnSend()->isEnabled());
    EXPECT_TRUE(ctrl->btnCancel()->isEnabled());
    EXPECT_TRUE(ctrl->btnAdd()->isEnabled());
    EXPECT_FALSE(WriteScreenshot(ctrl->view(), "ussd-view-answer").isEmpty());

    ctrl->btnCancel()->click();
    // The cancel is the newest request, so it is taken from the back of the list rather than
    // searched for by type, which the earlier sends share.
    auto* cancel = dynamic_cast<CReqUssdCtrl*>(agent->Pending().back());
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->m_Data.n[0], 2);
    // The button goes off with the click; neither the agent nor the network has answered the
    // cancel yet.
    EXPECT_FALSE(ctrl->btnCancel()->isEnabled());

    // Results without a text show their fixed line; one the standard does not name, nothing.
    const QString before = ctrl->log();
    // The fixed line itself begins with \r, so after the command's own \r\n the log holds
    // "\r\n\r". The command is still "1", the last text sent.
    Urc("+CUSD: 2");
    EXPECT_EQ(ctrl->log(), before + "1\r\n\r USSD terminated by network\n");
    // With an unknown result not even the command line is added, so the log must stay exactly as
    // it was.
    Urc("+CUSD: 7");
    EXPECT_EQ(ctrl->log(), before + "1\r\n\r USSD terminated by network\n");
}

TEST_F(UssdView, SavedCodesAddChooseEditDelete) {
    Make();
    // Add with a blank field: the dialog opens empty; cancelling empties the field.
    Type("  ");
    ExpectDialog("", "", false);
    ctrl->btnAdd()->click();
    EXPECT_EQ(ctrl->textCommand()->text(), "");

    Type("*100#");
    ExpectDialog("Balance", "*100#", true, "", "*100#");
    ctrl->btnAdd()->click();
    // Saving in the dialog writes the file at once. A size of one also shows that the cancelled
    // dialog before it stored nothing.
    ASSERT_EQ(File().size(), 1);
    EXPECT_EQ(File()[0].toMap().value("name").toString(), "Balance");
    EXPECT_EQ(File()[0].toMap().value("code").toString(), "*100#");
    ExpectDialog("Top up", "*101*1#", true, "", "");
    Type("");
    ctrl->btnAdd()->click();
    // After a save the field takes the code from the dialog, not what stood in it before, so the
    // new code is ready to send.
    EXPECT_EQ(ctrl->textCommand()->text(), "*101*1#");
    ASSERT_EQ(ctrl->tableViewList()->rowCount(), 2);

    // Choosing a saved code fills the field and enables the buttons.
    Type("");
    EXPECT_FALSE(ctrl->btnSend()->isEnabled());
    ctrl->tableViewList()->selectRow(0);
    EXPECT_EQ(ctrl->textCommand()->text(), "*100#");
    EXPECT_TRUE(ctrl->btnSend()->isEnabled());
    EXPECT_TRUE(ctrl->btnEdit()->isEnabled());
    EXPECT_TRUE(ctrl->btnDelete()->isEnabled());

    // Edit opens with the chosen row's name and code, and the result replaces that row in place:
    // row 0 turns from Balance into Credit, both in the field and in the file.
    ExpectDialog("Credit", "*102#", true, "Balance", "*100#", "ussd-code-dialog");
    ctrl->btnEdit()->click();
    EXPECT_EQ(ctrl->textCommand()->text(), "*102#");
    EXPECT_EQ(File()[0].toMap().value("name").toString(), "Credit");

    ctrl->tableViewList()->selectRow(1);
    // Deleting shows two boxes in this order: the question, answered with 1 to go on, then the
    // confirmation. Both must be queued before the click, which runs through them without
    // returning to the test.
    env->boxes.expect("MSGBOX_CAPTION", "IDS_USSD_TRASHDELETE", MB_TYPE_OKCANCEL, 1);
    env->boxes.expect("MSGBOX_CAPTION", "IDS_SMS_DEL_SUCCESS", MB_TYPE_OK, 1);
    ctrl->btnDelete()->click();
    ASSERT_EQ(File().size(), 1);
    EXPECT_EQ(File()[0].toMap().value("code").toString(), "*102#");
    EXPECT_EQ(ctrl->textCommand()->text(), "");

    // The list is read back as it was written.
    ctrl.reset();
    Make();
    ASSERT_EQ(ctrl->tableViewList()->rowCount(), 1);
    EXPECT_EQ(ctrl->tableViewList()->item(0, 0)->text(), "Credit");
}

TEST_F(UssdView, AFailedWriteIsReportedNotConfirmed) {
    // The folder does not exist, so every write fails. Loading from there is no error: the only
    // box after the first save is the one about writing.
    path = dir.filePath("no/such/folder/ussdData.plist");
    Make();
    QStringList boxes;
    // The message ends in an error text that can vary, so it cannot be queued by its exact words.
    // The handler takes it as it comes, and the checks below compare only its beginning.
    env->onUnexpected = [&](const QString& what) { boxes << what; };
    Type("*100#");
    ExpectDialog("Balance", "*100#", true, "", "*100#");
    ctrl->btnAdd()->click();
    ASSERT_EQ(env->boxes.shown().size(), 1u);
    EXPECT_TRUE(env->boxes.shown()[0].text.startsWith("The saved codes could not be written: "))
        << env->boxes.shown()[0].text.toStdString();
    EXPECT_EQ(ctrl->tableViewList()->rowCount(), 1) << "the code stays for this run";

    ctrl->tableViewList()->selectRow(0);
    env->boxes.expect("MSGBOX_CAPTION", "IDS_USSD_TRASHDELETE", MB_TYPE_OKCANCEL, 1);
    ctrl->btnDelete()->click();
    // The three boxes are the failed save from the Add, the question before the delete, and the
    // failed save from the delete. Index 2 is therefore where the success message would have
    // stood.
    ASSERT_EQ(env->boxes.shown().size(), 3u);
    EXPECT_NE(env->boxes.shown()[2].text, "IDS_SMS_DEL_SUCCESS");
    EXPECT_TRUE(env->boxes.shown()[2].text.startsWith("The saved codes could not be written"));
    // The handler refers to the local list, so it is taken out before that list goes out of scope.
    env->onUnexpected = {};
}

TEST_F(UssdView, AnUnreadableFileIsKeptAsideAndTold) {
    {
        // The inner block closes the file, so its bytes are on disk before the controller reads
        // them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<plist><array><dict><key>name</key>");  // cut short
    }
    Make();
    EXPECT_EQ(ctrl->tableViewList()->rowCount(), 0);
    QStringList boxes;
    env->onUnexpected = [&](const QString& what) { boxes << what; };
    // Two appearances of the view must give one box in total, counted from when the view was
    // built.
    ctrl->viewWillAppear();
    ctrl->viewWillAppear();
    ASSERT_EQ(env->boxes.shown().size(), 1u) << "told once";
    EXPECT_TRUE(env->boxes.shown()[0].text.startsWith("The saved codes could not be read"));
    env->onUnexpected = {};

    // The damaged file is moved to a name with a varying suffix, hence the pattern. That frees the
    // original name, and the Add below writes a new file there while the old bytes stay untouched.
    const QStringList aside = QDir(dir.path()).entryList({"ussdData.plist.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    Type("*100#");
    ExpectDialog("Balance", "*100#", true, "", "*100#");
    ctrl->btnAdd()->click();
    EXPECT_EQ(File().size(), 1);
    QFile kept(dir.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "<plist><array><dict><key>name</key>");
}

}  // namespace
