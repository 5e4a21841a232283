/*
 * Checks the call record CCall together with the time types it counts with. Hand-written rows
 * enter through SetCall or a constructor, and the tests read back the stored columns, the state
 * predicates and the history a call gathers: start, connect time, duration and digits. Copy
 * construction, construction from a pointer, assignment and Update differ in how much of that
 * history they carry over or keep. Times hold whole seconds, so checks against the clock take a
 * reading before the step and allow equality.
 */
#include <gtest/gtest.h>

#include <climits>

#include "CallRows.h"

namespace {

TEST(CallTime, SpanPartsAndArithmetic) {
    const CTimeSpan span(1, 2, 3, 4);
    // 86400 + 2 * 3600 + 3 * 60 + 4 = 93784.
    EXPECT_EQ(span.GetTotalSeconds(), 93784);
    EXPECT_EQ(span.GetDays(), 1);
    EXPECT_EQ(span.GetHours(), 2);  // within the day
    // The day is counted in here: 24 + 2 = 26.
    EXPECT_EQ(span.GetTotalHours(), 26);
    EXPECT_EQ(span.GetMinutes(), 3);
    EXPECT_EQ(span.GetSeconds(), 4);

    const CTime t(1000);
    EXPECT_EQ((t - CTimeSpan(30)).GetTime(), 970);
    EXPECT_EQ((t + CTimeSpan(30)).GetTime(), 1030);
    EXPECT_EQ((t - CTime(400)).GetTotalSeconds(), 600);
    EXPECT_LT(CTime(1), CTime(2));
    // Times are 64-bit: past 2038 and before 1970 they count on; spans wrap like their 32 bits.
    EXPECT_EQ((CTime(INT32_MAX) + CTimeSpan(1)).GetTime(), int64_t{INT32_MAX} + 1);
    EXPECT_EQ((CTime(INT32_MIN) - CTimeSpan(1)).GetTime(), int64_t{INT32_MIN} - 1);
    EXPECT_LT(CTime(INT32_MAX), CTime(int64_t{INT32_MAX} + 1));
    // Both times lie past INT32_MAX, but their difference is small and fits a span.
    EXPECT_EQ((CTime(4102444800) - CTime(4102444800 - 90)).GetTotalSeconds(), 90);  // in 2100
    EXPECT_GT(CTime::GetCurrentTime().GetTime(), 1700000000);
}

TEST(CallNumber, Equality) {
    // One leading plus on either side is ignored and nothing more: a second plus, or one inside
    // the number, counts as a character. A lone plus still differs from an empty number, although
    // dropping it would leave both empty.
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    } cases[] = {
        {L"+123", L"123", true},  {L"123", L"+123", true},   {L"+123", L"+123", true},
        {L"", L"", true},         {L"", L"+", false},        {L"+", L"", false},
        {L"+", L"+", true},       {L"123", L"1234", false},  {L"++123", L"123", false},
        {L"12+3", L"123", false}, {L"+4415", L"4415", true}, {L"", L"123", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCall::NumberEquals(CString(c.a), CString(c.b)), c.equal)
            << "case " << (&c - cases);
    }
}

TEST(CallNumber, Emergency) {
    // The whole number must match after at most one plus, which is why the longer, shorter and
    // zero-prefixed forms further down are refused.
    for (const wchar_t* n : {L"112", L"+112", L"911", L"+911", L"999"}) {
        EXPECT_TRUE(CCall::IsEmergencyNumber(CString(n)));
    }
    for (const wchar_t* n : {L"", L"+", L"1120", L"11", L"0112", L"++112"}) {
        EXPECT_FALSE(CCall::IsEmergencyNumber(CString(n)));
    }
}

TEST(CallRecord, DefaultCall) {
    const CTime before = CTime::GetCurrentTime();
    const CCall c;
    // A call that no row has filled holds values outside those a row reports: index -1, direction
    // 2 and state 6, which reads as idle. Its start is stamped at construction, while a connect
    // time of 0 means it was never connected.
    EXPECT_EQ(c.nIdx, -1);
    EXPECT_EQ(c.nDir, 2);
    EXPECT_EQ(c.nStat, 6);
    EXPECT_EQ(c.nMode, -1);
    EXPECT_EQ(c.nMpty, 0);
    EXPECT_EQ(c.nType, -1);
    EXPECT_TRUE(c.IsIdle());
    EXPECT_FALSE(c.IsConnected());
    EXPECT_GE(c.m_tStart, before);
    EXPECT_EQ(c.m_tConnect.GetTime(), 0);
    EXPECT_EQ(c.m_tsDuration.GetTotalSeconds(), 0);
    EXPECT_EQ(c.m_pDtmf, nullptr);
}

