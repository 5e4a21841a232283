// Requests end to end: each answer reaches its owner once, as message, result << 16 | step and
// a response that is released exactly once (the fixture checks that nothing stays alive).
#include "AgentFixture.h"
#include "ItemRequests.h"

namespace {

// Posts requests to an agent that a simulated modem has brought to home registration and checks
// what returns to the asking window. The tests share one path: post with a step number, pump the
// message loop until the probe holds the answer of that step, then compare the packed result, the
// value and often the modem's own state. The step ties an answer to its request, so it must not
// repeat within one probe and message. Objects such as out, in and back go in by pointer and are
// filled while the request runs, so they must outlive the answer.
const std::vector<int> kHome = {SYS_DISC, SYS_CONN, SYS_ATREADY, SYS_PINREADY, SYS_NETHOME};

class Requests : public AgentE2E {
protected:
    // The base fixture has to be ready before the modem is plugged in. The fatal assertion keeps
    // the test body from running when the start-up did not pass through exactly these states.
    void SetUp() override {
        AgentE2E::SetUp();
        Plug();
        ASSERT_TRUE(WaitStates(kHome)) << Join(probe.States());
    }
    // Waits for the answer of one step and checks that it came once.
    const AgentProbe::Got* AnswerOf(AgentProbe& p, UINT msg, unsigned step) {
        // A fatal assertion is not possible in a function that returns a value. After a timeout
        // the result is null, which is why callers check the pointer before they read from it.
        EXPECT_TRUE(Pump([&] { return p.Answer(msg, step) != nullptr; })) << "step " << step;
        size_t n = 0;
        for (const auto& g : p.got) n += g.msg == msg && RSP_STEP(g.w) == step;
        EXPECT_EQ(n, 1u) << "step " << step;
        return p.Answer(msg, step);
    }
};

}  // namespace

TEST_F(Requests, SmsWriteReadSendAndErase) {
    AgentProbe owner;
    SMSMessage out;
    out.SetAsSubmit();
    out.SetAddress(CString(L"+15550123"));
    out.SetText("Hello from the agent", false);
    // The trailing 11 is the caller's own mark and has to come back unchanged as ext of the
    // answer.
    ASSERT_EQ(agent().PostWriteSms(owner.hwnd(), WM_RSP_CALLBACK, 1, &out, CString(L"SM"), 11), 0);
    const auto* w = AnswerOf(owner, WM_RSP_CALLBACK, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->w, MAKE_RSP_WPARAM(0, 1));
    EXPECT_EQ(w->number, 1);
    EXPECT_EQ(w->ext, 11);
    // The write leaves the storage slot it used in the index list of out. Calling front() on an
    // empty list is undefined, hence the fatal check first.
    ASSERT_FALSE(out.GetIndexList().empty());
    const int index = out.GetIndexList().front();

    SMSMessage in;
    ASSERT_EQ(agent().PostReadSms(owner.hwnd(), WM_RSP_CALLBACK, 2, &in, CString(L"SM"), index, 0),
              0);
    const auto* r = AnswerOf(owner, WM_RSP_CALLBACK, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->w, MAKE_RSP_WPARAM(0, 2));
    EXPECT_EQ(r->number, 1);
    EXPECT_EQ(in.GetText(), "Hello from the agent");

    // Sends the message that step 1 stored. One entry in sent afterwards also shows that storing
    // it did not transmit it.
    ASSERT_EQ(agent().PostSendSms(owner.hwnd(), WM_RSP_CALLBACK, 3, &out, 0), 0);
    const auto* s = AnswerOf(owner, WM_RSP_CALLBACK, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, MAKE_RSP_WPARAM(0, 3));
    EXPECT_EQ(s->number, 1);
    EXPECT_EQ(sim().state().sms.sent.size(), 1u);

    ASSERT_EQ(agent().PostEraseSms(owner.hwnd(), WM_RSP_CALLBACK, 4, &in, 0), 0);
    const auto* e = AnswerOf(owner, WM_RSP_CALLBACK, 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->w, MAKE_RSP_WPARAM(0, 4));
    EXPECT_EQ(e->number, 1);
    // Modem slots count from 1 and this container from 0, so slot 1 is element 0. The erase was
    // given in, the copy read back, and must empty the slot it was read from.
    EXPECT_FALSE(sim().state().sms.sm[size_t(index - 1)].has_value());
}

