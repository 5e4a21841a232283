// The profiles and totals in DialUpSetting.plist, and the profile operations of the manager.
#include <gtest/gtest.h>

#include "DialupConfig.h"
#include "DialupFixture.h"
#include "DialupSettings.h"

namespace {

// Checks how profiles, totals and passwords survive between runs, first by loading and saving the
// property list directly, then through the manager's profile calls. The default file serves until
// the user has a copy, and saves go to that copy. Edits to the list take effect within the call,
// while passwords are moved to the credential store by a worker, so a test calls Settle() before
// it looks there. Indices count from 0, the operator keys in the file from 1.
const ENTRYINFO kA{"Alpha", "*99#", "ua", "", "a.example"};
const ENTRYINFO kB{"Beta", "*99***1#", "", "", "b.example"};
const ENTRYINFO kC{"Gamma Net", "*99#", "uc", "", "c.example"};

class DialupSettingsTest : public DialupTestBase {
protected:
    std::vector<std::string> Names(const std::vector<ENTRYINFO>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.servname);
        return out;
    }
    // Waits until the worker has run what was queued before: a tick posts the statistics.
    void Settle() {
        const int seen = rec.statistics;
        // Two more messages, not one, as the first may have been posted before the work this waits
        // for was queued.
        ASSERT_TRUE(WaitFor([&] { return rec.statistics >= seen + 2; }));
    }
    // No port and no status receiver are set, because these tests never dial. The manager is
    // returned to a local of the test, so it is destroyed before the fixture's loop and store.
    std::unique_ptr<DialupMgr> Start() {
        auto m = std::make_unique<DialupMgr>(Config());
        m->statisticReceiver = rec.GetTargetHandle();
        m->init();
        return m;
    }
};