TEST(CallRecord, SetCallAddsPlusToInternationalNumbers) {
    struct Case {
        const wchar_t* number;
        int type;
        const wchar_t* stored;
    } cases[] = {
        {L"123", 145, L"+123"}, {L"+123", 145, L"+123"}, {L"", 145, L""},
        {L"123", 129, L"123"},  {L"123", -1, L"123"},
    };
    // Type 145 puts a plus in front unless one is there already, and an empty number stays empty
    // rather than becoming a lone plus. Other types leave the number as it came.
    for (const Case& k : cases) {
        CCall c;
        c.SetCall(Row(1, 0, 0, 0, 0, k.number, k.type, L"Ann"));
        EXPECT_EQ(W(c.strNumber), k.stored) << "type " << k.type;
        EXPECT_EQ(W(c.strAlpha), L"Ann");
    }
}

// Which readings count as connected, and therefore start the connect time and the clock.
TEST(CallRecord, ConnectedStatesAndConnectTime) {
    // States 0 and 1 connect any number. An emergency number already counts as connected in states
    // 2 and 3, with or without the plus, but not when it is the incoming call of state 4.
    struct Case {
        int stat;
        const wchar_t* number;
        bool connected;
    } cases[] = {
        {0, L"5550100", true},   {1, L"5550100", true},  {2, L"5550100", false},
        {3, L"5550100", false},  {4, L"5550100", false}, {5, L"5550100", false},
        {2, L"+112", true},      {3, L"911", true},      {4, L"112", false},
        {-1, L"5550100", false},  // a row whose state column was unreadable
    };
    for (const Case& k : cases) {
        const CTime before = CTime::GetCurrentTime();
        CCall c;
        c.SetCall(Row(1, 0, k.stat, 0, 0, k.number));
        EXPECT_EQ(c.IsConnected(), k.connected) << "stat " << k.stat;
        if (k.connected) {
            EXPECT_GE(c.m_tConnect, before);
            // Tick adds one second per call instead of reading the clock, so the duration is
            // exactly 1 straight after SetCall. For a call that is not connected it returns null
            // and changes nothing.
            EXPECT_NE(c.Tick(), nullptr);
            EXPECT_EQ(c.m_tsDuration.GetTotalSeconds(), 1);
        } else {
            EXPECT_EQ(c.m_tConnect.GetTime(), 0);
            EXPECT_EQ(c.Tick(), nullptr);
            EXPECT_EQ(c.m_tsDuration.GetTotalSeconds(), 0);
        }
        // The constructor from a row does the same.
        EXPECT_EQ(CCall(Row(1, 0, k.stat, 0, 0, k.number)).IsConnected(), k.connected);
    }
}

TEST(CallRecord, StatePredicates) {
    const CCall mo(Row(1, 0, 3, 0, 1));
    EXPECT_TRUE(mo.IsOutgoing());
    EXPECT_TRUE(mo.IsMobileOriginated());
    EXPECT_FALSE(mo.IsMobileTerminated());
    EXPECT_TRUE(mo.IsMultiparty());
    const CCall waiting(Row(2, 1, 5));
    EXPECT_TRUE(waiting.IsWaiting());
    EXPECT_TRUE(waiting.IsIncomingOrWaiting());
    // Incoming means state 4 alone; state 5 is matched by IsWaiting and by the combined question.
    EXPECT_FALSE(waiting.IsIncoming());
    EXPECT_TRUE(waiting.IsMobileTerminated());
    EXPECT_FALSE(waiting.IsMultiparty());
}

