/*
 * Checks CCallList, which holds calls and sums up their states as bits in m_uStatus. Each row
 * becomes a CCall and passes through AddCall, which sets bits as it goes, while the multiparty
 * count m_nMpty waits for UpdateStatus. A long-lived list takes in later readings through
 * UpdateCall, Merge or assignment, so that calls still present keep their history. GetNewCalls and
 * GetEndedCalls compare two readings without changing them, unless one of them is also the out
 * list.
 */
#include <gtest/gtest.h>

#include "CallRows.h"

namespace {

// Readings of the call list to the summary bits, the way the request layer builds them.
TEST(CallListStatus, RowsToBits) {
    // The multiparty flag selects the conference bit for the call's state, and an emergency number
    // adds its own bit beside the state bit. Calls of mode 1 or 2 are refused, so they leave no
    // trace in the bits.
    struct Case {
        const char* what;
        std::vector<CALL> rows;
        uint32_t bits;
        int mpty;  // after a recount
    } cases[] = {
        {"none", {}, 0, 0},
        {"dialing", {Row(1, 0, 2)}, CS_DIALING, 0},
        {"alerting", {Row(1, 0, 3)}, CS_ALERTING, 0},
        {"incoming", {Row(1, 1, 4)}, CS_INCOMING, 0},
        {"waiting behind active", {Row(1, 0, 0), Row(2, 1, 5)}, CS_ACTIVE | CS_WAITING, 0},
        {"held", {Row(1, 0, 1)}, CS_HELD, 0},
        {"conference", {Row(1, 0, 0, 0, 1), Row(2, 1, 0, 0, 1)}, CS_ACTIVE_MPTY, 2},
        {"held conference and active",
         {Row(1, 0, 1, 0, 1), Row(2, 1, 1, 0, 1), Row(3, 0, 0)},
         CS_HELD_MPTY | CS_ACTIVE,
         2},
        {"emergency dialing", {Row(1, 0, 2, 0, 0, L"+112", 145)}, CS_DIALING | CS_EMERGENCY, 0},
        {"emergency active", {Row(1, 0, 0, 0, 0, L"911")}, CS_ACTIVE | CS_EMERGENCY, 0},
        {"data call refused", {Row(1, 0, 0, 1)}, 0, 0},
        {"fax call refused beside voice", {Row(1, 0, 0, 2), Row(2, 1, 4)}, CS_INCOMING, 0},
        {"unknown state", {Row(1, 0, 9)}, 0, 0},
        {"unreadable state", {Row(1, 0, -1)}, 0, 0},
    };
    for (const Case& k : cases) {
        CCallList list;
        for (const CALL& r : k.rows) {
            CCall c;
            c.SetCall(r);
            // Only the mode decides whether a call is accepted. A voice call in state 9 or -1 is
            // stored too, though it contributes no bit.
            EXPECT_EQ(list.AddCall(c), r.nMode == 0) << k.what;
        }
        EXPECT_EQ(list.m_uStatus, k.bits) << k.what;
        EXPECT_EQ(list.m_nMpty, 0) << k.what;  // adding never counts multiparty calls
        // The recount must give the same bits that adding built up one call at a time, and it
        // fills in the multiparty count.
        list.UpdateStatus();
        EXPECT_EQ(list.m_uStatus, k.bits) << k.what;
        EXPECT_EQ(list.m_nMpty, k.mpty) << k.what;
    }
}

TEST(CallListStatus, ModeOtherThanVoiceLeavesTheListAlone) {
    CCallList list = Reading({Row(1, 0, 0)});
    // State 4 would have set CS_INCOMING had the call been let in.
    EXPECT_FALSE(list.AddCall(CCall(Row(2, 1, 4, 1))));
    EXPECT_EQ(Indices(list), std::vector<int>{1});
    EXPECT_EQ(list.m_uStatus, CS_ACTIVE);
}

// What the user may do, asked of the whole list (index 0) and of single calls.
TEST(CallListStatus, Questions) {
    CCallList conference = Reading({Row(1, 0, 0, 0, 1), Row(2, 1, 0, 0, 1), Row(3, 1, 1)});
    EXPECT_TRUE(conference.IsActive());
    EXPECT_FALSE(conference.IsActiveInMpty());  // not yet recounted: m_nMpty is 0
    conference.UpdateStatus();
    EXPECT_TRUE(conference.IsActiveInMpty());
    EXPECT_TRUE(conference.IsActiveInMpty(2));
    // Call 3 is held and carries no multiparty flag, so it is no part of the conference although
    // the list has one.
    EXPECT_FALSE(conference.IsActiveInMpty(3));
    EXPECT_FALSE(conference.IsHeldInMpty());
    EXPECT_TRUE(conference.IsHeld(3));
    EXPECT_FALSE(conference.IsHeld(1));
    EXPECT_TRUE(conference.IsInMpty(1));
    EXPECT_FALSE(conference.IsInMpty(3));
    EXPECT_TRUE(conference.IsInCall(3));
    // Two active calls in a conference and one held single call: the held side decides here, and
    // the same question is false further down, where the conference is the held one.
    EXPECT_TRUE(conference.HasActiveAndSingleHeld());
    // False when active and held calls exist together; the emergency and empty lists below have
    // neither and give true.
    EXPECT_FALSE(conference.IsNotActiveAndHeld());
    EXPECT_TRUE(conference.CanSendDtmf());
    EXPECT_TRUE(conference.CanSendDtmf(1));
    // Asked of one call, the answer depends on that call's own state: held is not enough, even
    // while others are active.
    EXPECT_FALSE(conference.CanSendDtmf(3));
    EXPECT_FALSE(conference.CanSendDtmf(9));  // no such call
    EXPECT_FALSE(conference.IsIdle());
    EXPECT_EQ(conference.GetCallState(3), 1);
    EXPECT_EQ(conference.GetCallState(9), -1);

    // One call flagged as multiparty is not a multiparty call yet.
    CCallList lone = Reading({Row(1, 0, 0, 0, 1)});
    // Recounted first, so the answers below come from there being a single flagged call and not
    // from a count still at 0.
    lone.UpdateStatus();
    EXPECT_TRUE(lone.IsActive());
    EXPECT_FALSE(lone.IsActiveInMpty());
    EXPECT_FALSE(lone.IsActiveInMpty(1));

    CCallList heldConference = Reading({Row(1, 0, 1, 0, 1), Row(2, 0, 1, 0, 1), Row(3, 0, 0)});
    heldConference.UpdateStatus();
    EXPECT_FALSE(heldConference.HasActiveAndSingleHeld());
    EXPECT_TRUE(heldConference.IsHeldInMpty());
    EXPECT_FALSE(heldConference.IsNotActiveAndHeld());

    // An emergency call counts as connected while it is still alerting, so it is in call and may
    // send digits before anyone answers.
    CCallList emergency = Reading({Row(1, 0, 3, 0, 0, L"112")});
    EXPECT_TRUE(emergency.IsOutgoing());
    EXPECT_TRUE(emergency.IsAlerting(1));
    EXPECT_FALSE(emergency.IsDialing(1));
    EXPECT_TRUE(emergency.IsEmergency());
    EXPECT_TRUE(emergency.IsEmergency(1));
    EXPECT_TRUE(emergency.IsInCall());
    EXPECT_TRUE(emergency.CanSendDtmf(1));
    EXPECT_TRUE(emergency.IsNotActiveAndHeld());

    // The counterpart with an ordinary number: dialing alone is neither in call nor ready for
    // digits.
    CCallList ordinaryDial = Reading({Row(1, 0, 2)});
    EXPECT_TRUE(ordinaryDial.IsDialing());
    EXPECT_FALSE(ordinaryDial.IsInCall());
    EXPECT_FALSE(ordinaryDial.CanSendDtmf());

    CCallList ringing = Reading({Row(1, 0, 0), Row(2, 1, 5)});
    EXPECT_TRUE(ringing.HasIncomingOrWaiting());
    EXPECT_TRUE(ringing.IsWaiting(2));
    EXPECT_FALSE(ringing.IsIncoming());

    const CCallList idle;
    EXPECT_TRUE(idle.IsIdle());
    EXPECT_FALSE(idle.IsActive());
    EXPECT_TRUE(idle.IsNotActiveAndHeld());
}

TEST(CallListFind, ByStateAndNumber) {
    // The rows are ordered so that taking the first match would go wrong: the waiting call stands
    // before the incoming one, and the alerting call before the dialing one.
    CCallList list = Reading({Row(1, 1, 5), Row(2, 0, 3), Row(3, 1, 4), Row(4, 0, 2)});
    ASSERT_NE(list.FindIncomingOrWaiting(), nullptr);
    EXPECT_EQ(list.FindIncomingOrWaiting()->nIdx, 3);  // incoming before waiting
    EXPECT_EQ(list.FindWaiting()->nIdx, 1);
    EXPECT_EQ(list.FindOutgoing()->nIdx, 4);  // dialing before alerting
    EXPECT_EQ(list.FindByState(0), nullptr);
    EXPECT_EQ(list.FindCall(2)->nStat, 3);
    EXPECT_EQ(list.FindCall(7), nullptr);

    // All four numbers match with or without the plus, so direction and start time decide. Calls
    // 1, 3 and 4 are outgoing and start at 300, 500 and 500; call 3 wins because a later call must
    // start strictly later to replace it.
    CCallList mo = Reading({Row(1, 0, 1, 0, 0, L"+4415", 145), Row(2, 1, 0, 0, 0, L"4415"),
                            Row(3, 0, 0, 0, 0, L"4415"), Row(4, 0, 2, 0, 0, L"4415")});
    // Starts are set by hand because the rows of one reading are all stamped at about the same
    // second.
    mo.FindCall(1)->m_tStart = CTime(300);
    mo.FindCall(2)->m_tStart = CTime(900);  // terminated: never chosen
    mo.FindCall(3)->m_tStart = CTime(500);
    mo.FindCall(4)->m_tStart = CTime(500);
    ASSERT_NE(mo.FindLatestMoCall(CString(L"+4415")), nullptr);
    EXPECT_EQ(mo.FindLatestMoCall(CString(L"+4415"))->nIdx, 3);  // the first of a tie
    EXPECT_EQ(mo.FindLatestMoCall(CString(L"999")), nullptr);
    // The pointer leads to the call stored in the list, so digits set through it are found again
    // under index 3.
    mo.FindLatestMoCall(CString(L"4415"))->SetDtmf(CString(L"1#"));
    EXPECT_NE(mo.FindCall(3)->m_pDtmf, nullptr);
}

TEST(CallListFind, Iteration) {
    CCallList list = Reading({Row(2, 0, 0), Row(1, 1, 5)});
    // GetNextCall returns the call at the position and moves the position on. At the end it
    // returns null, and goes on doing so when asked again.
    CCallList::Position pos = list.GetFirstCallPosition();
    std::vector<int> seen;
    while (CCall* c = list.GetNextCall(pos)) seen.push_back(c->nIdx);
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));  // order of arrival, not of index
    EXPECT_EQ(list.GetNextCall(pos), nullptr);

    const CCallList& cl = list;
    CCallList::ConstPosition cpos = cl.GetFirstCallPosition();
    EXPECT_EQ(cl.GetNextCall(cpos)->nIdx, 2);
}

