// Shared pieces of the job and download tests: a count owner that only takes its answers, the
// one application object of the program, and small look-ups into the fake agent.
#pragma once

#include <QApplication>
#include <string>
#include <vector>

#include "FakeComAgent.h"
#include "ItemRequests.h"
#include "Response.h"
#include "Wnd.h"

// Stands for the SMS view controller: the recounts and the download's counts come to it.
struct CountOwner : CMsgTarget {
    std::vector<long> users;
    void OnMessage(UINT, WPARAM, LPARAM lParam) override {
        if (auto* r = reinterpret_cast<CResponse*>(lParam)) users.push_back(r->m_lExtValue);
        ReleaseParam(lParam);
    }
    ~CountOwner() override { DetachTarget(); }
};

// The program's one application object (SmsQtApp.cpp), made before the first test.
QApplication& SmsTestApp();

// Storages of the pending count requests, oldest first ("SM", "ME", ...).
inline std::vector<std::wstring> PendingCounts(const FakeComAgent& agent) {
    std::vector<std::wstring> out;
    for (CBaseReq* r : agent.Pending())
        if (auto* c = dynamic_cast<CReqCountSms*>(r)) out.push_back(c->m_Data.s[0].GetString());
    return out;
}
