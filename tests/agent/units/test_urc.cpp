// URC workers and units: what each line gives, who hears of it, and when values go away.
#include <gtest/gtest.h>

#include <memory>

#include "../AgentProbe.h"
#include "ComAgent.h"
#include "UrcUnit.h"

namespace {

ATPARAM Int(int v) {
    return ATPARAM::MakeInt(v);
}
ATPARAM Text(const char* t) {
    return ATPARAM::MakeText(t);
}

// Builds a result with a single row, as one received line would give. Without columns it stands
// for a bare line such as RING.
ATRESULT Line(const char* prefix, std::vector<ATPARAM> cols = {}) {
    ATRESULT r;
    ATROW& row = r.AddRow(prefix);
    for (auto& c : cols) row.push_back(c);
    return r;
}

// Feeds one line to a fresh unit and answers the parse result and the value's copy.
template <class V>
int ParseOne(unsigned unit, const ATRESULT& line, V* out) {
    std::unique_ptr<CUrcWorker> w(CreateUrcWorker(unit));
    CUrcValue* v = w->NewValue(nullptr);
    const int rc = w->Parse(&line, v);
    // The cast is not checked, so V must be the value type of that unit whenever out is given. The
    // copy is taken before Release, which may free the value, and it is taken whatever Parse
    // returned.
    if (out) *out = static_cast<CUrcType<V>*>(v)->m_Value;
    v->Release();
    return rc;
}

}  // namespace

// The rows sit on both sides of the level bounds: -343 gives 5 while -344 gives 4, and -443 gives
// 1 while -444 gives 0. A reading of 0 gives level 0 although it is above -343. A missing or
// non-numeric column is still accepted as a line and means level 0.
TEST(UrcWorker, SignalLevelBoundsAndMissingColumn) {
    struct Row {
        std::vector<ATPARAM> cols;
        int level;
    };
    const Row rows[] =
        {
            {{Int(-343)}, 5}, {{Int(-344)}, 4}, {{Int(-363)}, 4},
            {{Int(-364)}, 3}, {{Int(-396)}, 2}, {{Int(-428)}, 1},
            {{Int(-443)}, 1}, {{Int(-444)}, 0}, {{}, 0},  // no column: no signal, not full signal
            {{Text("x")}, 0}, {{Int(0)}, 0},
        };
    for (const Row& r : rows) {
        // Starts outside the range of levels, so a value that was never written cannot pass for
        // level 0.
        int level = -1;
        EXPECT_EQ(ParseOne<int>(URC_UNIT_SIGNAL, Line("+ECSQ", r.cols), &level), 1);
        EXPECT_EQ(level, r.level);
    }
}

