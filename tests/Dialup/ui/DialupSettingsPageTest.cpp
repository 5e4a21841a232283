// The dial-up page of the settings window over the real manager: its states and what each
// enables, the checks before a profile is kept, edits and deletes that keep the default by
// name, refusals while a profile is in use, the question when the page is left, and the
// password that goes only to the credential store.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "DialupSettingsController.h"
#include "DialupText.h"
#include "DialupUiFixture.h"
#include "Screenshot.h"

namespace {

// Drives the settings page through its own buttons and fields and compares three things: the
// page's state, the manager's profile list and the text of the boxes. A box has to be scripted in
// env before the click that opens it, as the click does not return until the box is answered. The
// profile list is read back from the manager, so a value that merely stands in the fields does not
// count as kept. Tests that need a link start it through the manager, not through the page.
const ENTRYINFO kHome{"Home Net", "*99#", "web", "", "apn.example"};
const ENTRYINFO kWork{"Work APN", "*99***1#", "", "", "work.example"};
constexpr const char* kCaption = "DIALUPSETTING_MSGBOX_CAPTION";

class DialupSettingsPageTest : public DialupUiTest {
protected:
    // Sets all five fields, so an empty member of the entry clears what the field held before.
    // Nothing is saved until the test clicks Save.
    void Type(DialupSettingsController& page, const ENTRYINFO& e) {
        page.serviceName()->setText(QString::fromStdString(e.servname));
        page.telNumber()->setText(QString::fromStdString(e.number));
        page.accountName()->setText(QString::fromStdString(e.username));
        page.passWord()->setText(QString::fromStdString(e.passwd));
        page.apn()->setText(QString::fromStdString(e.apn));
    }
    // Which of combo box, fields, New, Edit/Delete, Save/Cancel are enabled, as "11000".
    static std::string Enabled(const DialupSettingsController& page) {
        std::string s;
        // One digit for each of the five groups, in this order. Edit stands for Delete too and
        // Save for Cancel; the partner of each pair is not read, so a difference within a pair
        // would go unnoticed here.
        for (bool b : {page.servicesBox()->isEnabled(), page.serviceName()->isEnabled(),
                       page.btnNew()->isEnabled(), page.btnEdit()->isEnabled(),
                       page.btnSave()->isEnabled()}) {
            s += b ? '1' : '0';
        }
        return s;
    }
    // Names in the manager's order, so a comparison also checks the position of each profile.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const ENTRYINFO& e : mgr->GetProfiles()) out.push_back(e.servname);
        return out;
    }
};

TEST_F(DialupSettingsPageTest, StatesEnableWhatTheyShould) {
    StartMgr({});
    DialupSettingsController page(app);
    int changed = 0;
    // Counts the signal over the whole test. It is compared after the first Save, where 1 means
    // that the cancelled New before it told nobody of a change.
    QObject::connect(&page, &DialupSettingsController::profilesChanged, [&] { ++changed; });
    EXPECT_EQ(page.state(), DialupSettingsController::kNoProfile);
    // Combo box and New are on; fields, Edit and Save are off, as there is nothing to edit or
    // save.
    EXPECT_EQ(Enabled(page), "10100");
    EXPECT_EQ(page.passWord()->echoMode(), QLineEdit::Password);

    page.btnNew()->click();
    EXPECT_EQ(page.state(), DialupSettingsController::kCreating);
    // Only the fields and Save are on: while a profile is being made, the user can neither choose
    // another one nor start a second New.
    EXPECT_EQ(Enabled(page), "01001");
    // Cancel of New with nothing chosen before: back to no profile, fields empty.
    Type(page, kHome);
    page.btnCancel()->click();
    EXPECT_EQ(page.state(), DialupSettingsController::kNoProfile);
    EXPECT_TRUE(page.serviceName()->text().isEmpty());

    page.btnNew()->click();
    Type(page, kHome);
    page.btnSave()->click();
    EXPECT_EQ(page.state(), DialupSettingsController::kShowing);
    // Compared with "10100" the fourth digit has changed: with a profile to show, Edit is enabled
    // as well.
    EXPECT_EQ(Enabled(page), "10110");
    EXPECT_EQ(Names(), std::vector<std::string>{"Home Net"});
    EXPECT_EQ(page.servicesBox()->currentText(), "Home Net");
    EXPECT_EQ(changed, 1);

    page.btnEdit()->click();
    EXPECT_EQ(page.state(), DialupSettingsController::kEditing);
    EXPECT_EQ(Enabled(page), "01001");
    page.apn()->setText("changed.example");
    page.btnCancel()->click();
    EXPECT_EQ(page.state(), DialupSettingsController::kShowing);
    EXPECT_EQ(page.apn()->text(), "apn.example") << "cancel shows the profile again";

    // The page is given a size before the picture and the width checks, so that both see the
    // buttons laid out at 560 pixels.
    page.resize(560, page.sizeHint().height());
    EXPECT_FALSE(WriteScreenshot(&page, "dialup-settings-page").isEmpty());
    for (QPushButton* b :
         {page.btnNew(), page.btnEdit(), page.btnDelete(), page.btnSave(), page.btnCancel()}) {
        // A button narrower than its own text would cut the label off.
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()))
            << b->text().toStdString();
    }
    page.btnNew()->click();
    Type(page, {"Roaming", "*99#", "", "secret", "roam.example"});
    EXPECT_FALSE(WriteScreenshot(&page, "dialup-settings-page-new").isEmpty());
}

