// The storage jobs as request chains on the fake agent: one request outstanding, the answer's
// value deciding, two recounts after every answer and before the end, refusals and failures in
// the middle, cancel, several recipients, restores, and the window released after the end.
#include <gtest/gtest.h>

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "MainLoop.h"
#include "RunPosted.h"
#include "Screenshot.h"
#include "SmsDialogMode.h"
#include "SmsRules.h"
#include "SmsStorageJob.h"
#include "SmsTestSupport.h"
#include "SmsTestTree.h"

namespace {

constexpr int kRead = SMSMessage::kStatusRead;
constexpr int kUnsent = SMSMessage::kStatusUnsent;

// The tests drive a job by hand. The job posts a request to the fake agent, Answer() fills in the
// response and runs the loop, and the job's handler then posts the next request or ends.
// Notifications and clipboard removals are collected in the fields below, so a test can check
// their order as well as the folders.
class SmsStorageJobTest : public SmsChainTest {
protected:
    SmsStorageJobTest() {
        // Read through this at each call, so a test can set ready to false and the next job it
        // starts sees storage that is not ready.
        ctx.smsReady = [this] { return ready; };
        ctx.offClipboard = [this](SMSMessage* m) { offClipboard.push_back(m); };
        env.notes.addObserver(this, "", [this](const Notification& n) {
            // Names are kept in order of arrival, because several tests check that the save or
            // update note comes before the one that ends the job.
            notes.push_back(n.name);
            if (n.name == kNoteSmsDestroyDialog) {
                endCtl = n.userInfo.value(kItemMessageID).toInt();
                // Everything the job posts for its last answer is out before it says it ended.
                countsAtEnd = PendingCounts(agent);
            }
            if (n.name == kNoteSmsThreadUpdate) updateIndex = n.userInfo.value(kItemIndex).toInt();
        });
    }
    // Builds the job's parameters directly, without SmsRules, so a test can pick any combination.
    // Only the address of msgs is stored, so the vector has to outlive the job; the tests declare
    // it before the job for that reason. A negative from means no source folder, as a copy has.
    tagSmsJobPara Para(int nJob, int from, int to, const std::vector<SMSMessage*>* msgs,
                       const wchar_t* memory, int ctl) {
        tagSmsJobPara p;
        p.strJobTitle = "job";
        p.pvMessage = msgs;
        p.nJob = nJob;
        p.pFolderFrom = from >= 0 ? t.at(from) : nullptr;
        p.pFolderTo = t.at(to);
        p.bIsInbox = to == kSmsHandsetInbox;
        // A missing source counts as the computer: from -1 gives true, kSmsDraft gives true,
        // kSmsHandsetInbox gives false.
        p.bIsFromPC = from < 0 || !(from == kSmsHandsetInbox || from == kSmsHandsetOutbox);
        p.strMemory = CString(memory);
        p.nCtlType = ctl;
        return p;
    }
    // Answers the one outstanding write or erase with value (1 done, 0 not) and runs what it
    // posts; the recounts stay pending and are dropped here.
    // With the agent refusing everything, the recounts are refused too.
    template <class R>
    void Answer(signed char value, bool agentRefuses = false) {
        // A failed assertion here leaves Answer() but not the test that called it, so the checks
        // after the call still run and may fail as well.
        ASSERT_TRUE(agent.AnswerFirst<R>(
            0, [&](CResponse* p) { dynamic_cast<RespChar*>(p)->m_Value = value; }));
        // The answer has been posted but not yet handled. Running the loop lets the job take it
        // and post both its recounts and its next write or erase, which the check below and the
        // callers look for.
        RunPosted(loop);
        if (!agentRefuses) {
            EXPECT_EQ(PendingCounts(agent), (std::vector<std::wstring>{L"SM", L"ME"}))
                << "two recounts after every answer";
        }
        // Each recount is answered until none is left. Otherwise the next Answer() would find four
        // pending, SM and ME twice, and its check would fail.
        while (agent.AnswerFirst<CReqCountSms>(0)) {
        }
        RunPosted(loop);
    }
    // Counts pending requests other than recounts: the cast gives null for a write, erase or
    // replace, and the comparison then adds 1. A running job should show 1, an ended one 0.
    int Outstanding() const {
        int n = 0;
        for (CBaseReq* r : agent.Pending()) n += dynamic_cast<CReqCountSms*>(r) == nullptr;
        return n;
    }
    // The message carried by the first pending write, or null when no write is pending. For a copy
    // or an insert move this is what goes to the modem, not necessarily the source object.
    SMSMessage* WrittenMessage() const {
        auto* w = agent.Find<CReqWriteSms>();
        return w ? static_cast<SMSMessage*>(w->m_Data.p[0]) : nullptr;
    }