TEST_F(Requests, ContactWriteAndReadBack) {
    AgentProbe owner;
    PhoneBookItem entry;
    entry.SetNameAndNumber(CString(L"Ada"), CString(L"+15550199"), 1);
    entry.SetIndex(3);
    ASSERT_EQ(agent().PostWritePbk(owner.hwnd(), WM_RSP_CALLBACK, 5, &entry, CString(L"SM"), 0), 0);
    const auto* w = AnswerOf(owner, WM_RSP_CALLBACK, 5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->w, MAKE_RSP_WPARAM(0, 5));
    EXPECT_EQ(w->number, 1);

    PhoneBookItem back;
    ASSERT_EQ(agent().PostReadPbk(owner.hwnd(), WM_RSP_CALLBACK, 6, &back, CString(L"SM"), 3, 0),
              0);
    const auto* r = AnswerOf(owner, WM_RSP_CALLBACK, 6);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->w, MAKE_RSP_WPARAM(0, 6));
    EXPECT_EQ(r->number, 1);
    CString name, number;
    back.GetNameAndNumber(name, number);
    EXPECT_TRUE(name == L"Ada");
    EXPECT_TRUE(number == L"+15550199");

    // A replace works on the request's own copy: the caller may drop its entry at once.
    {
        PhoneBookItem changed(back);
        changed.SetNameAndNumber(CString(L"Grace"), CString(L"+15550198"), 1);
        // changed goes out of scope before the loop is pumped for step 7, while back stays alive
        // because the request writes the new name into it.
        ASSERT_EQ(agent().PostReplacePbk(owner.hwnd(), WM_RSP_CALLBACK, 7, &back, changed, 0), 0);
    }
    const auto* p = AnswerOf(owner, WM_RSP_CALLBACK, 7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->w, MAKE_RSP_WPARAM(0, 7));
    // name still holds Ada from the read, so Grace can only come from the updated back.
    back.GetNameAndNumber(name, number);
    EXPECT_TRUE(name == L"Grace");
}