TEST(CallRecord, FormatDuration) {
    struct Case {
        int stat;
        int seconds;
        const wchar_t* text;
        bool connected;
    } cases[] = {
        {0, 3725, L"1:02:05", true},
        {1, 0, L"0:00:00", true},
        {0, 86400 + 61, L"0:01:01", true},  // hours within the day
        {0, 23 * 3600 + 59 * 60 + 59, L"23:59:59", true},
        {2, 3725, L"0:00:00", false},
    };
    for (const Case& k : cases) {
        CCall c(Row(1, 0, k.stat));
        // Set directly, also for the unconnected call, to show that its duration is ignored. 3725
        // seconds are 1 * 3600 + 2 * 60 + 5, hence 1:02:05.
        c.m_tsDuration = CTimeSpan(k.seconds);
        CString out(L"old text");
        // The result tells whether the call is connected. The text is replaced either way, with
        // zeros when it is not.
        EXPECT_EQ(c.FormatDuration(out), k.connected);
        EXPECT_EQ(W(out), k.text);
    }
}

TEST(CallRecord, SetDurationMovesTheConnectTime) {
    CCall c(Row(1, 0, 0));
    const CTime before = CTime::GetCurrentTime();
    // The connect time becomes now minus the duration, so it must fall between the two clock
    // readings, each moved back by 90 seconds.
    c.SetDuration(CTimeSpan(90));
    const CTime after = CTime::GetCurrentTime();
    EXPECT_EQ(c.m_tsDuration.GetTotalSeconds(), 90);
    EXPECT_GE(c.m_tConnect, before - CTimeSpan(90));
    EXPECT_LE(c.m_tConnect, after - CTimeSpan(90));
}

TEST(CallRecord, DisplayName) {
    EXPECT_EQ(W(CCall(Row(1, 0, 0, 0, 0, L"555", 129, L"Bob")).GetDisplayName()), L"Bob");
    // Without a name the number is shown.
    EXPECT_EQ(W(CCall(Row(1, 0, 0, 0, 0, L"555", 129, L"")).GetDisplayName()), L"555");
}

TEST(CallRecord, Equality) {
    const CCall a(Row(1, 0, 0, 0, 0, L"+555", 145, L"Bob"));
    EXPECT_TRUE(a == &a);
    EXPECT_FALSE(a == nullptr);
    EXPECT_TRUE(a != nullptr);
    // Name and type are not compared.
    const CCall renamed(Row(1, 0, 0, 0, 0, L"+555", 129, L"Other"));
    EXPECT_TRUE(a == &renamed);
    // Every other column is, the number exactly.
    for (const CALL& r :
         {Row(2, 0, 0, 0, 0, L"+555"), Row(1, 1, 0, 0, 0, L"+555"), Row(1, 0, 1, 0, 0, L"+555"),
          Row(1, 0, 0, 1, 0, L"+555"), Row(1, 0, 0, 0, 1, L"+555"), Row(1, 0, 0, 0, 0, L"555")}) {
        // Each row differs from the first call in one compared column. The last lacks only the
        // plus, so this comparison is stricter than NumberEquals.
        const CCall other(r);
        EXPECT_TRUE(a != &other) << other.nIdx << other.nDir << other.nStat << other.nMode
                                 << other.nMpty;
    }
    // The same call is the same index, direction and mode, whatever its state.
    EXPECT_TRUE(a.IsSameCall(CCall(Row(1, 0, 1, 0, 1, L"999"))));
    EXPECT_FALSE(a.IsSameCall(CCall(Row(1, 1, 0))));
    EXPECT_FALSE(a.IsSameCall(CCall(Row(1, 0, 0, 1))));
}

TEST(CallDtmf, SetAndClear) {
    CCall c;
    EXPECT_TRUE(c.SetDtmf(CString(L"12#")));
    ASSERT_NE(c.m_pDtmf, nullptr);
    // The digits sit behind a pointer that is null when there are none; an empty string and a null
    // pointer both clear it.
    CString* kept = c.m_pDtmf;
    c.SetDtmf(CString(L"9"));
    EXPECT_EQ(c.m_pDtmf, kept);  // the string is reused
    EXPECT_EQ(W(*c.m_pDtmf), L"9");
    // Source and target are the same string here, so it must not be emptied before it is read.
    c.SetDtmf(*c.m_pDtmf);  // its own digits
    EXPECT_EQ(W(*c.m_pDtmf), L"9");
    EXPECT_TRUE(c.SetDtmf(CString()));
    EXPECT_EQ(c.m_pDtmf, nullptr);
    c.SetDtmf(CString(L"1"));
    c.SetDtmf(static_cast<const CString*>(nullptr));
    EXPECT_EQ(c.m_pDtmf, nullptr);
}