    bool ready = true;
    std::vector<SMSMessage*> offClipboard;
    std::vector<QString> notes;
    // A snapshot taken inside the end notification; by the time Answer() returns the recounts have
    // been answered and could no longer be seen.
    std::vector<std::wstring> countsAtEnd;
    int endCtl = -1;
    // Starts at a value no update reports: a failed update gives -1 and a good one gives the row,
    // from 0 up. A test can so tell a failure from no notification.
    int updateIndex = -99;
};

// Traced with three messages: a is written and answered, b is unsent and gets no request, c is
// written and answered. That makes two results from three sources.
TEST_F(SmsStorageJobTest, ACopySkipsWhatTheTargetRefusesAndRecountsBeforeItEnds) {
    // The handset inbox takes received messages only here.
    t.at(kSmsHandsetInbox)->folder_state.nState = 3;
    SMSMessage* a = t.add(kSmsPcInbox, kRead, "+1", "a");
    SMSMessage* b = t.add(kSmsPcInbox, kUnsent, "+2", "b");
    SMSMessage* c = t.add(kSmsPcInbox, SMSMessage::kStatusUnread, "+3", "c");
    const std::vector<SMSMessage*> msgs{a, b, c};
    SmsStorageJob job(ctx);
    job.initWithParameter(Para(1, -1, kSmsHandsetInbox, &msgs, kSmsStorageSim, kCtlCopyToHandset));
    ASSERT_TRUE(job.doJob());
    EXPECT_EQ(mode.count(), 1);
    EXPECT_EQ(Outstanding(), 1);
    auto* w = agent.Find<CReqWriteSms>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_Data.s[0], CString(kSmsStorageSim));
    // The window message and the step route the answer back to the right handler in the job. The
    // late answer in the window test is posted by hand with this same pair.
    EXPECT_EQ(w->m_uMsg, WM_SMS_WRITE_RSP);
    EXPECT_EQ(w->m_wStep, kStepWrite);
    EXPECT_EQ(WrittenMessage()->GetStatus(), kRead) << "copies into the inbox are read";
    EXPECT_TRUE(job.cancelEnabled());
    Answer<CReqWriteSms>(1);
    // Progress counts messages and is no fraction: 1.0 here is the first of three.
    EXPECT_EQ(job.progress(), 1.0);
    EXPECT_TRUE(job.cancelEnabled()) << "two of three still to come";
    EXPECT_EQ(Outstanding(), 1) << "b is skipped, c is written";
    EXPECT_EQ(SmsTestTree::addressOf(WrittenMessage()), "+3");
    Answer<CReqWriteSms>(1);
    EXPECT_FALSE(job.cancelEnabled());
    EXPECT_TRUE(job.ended());
    EXPECT_EQ(job.getResultMsgVec().size(), 2u);
    EXPECT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 2) << "written copies are in the folder";
    EXPECT_EQ(t.at(kSmsPcInbox)->GetItemCount(), 3) << "a copy leaves the sources";
    EXPECT_EQ(endCtl, kCtlCopyToHandset);
    EXPECT_EQ(countsAtEnd, (std::vector<std::wstring>{L"SM", L"ME"}));
    EXPECT_EQ(mode.count(), 0);
    // Two answers with two recounts each, SM and ME, make four.
    EXPECT_EQ(owner.users.size(), 4u) << "every recount answered reaches the count owner";
}

TEST_F(SmsStorageJobTest, TheAnswersValueDecidesNotItsResultCode) {
    SMSMessage* a = t.add(kSmsPcInbox, kRead, "+1", "a");
    const std::vector<SMSMessage*> msgs{a};
    SmsStorageJob job(ctx);
    job.initWithParameter(Para(1, -1, kSmsHandsetOutbox, &msgs, kSmsStorageSim, kCtlCopyToHandset));
    ASSERT_TRUE(job.doJob());
    // An answer with an error code but the value 1 is a written message; one with code 0 and
    // value 0 is a failure.
    ASSERT_TRUE(agent.AnswerFirst<CReqWriteSms>(
        300, [](CResponse* p) { dynamic_cast<RespChar*>(p)->m_Value = 1; }));
    // Answer() is not used because it gives result code 0. The recounts stay pending here, which
    // does not matter as the write was the last one.
    RunPosted(loop);
    EXPECT_EQ(job.getResultMsgVec().size(), 1u);
    // The source was read. A copy into the handset outbox is stored as unsent, just as one into
    // the inbox is stored as read.
    EXPECT_EQ(t.at(kSmsHandsetOutbox)->item_list.back()->GetStatus(), kUnsent);
}