TEST_F(DialupSettingsPageTest, FieldsAreCheckedBeforeTheProfileIsKept) {
    StartMgr({kHome});
    DialupSettingsController page(app);
    // Each row is one entry that must be refused, with the caption and text of the box that says
    // so. The lengths lie just past what is allowed to pass: 41 digits for the number and 101
    // characters for the APN. The second row repeats the name of the profile the manager starts
    // with.
    const struct {
        ENTRYINFO entry;
        const char* caption;
        std::string text;
    } refused[] = {
        {{"", "*99#", "", "", "apn"}, kCaption, "IDS_DIALUP_SERVNAME_EMPTY"},
        {{"Home Net", "*99#", "", "", "apn"}, kCaption, "IDS_DIALUP_SERVNAME_EXISTED"},
        {{"New", "*99#x", "", "", "apn"}, kInvalidFieldTitle, InvalidFieldMessage("Phone Number")},
        {{"New", "", "", "", "apn"}, kInvalidFieldTitle, InvalidFieldMessage("Phone Number")},
        {{"New", std::string(41, '1'), "", "", "apn"},
         kInvalidFieldTitle,
         InvalidFieldMessage("Phone Number")},
        {{"New", "*99#", "a\"b", "", "apn"}, kInvalidFieldTitle, InvalidFieldMessage("User Name")},
        {{"New", "*99#", "", "", "my apn"}, kInvalidFieldTitle, InvalidFieldMessage("APN")},
        {{"New", "*99#", "", "", ""}, kInvalidFieldTitle, InvalidFieldMessage("APN")},
        {{"New", "*99#", "", "", std::string(101, 'a')},
         kInvalidFieldTitle,
         InvalidFieldMessage("APN")},
        {{"Tab\there", "*99#", "", "", "apn"},
         kInvalidFieldTitle,
         InvalidFieldMessage("Service Name")},
    };
    // Every round begins with New and ends with Cancel, so a refused entry leaves nothing behind
    // for the next row.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        page.btnNew()->click();
        Type(page, c.entry);
        env.boxes.expect(c.caption, QString::fromStdString(c.text), 0, 1);
        page.btnSave()->click();
        // Checked inside the loop, so that a box that did not come is reported with its own row
        // and not mistaken for the next one's.
        EXPECT_EQ(env.boxes.remaining(), 0);
        EXPECT_EQ(page.state(), DialupSettingsController::kCreating) << "the typed values stay";
        page.btnCancel()->click();
    }
    // Eleven refusals later the list is as it was at the start.
    EXPECT_EQ(Names(), std::vector<std::string>{"Home Net"});

    // A name that differs only in case is another profile; a user name may be empty.
    page.btnNew()->click();
    Type(page, {"home net", "+4915550100", "", "", "a-b.c"});
    page.btnSave()->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Home Net", "home net"}));
}