TEST_F(DialupSettingsTest, ProfilesStopAtTheFirstGapAndAreRenumbered) {
    WriteFile(DefaultPlistPath(),
              Plist({{1, kA}, {2, kB}, {4, kC}}, "<key>dayTx</key><integer>7</integer>"));
    DialupSettingsData d;
    ASSERT_TRUE(LoadDialupSettings(&d));
    // There is no operator3, so reading stops there and Gamma Net under operator4 is not loaded.
    EXPECT_EQ(Names(d.profiles), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(d.profiles[0], kA);
    EXPECT_EQ(d.totals.dayTx, 7u);  // a number reads like its text

    d.profiles.erase(d.profiles.begin());
    // Beta was operator2; with Alpha erased it is written as operator1, and no operator2 may
    // remain or it would be read back as a second profile.
    ASSERT_TRUE(SaveDialupSettings(d, {}, nullptr));
    const std::string saved = ReadFile(UserPlistPath());
    EXPECT_NE(saved.find("<key>operator1</key>"), std::string::npos);
    EXPECT_EQ(saved.find("<key>operator2</key>"), std::string::npos);
    EXPECT_NE(saved.find("<string>Beta</string>"), std::string::npos);
    EXPECT_NE(saved.find("<string>7</string>"), std::string::npos) << saved;  // "%qu" text
    // The shipped default is never written.
    EXPECT_EQ(ReadFile(DefaultPlistPath()).find("Alpha") != std::string::npos, true);

    DialupSettingsData again;
    // Both files exist by now, and finding Beta alone shows that the user's copy wins.
    ASSERT_TRUE(LoadDialupSettings(&again));  // the user's copy now
    EXPECT_EQ(Names(again.profiles), (std::vector<std::string>{"Beta"}));
}

TEST_F(DialupSettingsTest, TotalsKeepTheir64BitValues) {
    WriteFile(UserPlistPath(), Plist({},
                                     "<key>yearRx</key><string>18446744073709551615</string>"
                                     "<key>weekTx</key><string>junk</string>"
                                     "<key>lastResetTime</key><string>1790000000</string>"));
    DialupSettingsData d;
    ASSERT_TRUE(LoadDialupSettings(&d));
    EXPECT_TRUE(d.profiles.empty());
    // The largest unsigned 64-bit value, 2^64 - 1; a signed integer or a double on the way would
    // change it.
    EXPECT_EQ(d.totals.yearRx, 18446744073709551615ull);
    // Text that is no number reads as 0, and so does a key that is missing, like dayRx below.
    EXPECT_EQ(d.totals.weekTx, 0u);
    EXPECT_EQ(d.totals.dayRx, 0u);
    EXPECT_EQ(d.totals.lastResetTime, 1790000000);
    ASSERT_TRUE(SaveDialupSettings(d, {}, nullptr));
    DialupSettingsData back;
    ASSERT_TRUE(LoadDialupSettings(&back));
    EXPECT_EQ(back.totals.yearRx, 18446744073709551615ull);

    // A reset time past what time_t holds reads as none, the same after a save.
    WriteFile(UserPlistPath(),
              Plist({}, "<key>lastResetTime</key><string>9223372036854775808</string>"));
    // 9223372036854775808 is 2^63, one more than a signed 64-bit time holds. The same d still has
    // 1790000000 from before, so loading must set the field to 0 and not leave it alone.
    ASSERT_TRUE(LoadDialupSettings(&d));
    EXPECT_EQ(d.totals.lastResetTime, 0);
}

TEST_F(DialupSettingsTest, UnreadableUserCopyIsKeptAside) {
    // Cut off in the middle, as an interrupted write could leave it.
    WriteFile(UserPlistPath(), "<plist><dict><key>operator1");
    WriteFile(DefaultPlistPath(), Plist({{1, kA}}));
    auto m = Start();
    EXPECT_EQ(Names(m->GetProfiles()), (std::vector<std::string>{"Alpha"}));
    // Quit is run before looking, so the broken text must also outlast whatever is saved on the
    // way out.
    m->quit();
    bool aside = false;
    for (const auto& f : std::filesystem::directory_iterator(Path("config"))) {
        if (f.path().filename().string().find(".unreadable") != std::string::npos) {
            // The copy must match to the byte, so that the user's data could still be recovered by
            // hand.
            aside = ReadFile(f.path()) == "<plist><dict><key>operator1";
        }
    }
    EXPECT_TRUE(aside);
}

TEST_F(DialupSettingsTest, LegacyPasswordLeavesTheFileOnlyOnceTheStoreHasIt) {
    ENTRYINFO old = kA;
    old.passwd = "old-secret";
    // The order matters: the store must still be empty in the first round, where the file holds
    // the only copy of the password.
    for (bool available : {false, true}) {
        SCOPED_TRACE(available);
        // Both rounds start from the same old file with the password in it.
        WriteFile(UserPlistPath(), Plist({{1, old}, {2, kB}}));
        store.SetAvailable(available);
        auto m = Start();
        // Gives the worker time to move the password before the final save.
        Settle();
        m->quit();
        const std::string saved = ReadFile(UserPlistPath());
        // Without the store the password must stay in the file, or it would be lost.
        EXPECT_EQ(saved.find("old-secret") != std::string::npos, !available) << saved;
        // Beta has no password, so this key can only be Alpha's; once moved, the key goes along
        // with its value.
        EXPECT_EQ(saved.find("<key>passwd</key>") != std::string::npos, !available);
    }
    EXPECT_EQ(store.Items().at("Alpha"), "old-secret");
}

TEST_F(DialupSettingsTest, ProfileEditsAreSavedAtOnceAndPasswordsGoToTheStore) {
    WriteFile(DefaultPlistPath(), Plist({}));
    auto m = Start();
    ENTRYINFO withPw = kA;
    withPw.passwd = "typed-secret";
    int index = -1;
    EXPECT_EQ(m->AddProfile(withPw, &index), ProfileEdit::Ok);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m->AddProfile(kB), ProfileEdit::Ok);
    EXPECT_EQ(m->AddProfile(kC), ProfileEdit::Ok);
    ENTRYINFO sameName = kB;
    EXPECT_EQ(m->AddProfile(sameName), ProfileEdit::NameExists);
    sameName.servname = "beta";  // letter case differs: another name
    EXPECT_EQ(m->AddProfile(sameName), ProfileEdit::Ok);
    EXPECT_EQ(m->AddProfile(ENTRYINFO{}), ProfileEdit::NameEmpty);
    // The check for a taken name leaves out the profile being changed, or saving it under its own
    // name would fail.
    EXPECT_EQ(m->UpdateProfile(1, kB), ProfileEdit::Ok);  // its own name
    EXPECT_EQ(m->UpdateProfile(1, kC), ProfileEdit::NameExists);
    // Removes "beta", leaving Alpha, Beta and Gamma Net at 0, 1 and 2.
    EXPECT_EQ(m->DeleteProfile(3), ProfileEdit::Ok);

    // The default follows its profile by name when one before it goes.
    m->SetDefaultConn(2);
    EXPECT_EQ(m->DeleteProfile(0), ProfileEdit::Ok);
    // Gamma Net moved from 2 to 1 when Alpha went, and the default moved with it.
    EXPECT_EQ(m->defaultConnIndex(), 1);
    EXPECT_EQ(m->GetProfiles()[1].servname, "Gamma Net");
    EXPECT_EQ(m->DeleteProfile(1), ProfileEdit::Ok);
    // Deleting the default itself leaves none; its neighbour does not take over.
    EXPECT_EQ(m->defaultConnIndex(), -1);
    EXPECT_EQ(m->DeleteProfile(5), ProfileEdit::NoSuchProfile);

    const std::string saved = ReadFile(UserPlistPath());  // saved without a quit
    EXPECT_NE(saved.find("<string>Beta</string>"), std::string::npos);
    EXPECT_EQ(saved.find("Alpha"), std::string::npos);
    EXPECT_EQ(saved.find("typed-secret"), std::string::npos);
    // Storing and removing the password both happen on the worker, so the store is looked at after
    // it has caught up.
    Settle();
    // Alpha's password went to the store and left it with Alpha.
    EXPECT_EQ(store.Items().count("Alpha"), 0u);

    EXPECT_EQ(m->AddEntryWithName(""), -1);
    // Beta is the one profile left, so its index comes back and nothing is added.
    EXPECT_EQ(m->AddEntryWithName("Beta"), 0);
    EXPECT_EQ(m->AddEntryWithName("Delta"), 1);
    // A newly added name becomes the default.
    EXPECT_EQ(m->defaultConnIndex(), 1);
    EXPECT_EQ(m->AddEntryWithNameList(&kB), 0);
    EXPECT_EQ(m->defaultConnIndex(), 1);  // an existing one leaves the default
    EXPECT_EQ(m->AddEntryWithNameList(nullptr), -1);
}