TEST_F(SmsStorageJobTest, ARefusalOrFailureInTheMiddleEndsTheJobKeepingWhatWasWritten) {
    struct Case {
        const char* name;
        bool refuse;  // the second write is refused, else answered 0
        int nJob;     // copy or move from the computer
        std::vector<const char*> boxes;
    };
    // A refused post and an answer of 0 end the job alike but are not told alike: a move whose
    // write is refused shows two boxes, the other three cases show one.
    const Case cases[] = {
        {"copy, refused", true, 1, {"IDS_ERROR_WRITEMESSAGE"}},
        {"copy, failed", false, 1, {"IDS_ERROR_WRITEMESSAGE"}},
        {"move, refused", true, 0, {"IDS_ERROR_WRITEMESSAGE", "IDS_ERROR_MOVEMESSAGE2"}},
        {"move, failed", false, 0, {"IDS_ERROR_WRITEMESSAGE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SMSMessage* a = t.add(kSmsDraft, kUnsent, "+1", "a");
        SMSMessage* b = t.add(kSmsDraft, kUnsent, "+2", "b");
        SMSMessage* d = t.add(kSmsDraft, kUnsent, "+3", "d");
        const std::vector<SMSMessage*> msgs{a, b, d};
        SmsStorageJob job(ctx);
        job.initWithParameter(Para(c.nJob, kSmsDraft, kSmsHandsetOutbox, &msgs, kSmsStorageSim,
                                   c.nJob ? kCtlCopyToHandset : kCtlPcToHandset));
        ASSERT_TRUE(job.doJob());
        // The boxes are queued before the answer because the job opens them while the loop runs
        // inside Answer().
        for (const char* key : c.boxes) env.boxes.expect("MSGBOX_CAPTION", key, MB_TYPE_OK, 1);
        // Set after doJob(), so the first write was already accepted. Its answer still arrives,
        // and it is the post of the second write, with the recounts, that is refused.
        if (c.refuse) agent.RefuseWith(ERR_SYS_STATE);
        Answer<CReqWriteSms>(1, c.refuse);
        if (!c.refuse) Answer<CReqWriteSms>(0);
        // The agent keeps refusing until told otherwise, which would stop the first write of the
        // next case.
        agent.RefuseWith(0);
        EXPECT_TRUE(job.ended());
        EXPECT_EQ(Outstanding(), 0);
        EXPECT_EQ(env.remaining(), 0);
        EXPECT_EQ(job.getResultMsgVec().size(), 1u);
        EXPECT_EQ(t.at(kSmsHandsetOutbox)->GetItemCount(), 1);
        // A move removed the source of the written one only; the rest stay.
        EXPECT_EQ(t.at(kSmsDraft)->GetItemCount(), c.nJob ? 3 : 2);
        EXPECT_EQ(mode.count(), 0);
        // The same tree serves each case, so both folders are emptied or the item counts of the
        // next case would be off.
        t.at(kSmsDraft)->DeleteAllItems();
        t.at(kSmsHandsetOutbox)->DeleteAllItems();
    }
}

TEST_F(SmsStorageJobTest, CancelDuringAWriteKeepsThatMessageAndPostsNoMore) {
    SMSMessage* a = t.add(kSmsPcInbox, kRead, "+1", "a");
    SMSMessage* b = t.add(kSmsPcInbox, kRead, "+2", "b");
    const std::vector<SMSMessage*> msgs{a, b};
    SmsStorageJob job(ctx);
    job.initWithParameter(
        Para(1, -1, kSmsHandsetInbox, &msgs, kSmsStorageDevice, kCtlCopyToHandset));
    ASSERT_TRUE(job.doJob());
    // Cancel does not withdraw the request already with the agent, since the modem may have stored
    // the message by then. It stops the chain from going on to b once that answer is in.
    job.onButtonCancel();
    EXPECT_FALSE(job.ended()) << "the write in progress completes first";
    Answer<CReqWriteSms>(1);
    EXPECT_TRUE(job.ended());
    EXPECT_EQ(Outstanding(), 0);
    EXPECT_EQ(job.getResultMsgVec().size(), 1u);
    EXPECT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 1);
}

// A slot that was erased carries no read mark over to the next message stored there.
TEST_F(SmsStorageJobTest, ErasedSlotsLoseTheirReadMarks) {
    TestIndexMap marks;
    ASSERT_TRUE(marks.dir.isValid());
    SmsIndexMap& map = marks.map;
    ASSERT_TRUE(map.HasMap());
    ctx.indexMap = &map;
    SMSMessage* a = t.add(kSmsHandsetInbox, kRead, "+1", "a", kSmsStorageSim);
    // One erase request covers the whole message, so its single answer has to clear the marks of
    // both slots, 3 and 4.
    a->m_index_list = {3, 4};  // two parts
    SMSMessage* b = t.add(kSmsHandsetInbox, kRead, "+2", "b", kSmsStorageSim);
    b->m_index_list = {7};
    for (int i : {3, 4, 7}) map.SetRead(i, true);
    const std::vector<SMSMessage*> msgs{a, b};
    SmsStorageJob job(ctx);
    job.initWithParameter(Para(0, kSmsHandsetInbox, kSmsPcInbox, &msgs, L"", kCtlHandsetToPc));
    ASSERT_TRUE(job.doJob());
    Answer<CReqEraseSms>(1);
    // No value at all, rather than false: an erased slot is unknown again, not unread.
    EXPECT_FALSE(map.IsRead(3).has_value());
    EXPECT_FALSE(map.IsRead(4).has_value());
    EXPECT_EQ(map.IsRead(7), std::optional<bool>(true)) << "not erased yet";
    env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_MOVEMESSAGE2", MB_TYPE_OK, 1);
    Answer<CReqEraseSms>(0);  // the modem kept it: so does its mark
    EXPECT_EQ(map.IsRead(7), std::optional<bool>(true));
}

TEST_F(SmsStorageJobTest, ADeleteMoveWhoseFirstEraseFailsMovesNothing) {
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "failed");
        SMSMessage* a = t.add(kSmsHandsetInbox, kRead, "+1", "a", kSmsStorageSim);
        SMSMessage* b = t.add(kSmsHandsetInbox, kRead, "+2", "b", kSmsStorageSim);
        const std::vector<SMSMessage*> msgs{a, b};
        SmsStorageJob job(ctx);
        job.initWithParameter(Para(0, kSmsHandsetInbox, kSmsTrashCan, &msgs, L"", kCtlHandsetToPc));
        if (refuse) agent.RefuseWith(ERR_SYS_STATE);
        env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_MOVEMESSAGE2", MB_TYPE_OK, 1);
        // With the agent refusing, the whole job runs inside this call: the erase is refused, the
        // box shown and the end told. doJob() still returns true, so its result says that the job
        // ran, not that it worked. The box therefore has to be expected beforehand.
        ASSERT_TRUE(job.doJob());
        agent.RefuseWith(0);
        if (!refuse) Answer<CReqEraseSms>(0);
        EXPECT_TRUE(job.ended());
        EXPECT_EQ(env.remaining(), 0);
        EXPECT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 2);
        EXPECT_EQ(t.at(kSmsTrashCan)->GetItemCount(), 0);
        EXPECT_TRUE(job.getResultMsgVec().empty());
        // A job that moved nothing still sends the end notification with its control type.
        EXPECT_EQ(endCtl, kCtlHandsetToPc);
        t.at(kSmsHandsetInbox)->DeleteAllItems();
    }
}