TEST_F(DialupSettingsPageTest, EditsAndDeletesKeepTheDefaultByName) {
    StartMgr({kHome, kWork});
    // Index 1 is "Work APN". The default is put on the second profile so that a rename and the
    // removal of the first can both be seen to affect it or not.
    mgr->SetDefaultConn(1);
    DialupSettingsController page(app);
    ASSERT_EQ(page.servicesBox()->count(), 2);

    // Saved under its own name, and renamed: the default follows the profile.
    page.servicesBox()->setCurrentIndex(1);
    // The handler is called by hand after the index is set in code, so the test does not depend on
    // which signal of the combo box the page listens to.
    page.OnSelServChange();
    page.btnEdit()->click();
    // No box is scripted here: the check for a name already in use must not count the profile
    // being edited as its own duplicate.
    page.btnSave()->click();
    EXPECT_EQ(page.state(), DialupSettingsController::kShowing);
    page.btnEdit()->click();
    page.serviceName()->setText("Home Net");
    env.boxes.expect(kCaption, "IDS_DIALUP_SERVNAME_EXISTED", 0, 1);
    page.btnSave()->click();
    // The refused name leaves the page in editing, which is why "Office" can be typed and saved
    // below without another click on Edit.
    EXPECT_EQ(page.state(), DialupSettingsController::kEditing);
    page.serviceName()->setText("Office");
    page.btnSave()->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Home Net", "Office"}));
    // The renamed profile keeps place 1, and the default with it.
    EXPECT_EQ(mgr->defaultConnIndex(), 1);
    EXPECT_EQ(page.servicesBox()->currentText(), "Office");

    // Deleting the first keeps the default on "Office", now first; No deletes nothing.
    page.servicesBox()->setCurrentIndex(0);
    page.OnSelServChange();
    // The last argument is the user's answer: with 0 both profiles stay, with 1 the same click
    // deletes.
    env.boxes.expect(kCaption, "IDS_DIALUP_DELETE_CONFIRM", 4, 0);
    page.btnDelete()->click();
    EXPECT_EQ(Names().size(), 2u);
    env.boxes.expect(kCaption, "IDS_DIALUP_DELETE_CONFIRM", 4, 1);
    page.btnDelete()->click();
    EXPECT_EQ(Names(), std::vector<std::string>{"Office"});
    // Removing place 0 moves "Office" from 1 to 0, so the default index has to drop by one to mean
    // the same profile.
    EXPECT_EQ(mgr->defaultConnIndex(), 0);
    EXPECT_EQ(page.servicesBox()->currentText(), "Office");
    EXPECT_EQ(page.serviceName()->text(), "Office");

    // The last one goes: an empty box and no profile.
    env.boxes.expect(kCaption, "IDS_DIALUP_DELETE_CONFIRM", 4, 1);
    page.btnDelete()->click();
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(page.servicesBox()->count(), 0);
    EXPECT_EQ(page.state(), DialupSettingsController::kNoProfile);
    EXPECT_TRUE(page.serviceName()->text().isEmpty());
}

