// Message boxes: buttons and answers of each type, Escape, plain text, the scripted double.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "MessageBoxes.h"
#include "ModalRuns.h"
#include "StringsTable.h"
#include "TestApp.h"

namespace {

// The bracketed lower-case texts, such as "[ok]" for OK, differ from both the keys and Qt's own
// labels. A button that matches must have got its text from this table.
StringsTable Buttons() {
    StringsTable t;
    for (const char* k : {"OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO"})
        t.insert(k, QString("[%1]").arg(QString(k).toLower()));
    t.insert("MSGBOX_CAPTION", "The Caption");
    return t;
}

// Sorted, because the order in which a box lists its buttons need not be the order of the keys.
// The caller sorts its expected texts in the same way.
QStringList ButtonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    texts.sort();
    return texts;
}

TEST(MessageBoxes, EachTypeHasItsButtonsAnswersAndEscape) {
    TestApp();
    const StringsTable table = Buttons();
    QtMessageBoxes boxes(&table);
    // The escape column follows from the button's position, as answers are 1 minus the index.
    // CANCEL is second in type 1 and gives 0, third in type 3 and gives -1. A lone OK gives 1, and
    // NO stands in for it in type 4. Type 2 has no button that Escape could mean. Type 17 has the
    // same buttons and answers as type 0.
    struct Case {
        int type;
        QStringList keys;
        int escape;  // 99: Escape does nothing
    } cases[] = {
        {0, {"OK"}, 1},
        {1, {"OK", "CANCEL"}, 0},
        {2, {"ABORT", "RETRY", "IGNORE"}, 99},
        {3, {"YES", "NO", "CANCEL"}, -1},
        {4, {"YES", "NO"}, 0},
        {5, {"RETRY", "CANCEL"}, 0},
        {17, {"OK"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MessageBoxButtonKeys(c.type), c.keys);
        // Clicking the i-th button answers 1, 0, -1.
        for (int i = 0; i < c.keys.size(); ++i) {
            // Each click needs a box of its own, since clicking closes the box and records the
            // button.
            std::unique_ptr<QMessageBox> box(boxes.build("MSGBOX_CAPTION", "Text", c.type));
            QStringList expected;
            for (const QString& k : c.keys) expected << table.localizedString(k);
            expected.sort();
            EXPECT_EQ(ButtonTexts(box.get()), expected);
            // The first key is the default button, so Enter gives the answer 1.
            EXPECT_EQ(box->defaultButton()->text(), table.localizedString(c.keys[0]));
            QPushButton* target = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == table.localizedString(c.keys[i]))
                    target = static_cast<QPushButton*>(b);
            // Stops the test before the null pointer is used, should no button carry the expected
            // text.
            ASSERT_NE(target, nullptr);
            box->show();
            target->click();
            EXPECT_EQ(QtMessageBoxes::AnswerOf(box.get()), 1 - i);
        }
        // Escape.
        std::unique_ptr<QMessageBox> box(boxes.build("MSGBOX_CAPTION", "Text", c.type));
        box->show();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent straight to the box, so the test needs neither keyboard focus nor a running event
        // loop.
        QCoreApplication::sendEvent(box.get(), &esc);
        // With nothing to cancel, the box must stay open and record no button; the user has to
        // choose one.
        if (c.escape == 99) {
            EXPECT_EQ(box->clickedButton(), nullptr);
            EXPECT_TRUE(box->isVisible());
        } else {
            ASSERT_NE(box->clickedButton(), nullptr);
            EXPECT_EQ(QtMessageBoxes::AnswerOf(box.get()), c.escape);
        }
    }
}

TEST(MessageBoxes, TextsArePlainAndTheCaptionIsTheTitle) {
    TestApp();
    const StringsTable table = Buttons();
    QtMessageBoxes boxes(&table);
    // Holds tags, an entity and format placeholders, each of which would change the text if it
    // were interpreted. It has no entry in the table and is shown as it stands.
    const QString hostile = "<b>bold</b> <img src=x> &amp; %d %@";
    std::unique_ptr<QMessageBox> box(boxes.build("MSGBOX_CAPTION", hostile, 3));
    EXPECT_EQ(box->windowTitle(), "The Caption");
    EXPECT_EQ(box->text(), hostile);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    bool found = false;
    // The label inside the box is checked as well, since it is what draws the text, and the box's
    // own property could differ from it.
    for (QLabel* l : box->findChildren<QLabel*>()) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        if (l->text() == hostile) found = true;
    }
    EXPECT_TRUE(found);

    // A real run: the box answers the button pressed while it runs.
    boxes.aboutToRun = [](QMessageBox* b) {
        // The timer fires once the box's own event loop runs, so the click lands while run is
        // waiting. With the box as context, the call is dropped if the box is gone by then.
        QTimer::singleShot(0, b, [b] {
            for (QAbstractButton* button : b->buttons())
                if (button->text() == "[no]") button->click();
        });
    };
    // NO is the second button of type 3, so its answer is 0.
    EXPECT_EQ(boxes.run("MSGBOX_CAPTION", "Save the changes?", 3), 0);
}