TEST_F(SmsStorageJobTest, ADeleteMoveErasesEachAndMovesItToTheComputer) {
    SMSMessage* a = t.add(kSmsHandsetInbox, kRead, "+1", "a", kSmsStorageSim);
    SMSMessage* b = t.add(kSmsHandsetInbox, kRead, "+2", "b", kSmsStorageDevice);
    const std::vector<SMSMessage*> msgs{a, b};
    SmsStorageJob job(ctx);
    job.initWithParameter(Para(0, kSmsHandsetInbox, kSmsPcInbox, &msgs, L"", kCtlHandsetToPc));
    ASSERT_TRUE(job.doJob());
    auto* e = agent.Find<CReqEraseSms>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_uMsg, WM_SMS_ERASE_RSP);
    // The step tells this erase, which comes before the move, from the one that follows a write in
    // an insert move. The two differ in what a failure means: here it ends the job, there the
    // chain goes on.
    EXPECT_EQ(e->m_wStep, kStepEraseDeleteMove);
    EXPECT_EQ(e->m_Data.p[0], a);
    Answer<CReqEraseSms>(1);
    Answer<CReqEraseSms>(1);
    EXPECT_TRUE(job.ended());
    // The same objects now stand in the computer folder, in the order given. Nothing is copied in
    // a delete move; the message changes folder once the modem has erased it.
    EXPECT_EQ(t.at(kSmsPcInbox)->item_list, (std::list<SMSMessage*>{a, b}));
    // The storage changes with the move, from the SIM for a and from the device for b. A message
    // left with its old storage would look as if it were still on the handset.
    EXPECT_EQ(SmsTestTree::storageOf(a), "PC");
    EXPECT_EQ(SmsTestTree::storageOf(b), "PC");
    EXPECT_EQ(offClipboard, (std::vector<SMSMessage*>{a, b}));
    EXPECT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 0);
}