TEST(CallListEdit, RemoveHeadAndRemoveCall) {
    CCallList list = Reading({Row(1, 0, 0, 0, 0, L"555"), Row(2, 1, 4)});
    list.FindCall(1)->SetDtmf(CString(L"9"));
    CCall out;
    ASSERT_TRUE(list.RemoveHead(out));
    EXPECT_EQ(out.nIdx, 1);
    // The removed call is handed over whole, digits included.
    ASSERT_NE(out.m_pDtmf, nullptr);
    EXPECT_EQ(list.m_uStatus, CS_ACTIVE | CS_INCOMING);  // left for the caller to recount
    EXPECT_FALSE(list.RemoveCall(1));
    EXPECT_TRUE(list.RemoveCall(2));
    // The CS_ACTIVE bit left over from RemoveHead is gone as well, so the bits were recounted from
    // the remaining calls and not just cleared for call 2.
    EXPECT_EQ(list.m_uStatus, 0u);
    EXPECT_FALSE(list.RemoveHead(out));
}

// A call moves from dialing to active: the summary must forget that anyone is dialing.
TEST(CallListEdit, UpdateCallClearsThePreviousState) {
    CCallList list = Reading({Row(1, 0, 2)});
    EXPECT_TRUE(list.UpdateCall(CCall(Row(1, 0, 0))));
    EXPECT_EQ(list.m_uStatus, CS_ACTIVE);
    EXPECT_FALSE(list.IsDialing());

    // A state still held by another call stays in the summary.
    CCallList two = Reading({Row(1, 0, 1), Row(2, 0, 1)});
    // Call 1 is still held, so CS_HELD must survive call 2 leaving that state.
    EXPECT_TRUE(two.UpdateCall(CCall(Row(2, 0, 0))));
    EXPECT_EQ(two.m_uStatus, CS_HELD | CS_ACTIVE);
}