TEST(MessageBoxes, Screenshot) {
    TestApp();
    StringsTable table;
    table.insert("MSGBOX_CAPTION", "Quorvel Dialer");
    table.insert("YES", "Yes");
    table.insert("NO", "No");
    table.insert("CANCEL", "Cancel");
    table.insert("IDS_SMS_EDITOR_SAVE", "The message has changed. Save it before closing?");
    QtMessageBoxes boxes(&table);
    // Caption and text are both passed as keys here and looked up in the table, unlike the literal
    // texts used above.
    std::unique_ptr<QMessageBox> box(boxes.build("MSGBOX_CAPTION", "IDS_SMS_EDITOR_SAVE", 3));
    box->show();
    box->adjustSize();
    const QPixmap shot = box->grab();
    // Only a rough check that the box was laid out; the saved picture is for people to look at and
    // is not compared with anything.
    EXPECT_GT(shot.width(), 200);
    EXPECT_TRUE(shot.save(ScreenshotPath("message_box_yes_no_cancel")));
}

TEST(ScriptedMessageBoxes, AnswersTheScriptAndReportsTheRest) {
    ScriptedMessageBoxes boxes;
    QStringList reported;
    boxes.onUnexpected = [&](const QString& what) { reported << what; };
    boxes.expect("MSGBOX_CAPTION", "IDS_PB_DELETE_PROMPT", 4, 0);
    // An empty caption in the script matches whatever caption is used, so the run with
    // OTHER_CAPTION below is accepted without a report.
    boxes.expect("", "IDS_ERROR_PBNAME", 0, 1);
    EXPECT_EQ(boxes.run("MSGBOX_CAPTION", "IDS_PB_DELETE_PROMPT", 4), 0);
    EXPECT_EQ(boxes.run("OTHER_CAPTION", "IDS_ERROR_PBNAME", 0), 1);
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(boxes.remaining(), 0);
    // Not in the script: answered with the first button and reported.
    EXPECT_EQ(boxes.run("MSGBOX_CAPTION", "IDS_SMS_MEMORYFULL", 0), 1);
    boxes.expect("MSGBOX_CAPTION", "IDS_A", 0, 1);
    // Caption and text match the entry but the type does not: 1 was asked for and 0 expected. That
    // is enough to report it and answer with the first button.
    EXPECT_EQ(boxes.run("MSGBOX_CAPTION", "IDS_A", 1), 1);  // wrong type
    ASSERT_EQ(reported.size(), 2);
    EXPECT_TRUE(reported[0].contains("IDS_SMS_MEMORYFULL"));
    EXPECT_TRUE(reported[1].contains("expected \"IDS_A\" of type 0"));
    EXPECT_EQ(boxes.unexpected(), reported);
    // Counts each run, the two unexpected ones included.
    EXPECT_EQ(boxes.shown().size(), 4u);
}

TEST(ModalRuns, RealRunsAnswerStoppedOrAbortedAndDoublesFollowTheScript) {
    TestApp();
    QtModalRunner runner;
    QDialog ok, cancel;
    // runModalForWindow blocks in its own event loop, so the answer has to be queued beforehand.
    // Accepting gives kModalStopped and rejecting gives kModalAborted.
    QTimer::singleShot(0, &ok, [&] { ok.accept(); });
    EXPECT_EQ(runner.runModalForWindow(&ok), kModalStopped);
    QTimer::singleShot(0, &cancel, [&] { cancel.reject(); });
    EXPECT_EQ(runner.runModalForWindow(&cancel), kModalAborted);

    ScriptedModalRunner scripted;
    QStringList reported;
    scripted.onUnexpected = [&](const QString& w) { reported << w; };
    QDialog picker;
    picker.setWindowTitle("Picker");
    // The callback receives the dialog and can fill it in as a user would, before the given answer
    // is returned.
    scripted.expect([](QDialog* d) { d->setObjectName("filled"); }, kModalStopped);
    EXPECT_EQ(scripted.runModalForWindow(&picker), kModalStopped);
    EXPECT_EQ(picker.objectName(), "filled");
    // The script is used up, so the run is answered as aborted and reported under the window's
    // title.
    EXPECT_EQ(scripted.runModalForWindow(&picker), kModalAborted);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains("Picker"));

    ScriptedFilePanels panels;
    QStringList panelReports;
    panels.onUnexpected = [&](const QString& w) { panelReports << w; };
    panels.expectSave("/tmp/contacts.csv");
    // The wrong kind of panel returns an empty path, as a cancelled one would, and leaves the
    // expected save in place: the next line still gets it.
    EXPECT_EQ(panels.openFile("Import", "", ""), "");  // a save was expected
    EXPECT_EQ(panels.saveFile("Export", "", "x.csv", ""), "/tmp/contacts.csv");
    ASSERT_EQ(panelReports.size(), 1);
    EXPECT_TRUE(panelReports[0].contains("open panel \"Import\""));
}

}  // namespace