TEST_F(SmsStorageJobTest, EveryRecipientIsWrittenAndTheSourceGoesOnlyWhenAllWere) {
    for (bool secondFails : {false, true}) {
        SCOPED_TRACE(secondFails ? "second recipient fails" : "all written");
        // Both separators are used, a semicolon and a comma followed by a space. The message
        // splits into +111, +222 and +333, written one after another with one request each.
        SMSMessage* m = t.add(kSmsDraft, kUnsent, "+111;+222, +333", "to three");
        // Kept as text before the job starts, to show later that splitting the recipients did not
        // change the source.
        const QString all = SmsTestTree::addressOf(m);
        const std::vector<SMSMessage*> msgs{m};
        SmsStorageJob job(ctx);
        job.initWithParameter(
            Para(0, kSmsDraft, kSmsHandsetOutbox, &msgs, kSmsStorageSim, kCtlPcToHandset));
        ASSERT_TRUE(job.doJob());
        EXPECT_EQ(SmsTestTree::addressOf(WrittenMessage()), "+111");
        Answer<CReqWriteSms>(1);
        EXPECT_EQ(SmsTestTree::addressOf(WrittenMessage()), "+222");
        if (secondFails) {
            env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_WRITEMESSAGE", MB_TYPE_OK, 1);
            Answer<CReqWriteSms>(0);
        } else {
            Answer<CReqWriteSms>(1);
            EXPECT_EQ(SmsTestTree::addressOf(WrittenMessage()), "+333");
            Answer<CReqWriteSms>(1);
        }
        EXPECT_TRUE(job.ended());
        std::vector<QString> stored;
        for (SMSMessage* s : t.at(kSmsHandsetOutbox)->item_list)
            stored.push_back(SmsTestTree::addressOf(s));
        if (secondFails) {
            // The copy for +111 stays although +222 failed, and +333 is never tried. Removing the
            // source here would lose the two recipients not yet stored.
            EXPECT_EQ(stored, (std::vector<QString>{"+111"}));
            ASSERT_EQ(t.at(kSmsDraft)->GetItemCount(), 1) << "the source keeps every recipient";
            EXPECT_EQ(SmsTestTree::addressOf(t.at(kSmsDraft)->item_list.front()), all);
        } else {
            EXPECT_EQ(stored, (std::vector<QString>{"+111", "+222", "+333"}));
            EXPECT_EQ(t.at(kSmsDraft)->GetItemCount(), 0);
        }
        t.at(kSmsDraft)->DeleteAllItems();
        t.at(kSmsHandsetOutbox)->DeleteAllItems();
    }
}