TEST(CallCopy, CopiesOwnTheirDigits) {
    CCall a(Row(3, 0, 0, 0, 0, L"555"));
    a.SetDtmf(CString(L"1234"));
    a.m_tsDuration = CTimeSpan(42);

    CCall copy(a);
    ASSERT_NE(copy.m_pDtmf, nullptr);
    // SetDtmf rewrites the string in place, so a shared one would change the digits of both calls.
    EXPECT_NE(copy.m_pDtmf, a.m_pDtmf);
    EXPECT_EQ(W(*copy.m_pDtmf), L"1234");
    EXPECT_EQ(copy.m_tsDuration.GetTotalSeconds(), 42);

    // Construction from a pointer takes the columns, start and duration but leaves the digits
    // behind. The calls still compare equal, because digits are not compared.
    const CCall fromPointer(&a);
    EXPECT_EQ(fromPointer.m_pDtmf, nullptr);
    EXPECT_TRUE(fromPointer == &a);
    EXPECT_EQ(fromPointer.m_tsDuration.GetTotalSeconds(), 42);
    EXPECT_EQ(fromPointer.m_tStart, a.m_tStart);

    // A null source gives the same index and state as a default call.
    const CCall fromNull(static_cast<const CCall*>(nullptr));
    EXPECT_EQ(fromNull.nIdx, -1);
    EXPECT_EQ(fromNull.nStat, 6);
}

TEST(CallCopy, AssignmentKeepsTheEarlierStartAndIsSelfSafe) {
    CCall older(Row(1, 0, 2));
    older.m_tStart = CTime(100);
    CCall newer(Row(1, 0, 0, 0, 0, L"555", 129, L"Bob"));
    newer.m_tStart = CTime(200);
    newer.m_tConnect = CTime(210);
    newer.m_tsDuration = CTimeSpan(7);
    newer.SetDtmf(CString(L"55"));

    // The target's start, 100, is earlier than 200 and stays; connect time, duration, state, name
    // and digits come from the source.
    older = newer;
    EXPECT_EQ(older.m_tStart.GetTime(), 100);
    EXPECT_EQ(older.m_tConnect.GetTime(), 210);
    EXPECT_EQ(older.m_tsDuration.GetTotalSeconds(), 7);
    EXPECT_EQ(older.nStat, 0);
    EXPECT_EQ(W(older.strAlpha), L"Bob");
    ASSERT_NE(older.m_pDtmf, nullptr);
    EXPECT_NE(older.m_pDtmf, newer.m_pDtmf);

    CCall& self = older;
    // Assigning a call to itself must not release the digits it is about to copy.
    older = self;
    ASSERT_NE(older.m_pDtmf, nullptr);
    EXPECT_EQ(W(*older.m_pDtmf), L"55");

    older = CCall(Row(1, 0, 0));  // a source without digits drops them
    EXPECT_EQ(older.m_pDtmf, nullptr);
}

TEST(CallCopy, UpdateKeepsHistory) {
    CCall c(Row(1, 0, 2, 0, 0, L"555", 129, L"Bob"));
    c.m_tStart = CTime(100);
    c.m_tsDuration = CTimeSpan(5);
    c.SetDtmf(CString(L"7"));
    ASSERT_EQ(c.m_tConnect.GetTime(), 0);

    CCall reading(Row(1, 0, 0, 0, 1, L"556", 145, L"New name"));
    const CTime before = CTime::GetCurrentTime();
    // Unlike assignment, this takes the current columns from the reading but keeps the start,
    // duration and digits gathered so far. Going from state 2 to 0 connects the call, so a connect
    // time that was 0 is stamped now.
    c.Update(reading);
    EXPECT_EQ(c.nStat, 0);
    EXPECT_EQ(c.nMpty, 1);
    EXPECT_EQ(c.nType, 145);
    EXPECT_EQ(W(c.strNumber), L"+556");
    EXPECT_EQ(W(c.strAlpha), L"Bob");  // a name once known stays
    EXPECT_GE(c.m_tConnect, before);
    EXPECT_EQ(c.m_tStart.GetTime(), 100);
    EXPECT_EQ(c.m_tsDuration.GetTotalSeconds(), 5);
    ASSERT_NE(c.m_pDtmf, nullptr);

    // Connected already: the connect time does not move.
    c.m_tConnect = CTime(150);
    c.Update(CCall(Row(1, 0, 1)));
    EXPECT_EQ(c.m_tConnect.GetTime(), 150);
}

}  // namespace