TEST_F(Requests, DialAnswerAndEndWithTheCallListPolledWhileCallsExist) {
    AgentProbe owner;
    AgentProbe calls;
    std::vector<size_t> sizes;
    std::vector<bool> outgoing;
    // Takes the size and direction out while the message is handled and keeps no pointer to the
    // list. Both vectors grow together, so their last elements describe the same notice.
    calls.inspect = [&](UINT, WPARAM, LPARAM l) {
        const auto* v = reinterpret_cast<const CUrcType<CCallList>*>(l);
        sizes.push_back(v->m_Value.size());
        outgoing.push_back(v->m_Value.IsOutgoing());
    };
    ASSERT_TRUE(agent().Subscribe(URC_UNIT_CALLLIST, calls.hwnd(), 54007));

    ASSERT_EQ(agent().PostMakeCall(owner.hwnd(), WM_RSP_CALLBACK, 1, CString(L"5550123"), 0), 0);
    const auto* d = AnswerOf(owner, WM_RSP_CALLBACK, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->w, MAKE_RSP_WPARAM(0, 1));
    // back() on an empty vector is undefined, so the first wait tests for that. Later waits can
    // rely on the entry recorded here.
    ASSERT_TRUE(Pump([&] { return !sizes.empty() && sizes.back() == 1; }));
    EXPECT_TRUE(outgoing.back());
    // The far end answers; only the poll can tell.
    const size_t clcc = CountCommands("AT+CLCC");
    sim().remoteAnswer();
    // An answered call stays in the list but no longer counts as outgoing, so the size remains 1
    // while the direction flag turns false.
    ASSERT_TRUE(Pump([&] { return !outgoing.empty() && !outgoing.back() && sizes.back() == 1; }));
    EXPECT_GT(CountCommands("AT+CLCC"), clcc);

    ASSERT_EQ(agent().PostEndCall(owner.hwnd(), WM_RSP_CALLBACK, 2, 0), 0);
    const auto* e = AnswerOf(owner, WM_RSP_CALLBACK, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->w, MAKE_RSP_WPARAM(0, 2));
    ASSERT_TRUE(Pump([&] { return sizes.back() == 0; }));

    // An incoming call: RING makes the agent read the list; answer it and end it.
    ASSERT_GE(sim().ring("+15550111"), 0);
    ASSERT_TRUE(Pump([&] { return sizes.back() == 1; }));
    ASSERT_EQ(agent().PostAnswerCall(owner.hwnd(), WM_RSP_CALLBACK, 3, 0), 0);
    const auto* a = AnswerOf(owner, WM_RSP_CALLBACK, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->w, MAKE_RSP_WPARAM(0, 3));
    ASSERT_EQ(agent().PostEndCall(owner.hwnd(), WM_RSP_CALLBACK, 4, 0), 0);
    ASSERT_NE(AnswerOf(owner, WM_RSP_CALLBACK, 4), nullptr);
    ASSERT_TRUE(Pump([&] { return sizes.back() == 0; }));
    // With no call left the poll stops.
    const size_t after = CountCommands("AT+CLCC");
    const size_t pings = CountCommands("AT");
    // Two further keep-alive pings serve as the clock: the agent is seen working on while the
    // number of list queries stands still. The wait for an empty list has to come first, or a last
    // poll could still raise the count.
    ASSERT_TRUE(Pump([&] { return CountCommands("AT") >= pings + 2; }));
    EXPECT_EQ(CountCommands("AT+CLCC"), after);
    // Ends the subscription while the probe and the vectors its handler writes to still exist.
    agent().Unsubscribe(URC_UNIT_CALLLIST, calls.hwnd());
}

TEST_F(Requests, FailuresCarryTheirCodeAndRefusalsPostNothing) {
    AgentProbe owner;
    modemsim::Fault f;
    f.kind = modemsim::FaultKind::CmeError;
    f.command = "AT+CIMI";
    f.value = 100 + 3;  // an arbitrary error number
    sim().addFault(f);
    ASSERT_EQ(agent().PostGetIMSI(owner.hwnd(), WM_RSP_CALLBACK, 29, 0), 0);
    const auto* g = AnswerOf(owner, WM_RSP_CALLBACK, 29);
    ASSERT_NE(g, nullptr);
    // The modem's error number travels in the upper half: 103 << 16 | 29 is 6750237.
    EXPECT_EQ(g->w, MAKE_RSP_WPARAM(103, 29));
    // A power-on is refused at home registration through the return value alone. Draining the loop
    // afterwards gives a stray answer the chance to show up in the count.
    EXPECT_EQ(agent().PostPowerOn(owner.hwnd(), WM_RSP_CALLBACK, 30, true, 0), ERR_SYS_STATE);
    Drain(loop());
    EXPECT_EQ(owner.got.size(), 1u);
}

TEST_F(Requests, SignalReachesEverySubscriberAndANewOneAtOnce) {
    AgentProbe a, b;
    ASSERT_TRUE(agent().Subscribe(URC_UNIT_SIGNAL, a.hwnd(), 1173));
    sim().setSignal(31);
    // Raw strength 31 arrives as level 5. An earlier level may be reported first, so the wait
    // looks at the latest notice and accepts more than one.
    ASSERT_TRUE(Pump([&] { return a.Count(1173) >= 1 && a.got.back().number == 5; }));
    ASSERT_TRUE(agent().Subscribe(URC_UNIT_SIGNAL, b.hwnd(), 1173));
    // The signal does not change after b subscribes, so its single notice is the stored value,
    // equal to the last one a received.
    ASSERT_TRUE(Pump([&] { return b.Count(1173) == 1; }));
    EXPECT_EQ(b.got[0].number, a.got.back().number);
    agent().Unsubscribe(URC_UNIT_SIGNAL, a.hwnd());
    agent().Unsubscribe(URC_UNIT_SIGNAL, b.hwnd());
}