TEST_F(SmsStorageJobTest, AnInsertMoveWithinTheHandsetGoesOnWhenAnEraseFails) {
    SMSMessage* a = t.add(kSmsHandsetOutbox, kUnsent, "+1", "a", kSmsStorageSim);
    SMSMessage* b = t.add(kSmsHandsetOutbox, kUnsent, "+2", "b", kSmsStorageSim);
    a->SetDeleteOrigin(kOriginNone);
    b->SetDeleteOrigin(kOriginNone);
    const std::vector<SMSMessage*> msgs{a, b};
    SmsStorageJob job(ctx);
    job.initWithParameter(Para(0, kSmsHandsetOutbox, kSmsHandsetInbox, &msgs, kSmsStorageDevice,
                               kCtlHandsetToHandset));
    ASSERT_TRUE(job.doJob());
    Answer<CReqWriteSms>(1);
    // In an insert move the source is erased after its copy has been written, so a failure between
    // the two leaves a duplicate and never a loss.
    auto* e = agent.Find<CReqEraseSms>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_wStep, kStepEraseInsertMove);
    EXPECT_EQ(e->m_Data.p[0], a);
    env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_MOVEMESSAGE2", MB_TYPE_OK, 1);
    Answer<CReqEraseSms>(0);
    EXPECT_FALSE(job.ended()) << "the chain goes on with b";
    Answer<CReqWriteSms>(1);
    Answer<CReqEraseSms>(1);
    EXPECT_TRUE(job.ended());
    // The erase of a failed, so a is still in the outbox while its copy is in the inbox. b was
    // written and erased, which gives one message here and two in the inbox.
    EXPECT_EQ(t.at(kSmsHandsetOutbox)->item_list, (std::list<SMSMessage*>{a}))
        << "a stays next to its written copy";
    EXPECT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 2);
}

TEST_F(SmsStorageJobTest, ARestoreWritesEachMessageBackToItsOwnHandsetFolder) {
    SMSMessage* out = t.add(kSmsTrashCan, kUnsent, "+1", "was in the outbox");
    SMSMessage* in = t.add(kSmsTrashCan, kRead, "+2", "was in the inbox");
    // The origins differ on purpose while the job below is given the inbox as target for both. The
    // message from the outbox must go by its origin and not by that target.
    out->SetDeleteOrigin(kOriginHandsetOutbox);
    in->SetDeleteOrigin(kOriginHandsetInbox);
    const std::vector<SMSMessage*> msgs{out, in};
    SmsStorageJob job(ctx);
    job.initWithParameter(
        Para(0, kSmsTrashCan, kSmsHandsetInbox, &msgs, kSmsStorageSim, kCtlPcToHandset));
    ASSERT_TRUE(job.doJob());
    EXPECT_EQ(WrittenMessage()->GetStatus(), kUnsent) << "a restored message keeps its status";
    Answer<CReqWriteSms>(1);
    Answer<CReqWriteSms>(1);
    ASSERT_EQ(t.at(kSmsHandsetOutbox)->GetItemCount(), 1);
    ASSERT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 1);
    SMSMessage* back = t.at(kSmsHandsetOutbox)->item_list.front();
    EXPECT_EQ(back->GetText(), "was in the outbox");
    EXPECT_EQ(back->GetDeleteOrigin(), kOriginNone) << "out of the trash, no origin";
    // Two write answers were enough: the sources lie on the computer, so no erase request is
    // needed to take them out of the trash.
    EXPECT_EQ(t.at(kSmsTrashCan)->GetItemCount(), 0);
}

