// The copy, move and delete rules: which direction makes which job or direct change, the
// storage a write goes to and when the handset is full (from the modem's own counts), the
// delete origins into and out of the trash, and new and changed messages.
#include <gtest/gtest.h>

#include "SmsRules.h"
#include "SmsTestTree.h"

namespace {

using Folder = MFolder<SMSMessage>;
constexpr int kUnread = SMSMessage::kStatusUnread;
constexpr int kRead = SMSMessage::kStatusRead;
constexpr int kUnsent = SMSMessage::kStatusUnsent;
constexpr int kSent = SMSMessage::kStatusSentByApp;

// A SIM of 50 records (1-50) and a device of 50 numbered after it (51-100), as the modem counts.
SmsHandsetCounts Counts(int simUsed, int deviceUsed) {
    SmsHandsetCounts c;
    c.sim = SmsStorageCount::fromAnswer({1, 50, simUsed});
    c.device = SmsStorageCount::fromAnswer({51, 100, deviceUsed});
    return c;
}

class SmsRulesTest : public ::testing::Test {
protected:
    SmsRulesTest() : t(env), rules(t.ctrl, &env) {
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    }
    TestEnvironment env;
    SmsTestTree t;
    SmsRules rules;
};

TEST(SmsStorageCountTest, FullIsTheCapacityTheModemReportsWhateverItsNumbering) {
    struct Case {
        std::vector<int> answer;
        bool known;
        int capacity;
        bool room;
    };
    const Case cases[] = {
        {{1, 50, 49}, true, 50, true},
        {{1, 50, 50}, true, 50, false},
        // A device numbered after a SIM of 25: used minus first index would be negative.
        {{26, 75, 3}, true, 50, true},
        {{26, 75, 50}, true, 50, false},
        // A storage of 99 records is not full at 99 - 1.
        {{1, 99, 98}, true, 99, true},
        {{0, 9, 10}, true, 10, false},  // numbered from 0
        {{1, 50}, false, 0, true},      // short answer: not known, so not full
        {{5, 1, 0}, false, 0, true},    // impossible range
        {{}, false, 0, true},
    };
    for (const Case& c : cases) {
        const SmsStorageCount s = SmsStorageCount::fromAnswer(c.answer);
        SCOPED_TRACE(::testing::PrintToString(c.answer));
        EXPECT_EQ(s.known, c.known);
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.hasRoom(), c.room);
    }
}

TEST(SmsStorageCountTest, WritesGoToTheSimWhileItHasRoomAndTheHandsetIsFullWhenNeitherHas) {
    struct Case {
        int sim, device;
        const wchar_t* storage;
        bool full;
    };
    const Case cases[] = {
        {0, 0, kSmsStorageSim, false},     {49, 0, kSmsStorageSim, false},
        {50, 0, kSmsStorageDevice, false}, {50, 49, kSmsStorageDevice, false},
        {50, 50, kSmsStorageDevice, true}, {49, 50, kSmsStorageSim, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sim << "/" << c.device);
        EXPECT_EQ(SmsRules::chooseStorage(Counts(c.sim, c.device)), CString(c.storage));
        EXPECT_EQ(SmsRules::isHandsetFull(Counts(c.sim, c.device)), c.full);
    }
    // Before the first count nothing is known: the SIM, and not full.
    EXPECT_EQ(SmsRules::chooseStorage({}), CString(kSmsStorageSim));
    EXPECT_FALSE(SmsRules::isHandsetFull({}));
    // A SIM of 99 records with 98 used still has room (not "exactly 99").
    SmsHandsetCounts big;
    big.sim = SmsStorageCount::fromAnswer({1, 99, 98});
    big.device = SmsStorageCount::fromAnswer({100, 100, 1});
    EXPECT_EQ(SmsRules::chooseStorage(big), CString(kSmsStorageSim));
    EXPECT_FALSE(SmsRules::isHandsetFull(big));
}