TEST_F(DialupSettingsPageTest, TheProfileInUseCannotChangeUntilTheLinkIsDown) {
    // The password is stored before Connect, so that the manager finds one for this profile.
    store.Store("Home Net", "pw");
    StartMgr({kHome});
    // Nothing waits for the link to come up, so the refusals below are checked while it is still
    // being started.
    ASSERT_TRUE(mgr->Connect());
    DialupSettingsController page(app);
    page.btnEdit()->click();
    page.apn()->setText("other.example");
    env.boxes.expect(kCaption, "IDS_DIALUP_SERVICE_UNCHANGABLE", 0, 1);
    page.btnSave()->click();
    EXPECT_EQ(page.state(), DialupSettingsController::kEditing);
    page.btnCancel()->click();
    // Two boxes in this order: the question comes first, and the refusal only after the user has
    // agreed.
    env.boxes.expect(kCaption, "IDS_DIALUP_DELETE_CONFIRM", 4, 1);
    env.boxes.expect(kCaption, "IDS_DIALUP_SERVICE_UNCHANGABLE", 0, 1);
    page.btnDelete()->click();
    EXPECT_EQ(Names(), std::vector<std::string>{"Home Net"});

    ASSERT_TRUE(WaitFor([&] { return mgr->curConnStatus == kConnConnected; }));
    ASSERT_TRUE(mgr->Disconnect());
    // Disconnect returns before the link is down, so the edit that must succeed waits for the
    // status.
    ASSERT_TRUE(WaitFor([&] { return mgr->curConnStatus == kConnDisconnected; }));
    page.btnEdit()->click();
    page.apn()->setText("other.example");
    page.btnSave()->click();
    EXPECT_EQ(mgr->GetProfiles()[0].apn, "other.example");
}

TEST_F(DialupSettingsPageTest, LeavingThePageAsksWhetherToKeepTheProfile) {
    StartMgr({kHome});
    DialupSettingsController page(app);
    page.SaveChanges();  // nothing being edited: no question

    page.btnNew()->click();
    Type(page, kWork);
    env.boxes.expect(kCaption, "IDS_DIALUP_SAVE_CONFIRM", 4, 0);
    page.SaveChanges();
    EXPECT_EQ(Names(), std::vector<std::string>{"Home Net"});
    // Declining ends the creation too: the page returns to the profile it showed before New.
    EXPECT_EQ(page.state(), DialupSettingsController::kShowing);
    EXPECT_EQ(page.serviceName()->text(), "Home Net") << "the typed values are gone";

    page.btnNew()->click();
    Type(page, kWork);
    env.boxes.expect(kCaption, "IDS_DIALUP_SAVE_CONFIRM", 4, 1);
    page.SaveChanges();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Home Net", "Work APN"}));
    // UpdateServList returns the place of the name in the list, here 1 for the second profile. The
    // comparison minds case, and a name not found or a null one gives -1.
    EXPECT_EQ(page.UpdateServList("Work APN"), 1);
    EXPECT_EQ(page.UpdateServList("work apn"), -1);
    EXPECT_EQ(page.UpdateServList(QString()), -1);
}

TEST_F(DialupSettingsPageTest, ThePasswordGoesOnlyToTheCredentialStore) {
    StartMgr({kHome});
    DialupSettingsController page(app);
    page.btnEdit()->click();
    page.passWord()->setText("typed s3cret");
    page.btnSave()->click();
    std::string pw;
    // Looked up under WaitFor, so the test does not rely on the password being in the store when
    // the click returns.
    ASSERT_TRUE(
        WaitFor([&] { return store.Lookup("Home Net", &pw) == CredentialStore::Result::Found; }));
    EXPECT_EQ(pw, "typed s3cret");
    EXPECT_TRUE(page.passWord()->text().isEmpty()) << "a stored password is never shown";

    // Edited again without typing one: the stored password stays.
    page.btnEdit()->click();
    page.apn()->setText("second.example");
    page.btnSave()->click();
    ASSERT_TRUE(mgr->SaveSettings());
    const std::string file = ReadFile(UserPlistPath());
    // Finding the new APN proves that the file holds the latest save; without that, the missing
    // password below would prove nothing.
    EXPECT_NE(file.find("second.example"), std::string::npos);
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    // Cleared so that the value read earlier cannot satisfy the check if Lookup leaves pw alone.
    pw.clear();
    EXPECT_EQ(store.Lookup("Home Net", &pw), CredentialStore::Result::Found);
    EXPECT_EQ(pw, "typed s3cret");
    ENTRYINFO filled;
    // No password has been typed since the save, and an empty field must leave the caller's passwd
    // as it is while the other members are filled in.
    filled.passwd = "kept";
    page.FillEntryParam(&filled);
    EXPECT_EQ(filled.passwd, "kept");
    EXPECT_EQ(filled.servname, "Home Net");
}

}  // namespace