// Several units share the +EIND prefix, and a worker answers -1 when the number is meant for
// another one: 1 is for SMSREADY, 2 for PBREADY and 128 for SYSSTATE.
TEST(UrcWorker, EindGoesToItsUnitByValue) {
    const ATRESULT e1 = Line("+EIND", {Int(1)});
    const ATRESULT e2 = Line("+EIND", {Int(2)});
    const ATRESULT e128 = Line("+EIND", {Int(128)});
    const ATRESULT e4 = Line("+EIND", {Int(4)});
    signed char c = 0;
    EXPECT_EQ(ParseOne<signed char>(URC_UNIT_SMSREADY, e1, &c), 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(ParseOne<signed char>(URC_UNIT_SMSREADY, e2, &c), -1);
    EXPECT_EQ(ParseOne<signed char>(URC_UNIT_PBREADY, e2, &c), 1);
    DualWord d;
    EXPECT_EQ(ParseOne<DualWord>(URC_UNIT_SYSSTATE, e128, &d), 1);
    EXPECT_EQ(d.wFirst, SYS_ATREADY);
    // No unit takes the value 4. Passing no output skips the cast in ParseOne, which is what
    // allows one type to be used for all units here.
    for (unsigned u = 0; u < URC_UNIT_COUNT; ++u) EXPECT_EQ(ParseOne<int>(u, e4, nullptr), -1) << u;
}

// Checks which column ends up in which member, and what a shortened line gives.
TEST(UrcWorker, RecordsTakeTheirColumns) {
    CMsgInd m;
    EXPECT_EQ(ParseOne<CMsgInd>(URC_UNIT_NEWSMS, Line("+CMTI", {Text("SM"), Int(3)}), &m), 1);
    EXPECT_EQ(m.m_nIndex, 3);
    EXPECT_TRUE(m.m_strMem == L"SM");
    // ParseOne overwrites all of m from a new value, so the -1 comes from this line's missing
    // column and the earlier 3 cannot linger.
    EXPECT_EQ(ParseOne<CMsgInd>(URC_UNIT_NEWSMS, Line("+CMTI", {Text("SM")}), &m), 1);
    EXPECT_EQ(m.m_nIndex, -1);

    CSsnCode s;
    EXPECT_EQ(ParseOne<CSsnCode>(URC_UNIT_SSU,
                                 Line("+CSSU", {Int(2), Int(1), Text("+15550100"), Int(145)}), &s),
              1);
    EXPECT_EQ(s.m_nCode, 2);
    EXPECT_EQ(s.m_nIndex, 1);
    EXPECT_EQ(s.m_nType, 145);
    EXPECT_TRUE(s.m_strNumber == L"+15550100");

    // The registration line uses the same record as USSD: the first column becomes the status, the
    // third the text and the fourth m_nDcs. The text stays 00C0FFEE, although it consists of hex
    // digits.
    CUssdCode g;
    EXPECT_EQ(
        ParseOne<CUssdCode>(URC_UNIT_GPRSREG,
                            Line("+CGREG", {Int(1), Text("1A2B"), Text("00C0FFEE"), Int(2)}), &g),
        1);
    EXPECT_EQ(g.m_nStatus, 1);
    EXPECT_EQ(g.m_nDcs, 2);
    EXPECT_TRUE(g.m_strText == L"00C0FFEE");

    // A bare ERROR carries no number and is reported as 100, whereas +CME ERROR without its number
    // is not accepted at all.
    int err = 0;
    EXPECT_EQ(ParseOne<int>(URC_UNIT_CMEERROR, Line("ERROR"), &err), 1);
    EXPECT_EQ(err, 100);
    EXPECT_EQ(ParseOne<int>(URC_UNIT_CMEERROR, Line("+CME ERROR", {Int(30)}), &err), 1);
    EXPECT_EQ(err, 30);
    EXPECT_EQ(ParseOne<int>(URC_UNIT_CMEERROR, Line("+CME ERROR"), &err), -1);
}

// The coding scheme decides first and the character set only for the default alphabet. In UCS-2
// four digits make a character, so 004F 004B reads OK, and a text of three digits gives nothing. A
// line feed inside the text becomes CR LF, but a leading one stays alone and an existing pair is
// not doubled.
TEST(UrcWorker, UssdTextIsDecodedByItsCodingScheme) {
    struct Row {
        const char* text;
        int dcs;
        TeCharset charset;
        const wchar_t* want;
    };
    const Row rows[] = {
        {"004F004B", 72, TeCharset::Ira, L"OK"},           // UCS-2 scheme: hex, whatever the set
        {"004F004B", 15, TeCharset::Ira, L"004F004B"},     // default alphabet in IRA: as it is
        {"004F004B", 15, TeCharset::Ucs2, L"OK"},          // default alphabet through a UCS-2 set
        {"Balance 5", 15, TeCharset::Ucs2, L"Balance 5"},  // not hex after all: plain text
        {"414243", 0x44, TeCharset::Ucs2, L"ABC"},         // 8-bit data: two digits per byte
        {"0041", 0x11, TeCharset::Ira, L"A"},              // UCS-2 after a language indication
        {"A\nB", 15, TeCharset::Ira, L"A\r\nB"},
        {"\nA\r\nB", 15, TeCharset::Ira, L"\nA\r\nB"},
        {"004", 72, TeCharset::Ira, L""},
    };
    for (const Row& r : rows) {
        CUssdCode c;
        c.SetText(r.text, r.dcs, r.charset);
        EXPECT_TRUE(c.m_strText == r.want) << r.text << " dcs " << r.dcs;
    }
    // Parse has no argument for the character set and takes the shared one, so it is set here and
    // does not depend on which tests ran before.
    SetUssdTeCharset(TeCharset::Ira);
    CUssdCode u;
    EXPECT_EQ(
        ParseOne<CUssdCode>(URC_UNIT_USSD, Line("+CUSD", {Int(0), Text("004F004B"), Int(72)}), &u),
        1);
    EXPECT_EQ(u.m_nStatus, 0);
    EXPECT_EQ(u.m_nDcs, 72);
    EXPECT_TRUE(u.m_strText == L"OK");
}

// The set the agent believes in follows every AT+CSCS that the modem took.
TEST(UrcWorker, UssdCharsetFollowsEverySetTheModemTakes) {
    // IRA comes up again after UCS2, so the test also sees the set change back and not only away
    // from its first value.
    const std::pair<const char*, TeCharset> sets[] = {
        {"IRA", TeCharset::Ira},       {"UCS2_0x81", TeCharset::Ucs2}, {"GSM", TeCharset::Gsm},
        {"UCS2", TeCharset::Ucs2},     {"IRA", TeCharset::Ira},        {"UCS2_0x80", TeCharset::Ucs2},
    };
    for (const auto& [name, want] : sets) {
        CComAgent::OnCharset(name);
        EXPECT_EQ(GetUssdTeCharset(), want) << name;
    }
    CComAgent::OnCharset("HEX");  // a set the decoder has no rule for changes nothing
    EXPECT_EQ(GetUssdTeCharset(), TeCharset::Ucs2);
}

// Common ground for the unit tests. The loop is declared before the live count, so anything it
// allocates is already in the starting value. The member Drain hides the free function of that
// name, hence the explicit scope in its call.
class UrcUnitTest : public ::testing::Test {
protected:
    CMainLoop loop;
    long before = CHeapObject::LiveCount();
    void Drain() { ::Drain(loop); }
};

// The early probe subscribes before any line arrives and the late one after all of them. The early
// one must get one signal notice and two rings, the late one the known signal at once and no ring.
TEST_F(UrcUnitTest, StateUnitGivesAKnownValueToANewSubscriberAtOnceEventUnitNever) {
    // The probes are declared outside the inner scope so that they outlive the units, whose own
    // values must be gone before the final live count.
    AgentProbe early, late;
    {
        CUrcUnit signal(URC_UNIT_SIGNAL);
        CUrcUnit ring(URC_UNIT_RING);
        signal.Subscribe(early.hwnd(), 1);  // nothing known yet: nothing posted
        ring.Subscribe(early.hwnd(), 2);
        Drain();
        EXPECT_TRUE(early.got.empty());
        // Lies between the bounds -344 and -363, which makes it level 4, the number the late
        // subscriber is checked for.
        const ATRESULT ecsq = Line("+ECSQ", {Int(-350)});
        const ATRESULT ringLine = Line("RING");
        // Feed returns true because the line belongs to this unit, not because anything changed;
        // the repeated line below returns true as well.
        EXPECT_TRUE(signal.Feed(&ecsq));
        EXPECT_TRUE(signal.Feed(&ecsq));  // no change: no second notice
        EXPECT_TRUE(ring.Feed(&ringLine));
        EXPECT_TRUE(ring.Feed(&ringLine));  // every event counts
        signal.Subscribe(late.hwnd(), 1);
        ring.Subscribe(late.hwnd(), 2);
        Drain();
    }
    ASSERT_EQ(early.Count(1), 1u);
    EXPECT_EQ(early.Count(2), 2u);
    ASSERT_EQ(late.Count(1), 1u);
    EXPECT_EQ(late.got[0].number, 4);
    EXPECT_EQ(late.Count(2), 0u);
    EXPECT_EQ(CHeapObject::LiveCount(), before);
}

// Each change is posted as one copy holding a reference for every subscriber. With three probes
// the first sees a count of 3 and, as each releases its own, the last sees 1.
TEST_F(UrcUnitTest, OneCopyPerChangeSharedByAllSubscribersAndFreedByTheLastRelease) {
    AgentProbe a, b, c;
    std::vector<const void*> seen;
    std::vector<unsigned> counts;
    auto look = [&](UINT, WPARAM, LPARAM l) {
        // Kept as a bare address for comparison only; the object may be freed before the checks
        // run.
        seen.push_back(reinterpret_cast<const void*>(l));
        counts.push_back(reinterpret_cast<CHeapObject*>(l)->RefCount());
    };
    a.inspect = b.inspect = c.inspect = look;
    CUrcUnit unit(URC_UNIT_NEWSMS);
    for (AgentProbe* p : {&a, &b, &c}) unit.Subscribe(p->hwnd(), 9);
    const ATRESULT cmti = Line("+CMTI", {Text("SM"), Int(1)});
    unit.Feed(&cmti);
    // Has to be checked before draining, since the shared copy is gone once the last probe has
    // released it.
    EXPECT_EQ(CHeapObject::LiveCount(), before + 2);  // the unit's value and one shared copy
    Drain();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
    EXPECT_EQ(counts[0], 3u);  // the creation reference was released at posting
    EXPECT_EQ(counts[2], 1u);
    // The unit is still alive here and holds its own value, which is the one object left over.
    EXPECT_EQ(CHeapObject::LiveCount(), before + 1);
}

// The window subscribes twice with another one in between, so the removal must go through the
// whole list and still leave the neighbour in place.
TEST_F(UrcUnitTest, UnsubscribeRemovesEverySubscriptionOfTheWindow) {
    AgentProbe twice, other;
    CUrcUnit unit(URC_UNIT_RING);
    unit.Subscribe(twice.hwnd(), 1);
    unit.Subscribe(other.hwnd(), 1);
    unit.Subscribe(twice.hwnd(), 2);
    unit.Unsubscribe(twice.hwnd());
    EXPECT_EQ(unit.ClientCount(), 1u);
    const ATRESULT ring = Line("RING");
    unit.Feed(&ring);
    Drain();
    EXPECT_TRUE(twice.got.empty());
    EXPECT_EQ(other.got.size(), 1u);
}

// Three kinds of unit are fed in turn. The SMS unit reports the first line, the reset and the line
// after it, three notices in all; the repeated line and the second reset give none.
TEST_F(UrcUnitTest, ResetsAndRecordUnitsReportAsTheyShould) {
    AgentProbe p;
    CUrcUnit sms(URC_UNIT_SMSREADY);
    CUrcUnit gprs(URC_UNIT_GPRSREG);
    CUrcUnit sys(URC_UNIT_SYSSTATE);
    sms.Subscribe(p.hwnd(), 8);
    gprs.Subscribe(p.hwnd(), 10);
    sys.Subscribe(p.hwnd(), 1);
    const ATRESULT e1 = Line("+EIND", {Int(1)});
    const ATRESULT cg = Line("+CGREG", {Int(1)});
    const ATRESULT e128 = Line("+EIND", {Int(128)});
    sms.Feed(&e1);
    sms.Feed(&e1);
    EXPECT_TRUE(sms.Reset());   // known and not the default: told
    EXPECT_FALSE(sms.Reset());  // already reset: nothing
    sms.Feed(&e1);              // known again after the reset: told
    gprs.Feed(&cg);
    gprs.Feed(&cg);  // a record never equals the last: both told
    // SetValue returns whether the value changed, unlike Feed, whose result below is true although
    // the state stays at SYS_NETHOME. The subscriber therefore gets one message.
    EXPECT_TRUE(sys.SetValue(DualWord(SYS_NETHOME, 0)));
    EXPECT_FALSE(sys.SetValue(DualWord(SYS_NETHOME, 0)));
    EXPECT_TRUE(sys.Feed(&e128));  // the modem's "ready" after registration changes nothing
    Drain();
    EXPECT_EQ(p.Count(8), 3u);
    // The received list is shared by all three units in order of arrival, so index 1 is the reset
    // notice only because the SMS unit reports before the others.
    EXPECT_TRUE(p.got[1].invalid);
    EXPECT_EQ(p.Count(10), 2u);
    ASSERT_EQ(p.States().size(), 0u);  // subscribed with 1, not the probe's state message
    EXPECT_EQ(p.Count(1), 1u);
}
