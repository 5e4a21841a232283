/*
 * Collects the requests that posting methods queue and lets a test complete them by hand. The
 * queue hook installed by the constructor puts each one in m_pending, and Answer or CancelAll
 * takes it out again. Unsolicited text runs through a parser channel whose plain callback finds
 * its agent through g_fake, so the agent built last gets the lines.
 */
#include "FakeComAgent.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "UrcTable.h"
#include "medrv.h"

namespace {

FakeComAgent* g_fake = nullptr;  // the one whose units the URC callback feeds

std::string ClassName(const CBaseReq& req) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(req).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(req).name();
    std::free(name);
    return out;
}

}  // namespace

FakeComAgent::FakeComAgent() {
    SetQueueHook([this](CBaseReq* req, bool) { return Queue(req); });
    Create();
    m_channel = medrv_create(nullptr);
    medrv_set_urc_callback(m_channel, &FakeComAgent::OnUrc);
    g_fake = this;
}

FakeComAgent::~FakeComAgent() {
    // An agent built later may have taken over g_fake; ending an older one must not cut it off.
    if (g_fake == this) g_fake = nullptr;
    medrv_free(m_channel);
    CancelAll();
}

void FakeComAgent::CancelAll() {
    std::vector<CBaseReq*> pending;
    // Emptied first, so a request queued while the cancellations run cannot disturb the loop.
    pending.swap(m_pending);
    for (CBaseReq* r : pending) CRequestQue::CancelRequest(r);
}

int FakeComAgent::Queue(CBaseReq* req) {
    m_log.push_back(ClassName(*req));
    // A refused request is still logged, with a suffix, and is deleted here: the caller gives up
    // req either way.
    if (m_refuse) {
        m_log.back() += " (refused)";
        delete req;
        return m_refuse;
    }
    m_pending.push_back(req);
    return 0;
}

void FakeComAgent::SetState(int state, int detail) {
    m_nSysState.store(state, std::memory_order_release);
    Unit(URC_UNIT_SYSSTATE)
        .SetValue(DualWord(static_cast<unsigned short>(state), static_cast<unsigned short>(detail)));
}

bool FakeComAgent::Urc(const std::string& lines) {
    // OnUrc sets this while the characters are fed, so one taken line among several is enough for
    // true.
    m_urcTaken = false;
    size_t from = 0;
    while (from < lines.size()) {
        size_t end = lines.find('\n', from);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (unsigned char c : "\r\n" + line + "\r\n") medrv_feed_char(m_channel, c);
        from = end + 1;
    }
    return m_urcTaken;
}

void FakeComAgent::OnUrc(ATRESULT* line) {
    if (!g_fake || !line) return;
    for (unsigned i = 0; i < URC_UNIT_COUNT; ++i)
        if (g_fake->Unit(i).Feed(line)) {
            g_fake->m_urcTaken = true;
            return;
        }
}

void FakeComAgent::Answer(CBaseReq* req, int result, const std::function<void(CResponse*)>& fill) {
    auto it = std::find(m_pending.begin(), m_pending.end(), req);
    // Only the pointer is compared, so a request already answered is ignored without being
    // touched.
    if (it == m_pending.end()) return;
    m_pending.erase(it);
    CResponse* resp = req->NewResponse();
    if (fill) fill(resp);
    NotifyOwner(req, result, resp);
    resp->Release();
    delete req;
}