TEST_F(SmsStorageJobTest, SingleMessagesInsertAndUpdate) {
    // Storage not ready: no request, the box, and the job is over.
    ready = false;
    {
        SmsStorageJob job(ctx);
        env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_WRITEMESSAGE", MB_TYPE_OK, 1);
        // start() returns true although nothing could be written. It tells that the job was taken
        // on; the box and the notifications tell how it went.
        ASSERT_TRUE(
            job.start(t.at(kSmsHandsetOutbox), new SMSMessage, CString(kSmsStorageSim), -1));
        EXPECT_TRUE(job.ended());
        EXPECT_TRUE(agent.Pending().empty());
        EXPECT_EQ(mode.count(), 0);
        // The save notification is sent for a failed insert too, so a receiver cannot take it as
        // proof that the message was stored.
        EXPECT_EQ(notes, (std::vector<QString>{kNoteSmsThreadSave, kNoteSmsDestroyDialog}));
    }
    ready = true;
    notes.clear();
    // A written insert is in its folder when "smsThreadSave" tells of it.
    {
        SmsStorageJob job(ctx);
        auto* m = new SMSMessage;
        m->SetAddress(CString("+1"));
        // Row -1 with no message to replace makes this an insert. The update below passes row 0
        // and the row's message instead.
        ASSERT_TRUE(job.start(t.at(kSmsHandsetOutbox), m, CString(kSmsStorageSim), -1));
        EXPECT_FALSE(job.start(t.at(kSmsHandsetOutbox), m, CString(kSmsStorageSim), -1))
            << "one job per window";
        Answer<CReqWriteSms>(1);
        EXPECT_TRUE(job.ended());
        EXPECT_EQ(t.at(kSmsHandsetOutbox)->GetItemCount(), 1);
        EXPECT_EQ(notes, (std::vector<QString>{kNoteSmsThreadSave, kNoteSmsDestroyDialog}));
    }
    // An update whose replace fails keeps the row's old content.
    SMSMessage* row = t.at(kSmsHandsetOutbox)->item_list.front();
    row->SetText("old", false);
    // The failure comes first, while the row still reads "old". The other way round the row would
    // already hold "new" and the check of the kept content would fail.
    for (signed char value : {0, 1}) {
        SmsStorageJob job(ctx);
        // The edit is made on a copy, so the row's own message stays as it is until the modem has
        // confirmed the replace.
        auto* changed = new SMSMessage(*row);
        changed->SetText("new", false);
        ASSERT_TRUE(job.start(t.at(kSmsHandsetOutbox), changed, CString(kSmsStorageSim), 0, row));
        if (!value) env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_UPDATEMESSAGE", MB_TYPE_OK, 1);
        Answer<CReqReplaceSms>(value);
        // Value 0 gives index -1 and the text "old"; value 1 gives index 0 and "new".
        EXPECT_EQ(updateIndex, value ? 0 : -1);
        EXPECT_EQ(row->GetText(), value ? "new" : "old");
    }
    EXPECT_EQ(env.remaining(), 0);
}

TEST_F(SmsStorageJobTest, TheWindowIsReleasedAfterTheLastAnswersRecountsAndDropsLateMessages) {
    SmsTestApp();
    SMSMessage* a = t.add(kSmsPcInbox, kRead, "+1", "a");
    SMSMessage* b = t.add(kSmsPcInbox, kRead, "+2", "b");
    SMSMessage* c = t.add(kSmsPcInbox, kRead, "+3", "c");
    const std::vector<SMSMessage*> msgs{a, b, c};
    SmsRules rules(t.ctrl, &env);
    // Nothing has been counted yet. Unknown counts choose the SIM and are not full, so the copy is
    // not refused.
    SmsHandsetCounts counts;
    const SmsRuleResult r =
        rules.copyMessage(t.node(kSmsPcInbox), t.node(kSmsHandsetInbox), msgs, counts);
    ASSERT_EQ(r.kind, SmsRuleResult::kJob);
    // The dialog deletes itself, so a QPointer is used: it turns null when that happens, where a
    // plain pointer would be left dangling.
    QPointer<smsJobThreadDlg> dlg = SmsRules::launchSmsJobThread(r, ctx);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(mode.count(), 1);
    QWidget* w = dlg->window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(dlg->cancelButton()->isEnabled());
    EXPECT_EQ(dlg->progressBar()->maximum(), 3);
    Answer<CReqWriteSms>(1);
    EXPECT_EQ(dlg->progressBar()->value(), 1);
    EXPECT_TRUE(dlg->cancelButton()->isEnabled());
    const QString shot = WriteScreenshot(w, "sms-storage-job");
    EXPECT_FALSE(shot.isEmpty());
    Answer<CReqWriteSms>(1);
    EXPECT_FALSE(dlg->cancelButton()->isEnabled()) << "within one step of the end";
    // Taken while the dialog still exists, since the job can no longer be asked once it has gone.
    // The late answer below is sent to this handle.
    const HWND job = dlg->job().GetTargetHandle();
    Answer<CReqWriteSms>(1);
    EXPECT_EQ(mode.count(), 0);
    ASSERT_TRUE(dlg) << "released on a later turn, not inside the notification";
    EXPECT_FALSE(dlg->window()->isVisible());
    // Deferred deletes are not run by an ordinary call, so they are sent here by type. This stands
    // for the later turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);
    // An answer that comes after the window went is dropped, its response released.
    const long before = CHeapObject::LiveCount();
    auto* resp = new RespChar;
    resp->AddRef();
    // The release function travels with the message, so the response can be freed even when there
    // is no window left to handle it.
    PostMessage(job, WM_SMS_WRITE_RSP, kStepWrite, reinterpret_cast<LPARAM>(resp),
                ReleaseHeapObjectParam);
    resp->Release();
    RunPosted(loop);
    EXPECT_EQ(CHeapObject::LiveCount(), before);
    EXPECT_EQ(t.at(kSmsHandsetInbox)->GetItemCount(), 3);
}