TEST_F(DialupSettingsTest, RenamedProfileTakesItsPasswordAlong) {
    WriteFile(DefaultPlistPath(), Plist({{1, kA}}));
    store.Store("Alpha", "kept");
    auto m = Start();
    ENTRYINFO renamed = kA;
    renamed.servname = "Alpha 2";
    EXPECT_EQ(m->UpdateProfile(0, renamed), ProfileEdit::Ok);
    Settle();
    // Comparing the whole map also shows that nothing stays under the old name. The edit carried
    // no password, so "kept" came from the store.
    EXPECT_EQ(store.Items(), (std::map<std::string, std::string>{{"Alpha 2", "kept"}}));
}

TEST_F(DialupSettingsTest, OperatorProfilesAreNotDuplicated) {
    auto m = Start();
    EXPECT_EQ(m->AddOpList(nullptr), -1);
    EXPECT_EQ(m->AddOpList(&kA), 0);
    EXPECT_EQ(m->AddOpList(&kB), 1);
    ENTRYINFO again = kA;
    again.apn = "other";
    // Differs from kA in its APN alone and counts as the same entry: the old index is returned and
    // the first APN stays.
    EXPECT_EQ(m->AddOpList(&again), 0);
    ASSERT_EQ(m->GetOpList().size(), 2u);
    EXPECT_EQ(m->GetOpList()[0].apn, "a.example");
}

TEST(DialupConfigTest, PppdPathComesFromTheSettings) {
    MemoryDefaults d;
    EXPECT_EQ(DialupConfigFromDefaults(d, nullptr, nullptr).ppp.pppdPath, "/usr/sbin/pppd");
    // A bare name is passed over in favour of the default path, so pppd is not looked up through
    // PATH.
    d.setObject(QString("pppd"), kDefaultsPppdPath);  // not a full path: ignored
    EXPECT_EQ(DialupConfigFromDefaults(d, nullptr, nullptr).ppp.pppdPath, "/usr/sbin/pppd");
    d.setObject(QString("/opt/ppp/sbin/pppd"), kDefaultsPppdPath);
    EXPECT_EQ(DialupConfigFromDefaults(d, nullptr, nullptr).ppp.pppdPath, "/opt/ppp/sbin/pppd");
}

}  // namespace
