// A modem agent for tests of windows and controllers: the real posting methods with their state
// gates, but no job thread and no modem. Every request they queue is kept here until the test
// answers it; the state and unsolicited lines are set by the test and reach subscribers as the
// real agent's do, through the message bridge.
//
//   FakeComAgent agent;
//   agent.SetState(SYS_NETHOME);
//   view.Start(&agent);                      // posts its requests
//   auto* r = agent.Find<CReqCountSms>();
//   agent.Answer(r, 0, [](CResponse* p) { ... fill the value ... });
//   bridge.RunUntil(...);                    // the view receives the answer
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ComAgent.h"

struct ATCHANNEL;

class FakeComAgent : public CComAgent {
public:
    FakeComAgent();
    // Requests still pending are answered with AT_RC_CANCELLED, as a reset would.
    ~FakeComAgent() override;

    // The system state as the agent publishes it: the gates see it and unit 1 subscribers are told.
    void SetState(int state, int detail = 0);
    // One unsolicited line as the modem sends it ("+CMTI: \"SM\",3"; a two-line result as its
    // header, a line feed and its PDU), through the real unsolicited-result table to the units.
    // Answers whether a unit took it.
    bool Urc(const std::string& lines);

    // Answers every pending request with AT_RC_CANCELLED, as a reset does.
    void CancelAll();

    // From now on posting methods answer code instead of queueing (0 queues again).
    void RefuseWith(int code) { m_refuse = code; }

    // Requests queued and not answered yet, oldest first.
    const std::vector<CBaseReq*>& Pending() const { return m_pending; }
    // The class names of every request queued so far, answered or not ("CReqCountSms", ...).
    const std::vector<std::string>& Log() const { return m_log; }
    // The oldest pending request of class R, or null.
    template <class R>
    R* Find() const {
        for (CBaseReq* r : m_pending)
            if (auto* t = dynamic_cast<R*>(r)) return t;
        return nullptr;
    }

    // Answers a pending request the way the job thread does: a fresh response, filled by fill,
    // posted to the owner with wParam = result << 16 | step; the request is deleted.
    void Answer(CBaseReq* req, int result, const std::function<void(CResponse*)>& fill = {});
    // Answers the oldest pending request of class R; false when there is none.
    template <class R>
    bool AnswerFirst(int result, const std::function<void(CResponse*)>& fill = {}) {
        R* r = Find<R>();
        if (!r) return false;
        Answer(r, result, fill);
        return true;
    }

private:
    int Queue(CBaseReq* req);
    static void OnUrc(ATRESULT* line);

    std::vector<CBaseReq*> m_pending;
    std::vector<std::string> m_log;
    int m_refuse = 0;
    bool m_urcTaken = false;
    ATCHANNEL* m_channel = nullptr;
};
