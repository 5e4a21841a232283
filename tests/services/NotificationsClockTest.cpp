// The notification centre and the clocks.
#include <gtest/gtest.h>

#include "Clock.h"
#include "NotificationCenter.h"
#include "TestApp.h"

namespace {

TEST(NotificationCenter, DeliversByNameAndSender) {
    NotificationCenter nc;
    // Each counter's address doubles as the identity of its observer, and the addresses of me and
    // other stand for senders; their values play no part for the latter.
    int a = 0, any = 0, fromMe = 0;
    int me = 0, other = 0;
    nc.addObserver(&a, kNoteOnSmsInsert, [&](const Notification& n) {
        ++a;
        EXPECT_EQ(n.name, kNoteOnSmsInsert);
    });
    // An empty name receives posts of all names, so this counter reaches 3 after the three posts
    // below.
    nc.addObserver(&any, QString(), [&](const Notification&) { ++any; });
    // The last argument limits delivery to one sender, so of the two inserts only the one from me
    // counts.
    nc.addObserver(&fromMe, kNoteOnSmsInsert, [&](const Notification&) { ++fromMe; }, &me);
    nc.postNotificationName(kNoteOnSmsInsert, &other);
    nc.postNotificationName(kNoteOnSmsInsert, &me);
    nc.postNotificationName(kNoteSmsListItemChanged);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(any, 3);
    EXPECT_EQ(fromMe, 1);
    nc.removeObserver(&a);
    // The removal matches nothing and has no effect: the counter still goes from 3 to 4 with the
    // next post.
    nc.removeObserver(&any, kNoteSmsListItemChanged);  // not registered under that name
    nc.postNotificationName(kNoteOnSmsInsert);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(any, 4);
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesAndOthersDuringAPost) {
    NotificationCenter nc;
    std::vector<std::string> calls;
    struct Observer {
        int id;
    };
    auto* first = new Observer{1};
    Observer second{2}, third{3};
    // The callback goes on using its captures after removing and deleting its observer, so the
    // centre must keep the running callable alive until it returns.
    nc.addObserver(first, "n", [&, first](const Notification&) {
        calls.push_back("first");
        nc.removeObserver(first);
        delete first;  // gone for good, inside its own call
        nc.removeObserver(&third);
        nc.addObserver(&second, "n", [&](const Notification&) { calls.push_back("late"); });
    });
    nc.addObserver(&second, "n", [&](const Notification&) { calls.push_back("second"); });
    nc.addObserver(&third, "n", [&](const Notification&) { calls.push_back("third"); });
    nc.postNotificationName("n");
    // Changes made during a post take effect unevenly: third is skipped although its turn was
    // still to come, while the newly added "late" waits for the next post.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    nc.postNotificationName("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "late"}));
}

TEST(NotificationCenter, UserInfoLeavesOutMissingObjects) {
    // Null pointers and an invalid QVariant leave no key behind, so a receiver can test with
    // contains. The index -1 is an ordinary value and stays.
    const QVariantMap info = UserInfo()
                                 .set(kItemIndex, -1)
                                 .setMessage(kItemMessage, nullptr)
                                 .setFolder(kItemFolder, static_cast<MFolder<SMSMessage>*>(nullptr))
                                 .set(kItemBool, QVariant());
    EXPECT_EQ(info.keys(), QStringList{kItemIndex});
    EXPECT_EQ(info.value(kItemIndex).toInt(), -1);

    auto* msg = reinterpret_cast<SMSMessage*>(0x1000);  // carried, never touched
    const QVariantMap withMsg = UserInfo().setMessage(kItemMessage, msg);
    ASSERT_TRUE(withMsg.contains(kItemMessage));
    EXPECT_EQ(withMsg.value(kItemMessage).value<classToObject>().pMsg, msg);
}

TEST(ManualClock, RunsTimersInOrderAtTheirOwnMoments) {
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0));
    ManualClock clock(start);
    std::vector<std::pair<std::string, qint64>> runs;
    // Records the clock's time inside the callback, which shows that it stands at the timer's due
    // moment and not at the end of the advance.
    auto at = [&](const char* what) { runs.emplace_back(what, start.msecsTo(clock.now())); };
    clock.after(300, [&] { at("once 300"); });
    int tick = 0, every = 0;
    // The callback reads the id through a reference. That works because timers run only inside
    // advance, by which time the id has been assigned.
    every = clock.every(100, [&] {
        at("every 100");
        if (++tick == 3) clock.cancel(every);  // cancels itself
    });
    const int dropped = clock.after(150, [&] { at("cancelled"); });
    clock.cancel(dropped);
    clock.cancel(dropped);  // twice is harmless
    // Runs the ticks at 100 and 200, then leaves the clock at 250 with nothing due there.
    clock.advance(250);
    EXPECT_EQ(start.msecsTo(clock.now()), 250);
    // Moves on to 1250, but the third tick at 300 cancels the repetition, so there is none at 400
    // and nothing stays pending.
    clock.advance(1000);
    // Timers due at the same moment run in the order they were made.
    const std::vector<std::pair<std::string, qint64>> expected = {
        {"every 100", 100}, {"every 100", 200}, {"once 300", 300}, {"every 100", 300}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(clock.pending(), 0);
}

TEST(QtClock, TimersFireOnTheEventLoopAndCancelHolds) {
    TestApp();
    QtClock clock;
    int once = 0, repeated = 0, cancelled = 0;
    clock.after(1, [&] { ++once; });
    int id = 0;
    // The id is assigned before the event loop gets to run the first tick, so the callback cancels
    // the right timer.
    id = clock.every(1, [&] {
        if (++repeated == 3) clock.cancel(id);
    });
    const int never = clock.after(1, [&] { ++cancelled; });
    clock.cancel(never);
    ASSERT_TRUE(PumpUntil([&] { return once == 1 && repeated == 3; }));
    // One more timer as a fence: anything still due from the cancelled ones would come first.
    bool fence = false;
    clock.after(5, [&] { fence = true; });
    ASSERT_TRUE(PumpUntil([&] { return fence; }));
    EXPECT_EQ(repeated, 3);
    EXPECT_EQ(cancelled, 0);
    // Allows a second of difference, as the two times are read one after the other.
    EXPECT_LE(std::abs(clock.now().msecsTo(QDateTime::currentDateTime())), 1000);
}

}  // namespace
