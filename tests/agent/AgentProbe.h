// A message target for agent tests: records every message it receives on the main thread,
// reads what the tests look at from a reference-counted lParam, and releases it once.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "AgentDefs.h"
#include "MainLoop.h"
#include "Response.h"
#include "UrcValue.h"
#include "Wnd.h"

class AgentProbe : public CMsgTarget {
public:
    struct Got {
        UINT msg = 0;
        WPARAM w = 0;
        long ext = 0;
        bool hasValue = false;
        bool invalid = false;
        int first = -1;  // DualWord answers and values
        int second = -1;
        int number = -1;  // int and signed char values
    };

    ~AgentProbe() override { DetachTarget(); }
    HWND hwnd() const { return GetTargetHandle(); }

    void OnMessage(UINT msg, WPARAM w, LPARAM l) override {
        Got g;
        g.msg = msg;
        g.w = w;
        if (inspect) inspect(msg, w, l);
        if (auto* h = reinterpret_cast<CHeapObject*>(l)) {
            g.hasValue = true;
            if (auto* r = dynamic_cast<CResponse*>(h)) g.ext = r->m_lExtValue;
            if (auto* v = dynamic_cast<CUrcValue*>(h)) g.invalid = v->m_bInvalid != 0;
            const DualWord* d = nullptr;
            if (auto* a = dynamic_cast<CRespType<DualWord>*>(h)) d = &a->m_Value;
            if (auto* a = dynamic_cast<CUrcType<DualWord>*>(h)) d = &a->m_Value;
            if (d) {
                g.first = d->wFirst;
                g.second = d->wSecond;
            }
            if (auto* a = dynamic_cast<CUrcType<int>*>(h)) g.number = a->m_Value;
            if (auto* a = dynamic_cast<CUrcType<signed char>*>(h)) g.number = a->m_Value;
            if (auto* a = dynamic_cast<CRespType<signed char>*>(h)) g.number = a->m_Value;
            if (auto* a = dynamic_cast<CRespType<int>*>(h)) g.number = a->m_Value;
            h->Release();
        }
        got.push_back(g);
    }

    // The published system states, in order (unit 1 notices).
    std::vector<int> States() const {
        std::vector<int> s;
        for (const Got& g : got)
            if (g.msg == kStateMsg && g.w == URC_UNIT_SYSSTATE) s.push_back(g.first);
        return s;
    }
    const Got* Answer(UINT msg, unsigned step) const {
        for (const Got& g : got)
            if (g.msg == msg && RSP_STEP(g.w) == step) return &g;
        return nullptr;
    }
    size_t Count(UINT msg) const {
        size_t n = 0;
        for (const Got& g : got) n += g.msg == msg;
        return n;
    }

    static constexpr UINT kStateMsg = WM_URC_CALLBACK;
    std::vector<Got> got;
    std::function<void(UINT, WPARAM, LPARAM)> inspect;
};

// Runs the loop until done holds or a generous bound passes.
inline bool PumpUntil(CMainLoop& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return loop.RunUntil(done, bound);
}

// Handles everything posted to the main thread so far (posts arrive in order).
inline void Drain(CMessageBridge& loop) {
    AgentProbe sentinel;
    PostMessage(sentinel.hwnd(), 0x7FFF, 0, 0);
    loop.RunUntil([&] { return !sentinel.got.empty(); }, std::chrono::seconds(10));
}