TEST_F(SmsStorageJobTest, AnUpdateForSeveralRecipientsStoresACopyForEachFurtherOne) {
    SMSMessage* row = t.add(kSmsHandsetOutbox, kUnsent, "+1", "old", kSmsStorageSim);
    auto* changed = new SMSMessage(*row);
    changed->SetAddress(CString("+1;+2"));
    changed->SetText("new", false);
    SmsStorageJob job(ctx);
    ASSERT_TRUE(job.start(t.at(kSmsHandsetOutbox), changed, CString(kSmsStorageSim), 0, row));
    // The replace serves the first recipient alone. Once it is answered the row holds +1 and the
    // new text, and the job goes on with an ordinary write for +2.
    Answer<CReqReplaceSms>(1);
    EXPECT_EQ(SmsTestTree::addressOf(row), "+1");
    EXPECT_EQ(row->GetText(), "new");
    EXPECT_FALSE(job.ended());
    ASSERT_NE(WrittenMessage(), nullptr);
    EXPECT_EQ(SmsTestTree::addressOf(WrittenMessage()), "+2");
    Answer<CReqWriteSms>(1);
    EXPECT_TRUE(job.ended());
    std::vector<QString> stored;
    for (SMSMessage* m : t.at(kSmsHandsetOutbox)->item_list)
        stored.push_back(SmsTestTree::addressOf(m));
    EXPECT_EQ(stored, (std::vector<QString>{"+1", "+2"}));
    EXPECT_EQ(t.at(kSmsHandsetOutbox)->item_list.back()->GetText(), "new");
    // The update is told first, for the row replaced, then the save for the added copy, then the
    // end.
    EXPECT_EQ(notes, (std::vector<QString>{kNoteSmsThreadUpdate, kNoteSmsThreadSave,
                                           kNoteSmsDestroyDialog}));
}

TEST_F(SmsStorageJobTest, AJobThatEndsAtOnceReleasesItsOwnWindow) {
    SmsTestApp();
    ready = false;
    SmsRules rules(t.ctrl, &env);
    const SmsRuleResult r = rules.insertMessage(t.at(kSmsHandsetOutbox), new SMSMessage, {});
    ASSERT_EQ(r.kind, SmsRuleResult::kJob);
    env.boxes.expect("MSGBOX_CAPTION", "IDS_ERROR_WRITEMESSAGE", MB_TYPE_OK, 1);
    // The job was over before the launch returned, so there is no window to hand back. Callers
    // have to expect null here even though the rule asked for a job.
    EXPECT_EQ(SmsRules::launchSmsJobThread(r, ctx), nullptr);
    EXPECT_EQ(mode.count(), 0);
    EXPECT_TRUE(agent.Pending().empty());
    // The window may still be waiting for its deferred delete; without this it could be listed
    // among the top-level widgets below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), "smsJobThreadDlg") << "the window is gone";
    EXPECT_EQ(t.at(kSmsHandsetOutbox)->GetItemCount(), 0);
}

TEST(SmsDialogModeTest, EachWindowEntersAndLeavesOnceAndTheCountNeverGoesBelowZero) {
    SmsDialogMode mode;
    std::vector<bool> told;
    mode.setListener([&](bool busy) { told.push_back(busy); });
    // Leaving without having entered changes nothing and tells the listener nothing: the first
    // entry in told is the true of the first ticket.
    mode.leaveDlg();
    EXPECT_EQ(mode.count(), 0);
    {
        SmsDialogMode::Ticket download(&mode);
        SmsDialogMode::Ticket job(&mode);
        EXPECT_EQ(mode.count(), 2);
        job.release();
        // A ticket gives its place back once. If this second release counted, the total would drop
        // to 0 while download is still open.
        job.release();
        EXPECT_EQ(mode.count(), 1);
        // The place goes over to the new ticket and the count stays at 1. The emptied one must not
        // leave again when both are destroyed at the end of the block.
        SmsDialogMode::Ticket moved(std::move(download));
        EXPECT_EQ(mode.count(), 1);
    }
    EXPECT_EQ(mode.count(), 0);
    // The listener hears of the changes between none and some: 0 to 1 gives true and 1 to 0 gives
    // false, while 1 to 2 and 2 to 1 pass silently.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