TEST(CallListEdit, UpdateCallTakesNameAndDigits) {
    CCallList list = Reading({Row(1, 0, 2, 0, 0, L"555")});
    CCall same(Row(1, 0, 2, 0, 0, L"555", 129, L"Bob"));
    same.SetDtmf(CString(L"12"));
    // The name and digits are taken over even so. The result speaks only of the compared columns,
    // so a caller that redraws on true does not learn of a new name this way.
    EXPECT_FALSE(list.UpdateCall(same));  // nothing that compares has changed
    EXPECT_EQ(W(list.FindCall(1)->strAlpha), L"Bob");
    ASSERT_NE(list.FindCall(1)->m_pDtmf, nullptr);
    EXPECT_EQ(W(*list.FindCall(1)->m_pDtmf), L"12");

    CCall renamed(Row(1, 0, 3, 0, 0, L"555", 129, L"Robert"));
    EXPECT_TRUE(list.UpdateCall(renamed));
    // A name fills an empty one but does not replace one already known.
    EXPECT_EQ(W(list.FindCall(1)->strAlpha), L"Bob");
    EXPECT_EQ(list.FindCall(1)->nStat, 3);
    ASSERT_NE(list.FindCall(1)->m_pDtmf, nullptr);  // digits survive an update without any

    // An index the list does not have is added as a new call, which counts as a change.
    EXPECT_TRUE(list.UpdateCall(CCall(Row(2, 1, 5))));
    EXPECT_EQ(Indices(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.m_uStatus, CS_ALERTING | CS_WAITING);
}

TEST(CallListMerge, UpdatesAddsAndRemoves) {
    CCallList mine = Reading({Row(1, 0, 0, 0, 0, L"555")});
    mine.FindCall(1)->m_tStart = CTime(100);
    mine.FindCall(1)->SetDtmf(CString(L"3"));
    mine.FindCall(1)->m_tsDuration = CTimeSpan(40);

    // Call 1 goes from active to held and brings a name, and call 2 is new. The merge must take
    // both in while call 1 keeps its start, digits and duration, which a reading does not carry.
    const CCallList reading =
        Reading({Row(1, 0, 1, 0, 0, L"555", 129, L"Bob"), Row(2, 1, 5, 0, 0, L"777")});
    EXPECT_TRUE(mine.Merge(reading));
    EXPECT_EQ(Indices(mine), (std::vector<int>{1, 2}));
    const CCall* one = mine.FindCall(1);
    EXPECT_EQ(one->nStat, 1);
    EXPECT_EQ(one->m_tStart.GetTime(), 100);
    EXPECT_EQ(one->m_tsDuration.GetTotalSeconds(), 40);
    EXPECT_NE(one->m_pDtmf, nullptr);
    EXPECT_EQ(W(one->strAlpha), L"Bob");
    EXPECT_EQ(mine.m_uStatus, CS_HELD | CS_WAITING);

    EXPECT_FALSE(mine.Merge(reading));  // nothing new the second time
    // Merging a list with itself must neither lose calls nor report a change.
    EXPECT_FALSE(mine.Merge(mine));

    // Call 1 is absent from this reading and therefore removed, while call 2 goes from waiting to
    // active. Its bit replaces both earlier ones.
    EXPECT_TRUE(mine.Merge(Reading({Row(2, 1, 0, 0, 0, L"777")})));
    EXPECT_EQ(Indices(mine), std::vector<int>{2});
    EXPECT_EQ(mine.m_uStatus, CS_ACTIVE);

    // An empty reading means that every call has ended, so it empties the list and counts as a
    // change.
    EXPECT_TRUE(mine.Merge(CCallList()));
    EXPECT_TRUE(mine.empty());
    EXPECT_TRUE(mine.IsIdle());
}

TEST(CallListMerge, AssignmentMergesAndIsSelfSafe) {
    CCallList mine = Reading({Row(1, 0, 0, 0, 1, L"555", 129, L"Bob"), Row(2, 0, 0, 0, 1)});
    mine.FindCall(1)->m_tStart = CTime(100);
    // Assignment goes through the list call by call instead of replacing it: call 1 keeps its
    // start of 100 and its name, although the new row has neither. Code that wants a plain
    // replacement must start from a new list.
    mine = Reading({Row(1, 0, 1, 0, 1, L"555"), Row(2, 0, 1, 0, 1), Row(3, 1, 4)});
    EXPECT_EQ(mine.FindCall(1)->m_tStart.GetTime(), 100);
    EXPECT_EQ(W(mine.FindCall(1)->strAlpha), L"Bob");
    EXPECT_EQ(mine.m_nMpty, 2);  // recounted, unlike a plain reading
    EXPECT_EQ(mine.m_uStatus, CS_HELD_MPTY | CS_INCOMING);

    CCallList& self = mine;
    mine = self;
    EXPECT_EQ(Indices(mine), (std::vector<int>{1, 2, 3}));

    CCallList copy(mine);
    EXPECT_TRUE(copy == mine);
    EXPECT_EQ(copy.m_uStatus, mine.m_uStatus);
}

TEST(CallListMerge, Equality) {
    struct Case {
        const char* what;
        CCallList a, b;
        bool equal;
    } cases[] = {
        {"both empty", {}, {}, true},
        {"same calls", Reading({Row(1, 0, 0), Row(2, 1, 5)}), Reading({Row(1, 0, 0), Row(2, 1, 5)}),
         true},
        {"other order", Reading({Row(2, 1, 5), Row(1, 0, 0)}),
         Reading({Row(1, 0, 0), Row(2, 1, 5)}), true},
        {"names differ", Reading({Row(1, 0, 0, 0, 0, L"5", 129, L"A")}),
         Reading({Row(1, 0, 0, 0, 0, L"5", 129, L"B")}), true},
        {"other index", Reading({Row(1, 0, 0), Row(2, 1, 5)}),
         Reading({Row(1, 0, 0), Row(3, 1, 5)}), false},
        {"one more", Reading({Row(1, 0, 0)}), Reading({Row(1, 0, 0), Row(2, 1, 5)}), false},
        {"one empty", Reading({Row(1, 0, 0)}), {}, false},
        {"other state", Reading({Row(1, 0, 0)}), Reading({Row(1, 0, 1)}), false},
    };
    // Compared both ways round, since a one-sided search would miss the extra call: each call of
    // the shorter list is also found in the longer one.
    for (const Case& k : cases) {
        EXPECT_EQ(k.a == k.b, k.equal) << k.what;
        EXPECT_EQ(k.b == k.a, k.equal) << k.what;
    }
}

// Two readings in a row: which calls appeared and which ended.
TEST(CallListChanges, NewAndEndedCalls) {
    // Calls are matched by index, direction and mode, so a change of state alone makes a call
    // neither new nor ended. When an index comes back with the other direction, the old call has
    // ended and another has begun, and the index appears in both lists.
    struct Case {
        const char* what;
        CCallList older, newer;
        std::vector<int> added, ended;
    } cases[] = {
        {"first call", {}, Reading({Row(1, 0, 2)}), {1}, {}},
        {"dial answered", Reading({Row(1, 0, 3)}), Reading({Row(1, 0, 0)}), {}, {}},
        {"call answered", Reading({Row(1, 1, 4)}), Reading({Row(1, 1, 0)}), {}, {}},
        {"held", Reading({Row(1, 0, 0)}), Reading({Row(1, 0, 1)}), {}, {}},
        {"hung up", Reading({Row(1, 0, 0)}), {}, {}, {1}},
        {"rejected before answer", Reading({Row(1, 1, 4)}), {}, {}, {1}},
        {"index taken over", Reading({Row(1, 0, 0)}), Reading({Row(1, 1, 4)}), {1}, {1}},
        {"held index taken over", Reading({Row(1, 0, 1)}), Reading({Row(1, 1, 5)}), {1}, {1}},
        {"other direction", Reading({Row(1, 0, 2)}), Reading({Row(1, 1, 4)}), {1}, {1}},
        {"waiting arrives",
         Reading({Row(1, 0, 0)}),
         Reading({Row(1, 0, 0), Row(2, 1, 5)}),
         {2},
         {}},
        {"one of two ends",
         Reading({Row(1, 0, 0), Row(2, 1, 5)}),
         Reading({Row(2, 1, 0)}),
         {},
         {1}},
        {"swap", Reading({Row(1, 0, 0)}), Reading({Row(2, 1, 4)}), {2}, {1}},
    };
    for (const Case& k : cases) {
        CCallList added = Reading({Row(9, 0, 0)});  // stale content goes
        // The result is true exactly when the out list ends up with calls in it. Only its indices
        // are checked, because the status bits of the stale call are not reset with it.
        EXPECT_EQ(k.older.GetNewCalls(k.newer, added), !k.added.empty()) << k.what;
        EXPECT_EQ(Indices(added), k.added) << k.what;
        CCallList ended;
        EXPECT_EQ(k.older.GetEndedCalls(k.newer, ended), !k.ended.empty()) << k.what;
        EXPECT_EQ(Indices(ended), k.ended) << k.what;
    }
}

TEST(CallListChanges, EndedCallsAreTheOldCopies) {
    const CCallList older = Reading({Row(1, 0, 0, 0, 0, L"555")});
    const CCallList newer = Reading({Row(1, 1, 4, 0, 0, L"777")});
    CCallList ended;
    // Index 1 is in both lists with different directions. What comes out is the older call, with
    // its last state and number, and the bits of the out list follow from that copy.
    ASSERT_TRUE(older.GetEndedCalls(newer, ended));
    EXPECT_EQ(ended.front().nStat, 0);
    EXPECT_EQ(W(ended.front().strNumber), L"555");
    EXPECT_EQ(ended.m_uStatus, CS_ACTIVE);

    // The status of the out list is not reset, only added to.
    CCallList added;
    // A bit set beforehand shows this: CS_HELD stays although no call in the result is held. For
    // exact bits, pass a fresh list.
    added.m_uStatus = CS_HELD;
    ASSERT_TRUE(older.GetNewCalls(newer, added));
    EXPECT_EQ(added.m_uStatus, CS_HELD | CS_INCOMING);
}

TEST(CallListChanges, OutListMayBeAnInput) {
    CCallList older = Reading({Row(1, 0, 0)});
    CCallList newer = Reading({Row(1, 0, 0), Row(2, 1, 5)});
    // The out list is the newer reading itself, so the result must be worked out before that list
    // is cleared; calls 1 and 2 shrink to the new call 2.
    ASSERT_TRUE(older.GetNewCalls(newer, newer));
    EXPECT_EQ(Indices(newer), std::vector<int>{2});
    CCallList gone = Reading({Row(2, 1, 5)});
    // Here the out list is the object the method is called on. Clearing it first would lose call
    // 1, the very call to be reported.
    ASSERT_TRUE(older.GetEndedCalls(gone, older));
    EXPECT_EQ(Indices(older), std::vector<int>{1});
}

TEST(CallListTicks, OnlyConnectedCallsCount) {
    // The states are active, held, waiting and dialing. The dialing call counts only because its
    // number is an emergency one.
    CCallList list =
        Reading({Row(1, 0, 0), Row(2, 0, 1), Row(3, 1, 5), Row(4, 0, 2, 0, 0, L"999")});
    // Each pass adds one second to every connected call, held ones included, so two passes give 2,
    // 2, 0 and 2.
    list.TickDurations();
    list.TickDurations();
    std::vector<int> seconds;
    for (const CCall& c : list) seconds.push_back(c.m_tsDuration.GetTotalSeconds());
    EXPECT_EQ(seconds, (std::vector<int>{2, 2, 0, 2}));
}

}  // namespace