// Direction x copy/move x storage state: what each asks for.
TEST_F(SmsRulesTest, EachDirectionCopiesAndMovesAsItsRuleSays) {
    enum Op { Copy, Move };
    struct Case {
        const char* name;
        int from, to;
        Op op;
        int sim, device;
        SmsRuleResult::Kind kind;
        int nJob, ctl;
        const wchar_t* memory;  // for a job
        bool isInbox, fromPc;
        const char* box;
    };
    const Case cases[] = {
        {"handset to handset copy", kSmsHandsetInbox, kSmsHandsetOutbox, Copy, 10, 0,
         SmsRuleResult::kJob, 1, kCtlCopyToHandset, kSmsStorageSim, false, true, nullptr},
        {"handset to handset move", kSmsHandsetOutbox, kSmsHandsetInbox, Move, 50, 0,
         SmsRuleResult::kJob, 0, kCtlHandsetToHandset, kSmsStorageDevice, true, false, nullptr},
        {"handset to computer copy", kSmsHandsetInbox, kSmsPcInbox, Copy, 50, 50,
         SmsRuleResult::kDone, 0, 0, nullptr, false, false, nullptr},
        {"handset to computer move", kSmsHandsetInbox, kSmsPcInbox, Move, 50, 50,
         SmsRuleResult::kJob, 0, kCtlHandsetToPc, L"", true, true, nullptr},
        {"computer to handset copy, SIM with room", kSmsPcInbox, kSmsHandsetInbox, Copy, 49, 0,
         SmsRuleResult::kJob, 1, kCtlCopyToHandset, kSmsStorageSim, true, true, nullptr},
        {"computer to handset copy, SIM full", kSmsPcInbox, kSmsHandsetInbox, Copy, 50, 0,
         SmsRuleResult::kJob, 1, kCtlCopyToHandset, kSmsStorageDevice, true, true, nullptr},
        {"computer to handset copy, handset full", kSmsPcInbox, kSmsHandsetOutbox, Copy, 50, 50,
         SmsRuleResult::kRefused, 0, 0, nullptr, false, false, "IDS_SMS_MEMORYFULL"},
        {"computer to handset move", kSmsDraft, kSmsHandsetOutbox, Move, 3, 0, SmsRuleResult::kJob,
         0, kCtlPcToHandset, kSmsStorageSim, false, true, nullptr},
        // A move is not refused on a full handset: the job reports the failed write.
        {"computer to handset move, handset full", kSmsDraft, kSmsHandsetOutbox, Move, 50, 50,
         SmsRuleResult::kJob, 0, kCtlPcToHandset, kSmsStorageDevice, false, true, nullptr},
        {"computer to computer copy", kSmsPcInbox, kSmsPersonal, Copy, 0, 0, SmsRuleResult::kDone,
         0, 0, nullptr, false, false, nullptr},
        {"computer to computer move", kSmsPcInbox, kSmsPersonal, Move, 0, 0, SmsRuleResult::kDone,
         0, 0, nullptr, false, false, nullptr},
        {"move onto its own folder", kSmsPcInbox, kSmsPcInbox, Move, 0, 0, SmsRuleResult::kRefused,
         0, 0, nullptr, false, false, "IDS_ERROR_MOVEMESSAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fromHandset = c.from == kSmsHandsetInbox || c.from == kSmsHandsetOutbox;
        SMSMessage* m = t.add(c.from, kRead, "+15550001", "hi",
                              fromHandset ? kSmsStorageSim : kSmsStorageComputer);
        const std::vector<SMSMessage*> msgs{m};
        if (c.box) env.boxes.expect("MSGBOX_CAPTION", c.box, MB_TYPE_OK, 1);
        const SmsRuleResult r = c.op == Copy ? rules.copyMessage(t.node(c.from), t.node(c.to), msgs,
                                                                 Counts(c.sim, c.device))
                                             : rules.moveMessage(t.node(c.from), t.node(c.to), msgs,
                                                                 false, Counts(c.sim, c.device));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(env.remaining(), 0);
        if (r.kind == SmsRuleResult::kJob) {
            EXPECT_EQ(r.job.nJob, c.nJob);
            EXPECT_EQ(r.job.nCtlType, c.ctl);
            EXPECT_EQ(r.job.strMemory, CString(c.memory));
            EXPECT_EQ(r.job.bIsInbox, c.isInbox);
            EXPECT_EQ(r.job.bIsFromPC, c.fromPc);
            EXPECT_EQ(r.job.pFolderTo, t.at(c.to));
            EXPECT_EQ(r.job.pFolderFrom, c.op == Copy ? nullptr : t.at(c.from));
            EXPECT_EQ(r.job.pvMessage, &msgs);
            EXPECT_FALSE(r.job.strJobTitle.isEmpty());
            EXPECT_EQ(t.at(c.from)->GetItemCount(), 1) << "a job leaves the source to the job";
        }
        if (r.kind == SmsRuleResult::kDone) {
            ASSERT_EQ(r.messages.size(), 1u);
            SMSMessage* placed = r.messages[0];
            EXPECT_EQ(t.at(c.to)->item_list.back(), placed);
            EXPECT_EQ(SmsTestTree::storageOf(placed), "PC");
            EXPECT_EQ(t.at(c.from)->GetItemCount(), c.op == Copy ? 1 : 0);
            EXPECT_EQ(placed == m, c.op == Move);
        }
        for (int n = 0; n < kSmsFolderCount; ++n) t.at(n)->DeleteAllItems();
    }
}

TEST_F(SmsRulesTest, ADirectMoveTakesOnlyWhatTheTargetAcceptsLastFirstAndOffTheClipboard) {
    // The computer outbox takes outgoing messages only.
    SMSMessage* a = t.add(kSmsPcInbox, kUnsent, "+1", "a");
    SMSMessage* b = t.add(kSmsPcInbox, kRead, "+2", "b");
    SMSMessage* c = t.add(kSmsPcInbox, kUnsent, "+3", "c");
    t.at(kSmsPcOutbox)->folder_state.nState = 108;
    std::vector<SMSMessage*> off;
    const SmsRuleResult r = rules.moveMessage(t.node(kSmsPcInbox), t.node(kSmsPcOutbox), {a, b, c},
                                              false, {}, [&](SMSMessage* m) { off.push_back(m); });
    EXPECT_EQ(r.kind, SmsRuleResult::kDone);
    EXPECT_EQ(r.messages, (std::vector<SMSMessage*>{c, a}));
    EXPECT_EQ(off, (std::vector<SMSMessage*>{c, a}));
    EXPECT_EQ(t.at(kSmsPcInbox)->item_list, (std::list<SMSMessage*>{b}));
    EXPECT_EQ(t.at(kSmsPcOutbox)->item_list, (std::list<SMSMessage*>{c, a}));
}

TEST_F(SmsRulesTest, TheTrashRecordsWhereMessagesCameFromAndLeavingItClearsTheOrigin) {
    struct Case {
        int from;
        int origin;
    };
    const Case cases[] = {
        {kSmsPcInbox, 2}, {kSmsPcOutbox, 3}, {kSmsSentbox, 4}, {kSmsDraft, 5}, {kSmsPersonal, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SMSMessage* m = t.add(c.from, kSent, "+1", "x");
        auto r = rules.moveMessage(t.node(c.from), t.node(kSmsTrashCan), {m}, false, {});
        ASSERT_EQ(r.kind, SmsRuleResult::kDone);
        EXPECT_EQ(m->GetDeleteOrigin(), c.origin);
        EXPECT_EQ(t.at(kSmsTrashCan)->item_list.back(), m);
        // Restored to its folder, it no longer carries the origin, so a later copy or move
        // goes where the user says.
        r = rules.moveMessage(t.node(kSmsTrashCan), t.node(c.from), {m}, true, {});
        ASSERT_EQ(r.kind, SmsRuleResult::kDone);
        EXPECT_EQ(t.at(c.from)->item_list.back(), m);
        EXPECT_EQ(m->GetDeleteOrigin(), kOriginNone);
    }
    // Handset messages go to the trash by a delete-move job, the origin set before it runs.
    SMSMessage* h = t.add(kSmsHandsetOutbox, kUnsent, "+1", "h", kSmsStorageSim);
    auto r = rules.moveMessage(t.node(kSmsHandsetOutbox), t.node(kSmsTrashCan), {h}, false, {});
    EXPECT_EQ(r.kind, SmsRuleResult::kJob);
    EXPECT_EQ(r.job.nCtlType, kCtlHandsetToPc);
    EXPECT_EQ(h->GetDeleteOrigin(), kOriginHandsetOutbox);
    // A restore to the handset keeps it for the job, which writes it back to the outbox
    // although the inbox is the target given.
    r = rules.moveMessage(t.node(kSmsTrashCan), t.node(kSmsHandsetInbox), {h}, true, {});
    EXPECT_EQ(r.kind, SmsRuleResult::kJob);
    EXPECT_EQ(h->GetDeleteOrigin(), kOriginHandsetOutbox);
    // A plain move out of the trash is no restore.
    r = rules.moveMessage(t.node(kSmsTrashCan), t.node(kSmsHandsetInbox), {h}, false, {});
    EXPECT_EQ(h->GetDeleteOrigin(), kOriginNone);
}

TEST_F(SmsRulesTest, TheDeleteCommandAsksThenMovesToTheTrashOrDeletesForGood) {
    SMSMessage* a = t.add(kSmsPcInbox, kRead, "+1", "a");
    SMSMessage* b = t.add(kSmsPcInbox, kRead, "+2", "b");
    std::vector<SMSMessage*> off;
    const auto clip = [&](SMSMessage* m) { off.push_back(m); };

    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_MESSAGE_DELETE", MB_TYPE_YESNO, 0);
    EXPECT_EQ(rules.deleteCommand(t.node(kSmsPcInbox), {a}, {}, clip).kind,
              SmsRuleResult::kNothing);
    EXPECT_EQ(t.at(kSmsPcInbox)->GetItemCount(), 2);

    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_MESSAGE_DELETE", MB_TYPE_YESNO, 1);
    EXPECT_EQ(rules.deleteCommand(t.node(kSmsPcInbox), {a, b}, {}, clip).kind,
              SmsRuleResult::kDone);
    EXPECT_EQ(t.at(kSmsTrashCan)->GetItemCount(), 2);
    EXPECT_EQ(a->GetDeleteOrigin(), kOriginPcInbox);

    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_FOLDER_TRASHDELETE", MB_TYPE_YESNO, 1);
    off.clear();
    const SmsRuleResult r = rules.deleteCommand(t.node(kSmsTrashCan), {a}, {}, clip);
    EXPECT_EQ(r.kind, SmsRuleResult::kDone);
    EXPECT_TRUE(r.recount);
    EXPECT_EQ(off, (std::vector<SMSMessage*>{a}));
    EXPECT_EQ(t.at(kSmsTrashCan)->item_list, (std::list<SMSMessage*>{b}));

    // Nothing is deleted for good out of a handset folder.
    SMSMessage* h = t.add(kSmsHandsetInbox, kRead, "+3", "h", kSmsStorageSim);
    EXPECT_EQ(rules.deleteMessage(t.node(kSmsHandsetInbox), {h}).kind, SmsRuleResult::kNothing);
    EXPECT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 1);
    EXPECT_EQ(env.remaining(), 0);
}

TEST_F(SmsRulesTest, NewAndChangedMessagesGoToTheModemByJobAndElsewhereAtOnce) {
    // Into the handset outbox: unsent, by a single-message job; a message never stored goes
    // where there is room.
    auto* m = new SMSMessage;
    SmsRuleResult r = rules.insertMessage(t.at(kSmsHandsetOutbox), m, Counts(50, 0));
    EXPECT_EQ(r.kind, SmsRuleResult::kJob);
    EXPECT_EQ(r.job.nJob, -1);
    EXPECT_EQ(r.single, m);
    EXPECT_EQ(r.row, -1);
    EXPECT_EQ(m->GetStatus(), kUnsent);
    EXPECT_EQ(r.job.strMemory, CString(kSmsStorageDevice));
    delete m;
    // Into the handset inbox: read, keeping a storage it has.
    m = new SMSMessage;
    m->SetMemType(CString(kSmsStorageSim));
    r = rules.insertMessage(t.at(kSmsHandsetInbox), m, Counts(50, 0));
    EXPECT_EQ(m->GetStatus(), kRead);
    EXPECT_EQ(r.job.strMemory, CString(kSmsStorageSim));
    delete m;
    // Into the draft: at once.
    m = new SMSMessage;
    r = rules.insertMessage(t.at(kSmsDraft), m, {});
    EXPECT_EQ(r.kind, SmsRuleResult::kDone);
    EXPECT_EQ(t.at(kSmsDraft)->item_list.back(), m);

    // A change in the draft is copied into the row's message at once; in the handset outbox it
    // is a replace job for that row.
    auto* changed = new SMSMessage(*m);
    changed->SetText("new text", false);
    t.ctrl.setSelectedItem(t.node(kSmsDraft));
    r = rules.updateMessage(t.at(kSmsDraft), 0, m, changed);
    EXPECT_EQ(r.kind, SmsRuleResult::kDone);
    EXPECT_EQ(m->GetText(), "new text");
    SMSMessage* stored = t.add(kSmsHandsetOutbox, kUnsent, "+1", "old", kSmsStorageSim);
    changed = new SMSMessage(*stored);
    r = rules.updateMessage(t.at(kSmsHandsetOutbox), 0, stored, changed);
    EXPECT_EQ(r.kind, SmsRuleResult::kJob);
    EXPECT_EQ(r.single, changed);
    EXPECT_EQ(r.replaces, stored);
    EXPECT_EQ(r.row, 0);
    delete changed;
}

}  // namespace
