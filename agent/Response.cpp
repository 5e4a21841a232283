/*
 * Tracks live heap objects in one process-wide counter and lets whichever Release brings the count
 * to 0 delete the object; acquire-release ordering makes other holders' earlier writes visible to
 * the destructor.
 */
#include "Response.h"

namespace {
std::atomic<long> g_liveObjects{0};
}

CHeapObject::CHeapObject() : m_uRefCount(1) {
    g_liveObjects.fetch_add(1, std::memory_order_relaxed);
}

CHeapObject::~CHeapObject() {
    g_liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

unsigned CHeapObject::Release() {
    const unsigned left = m_uRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

long CHeapObject::LiveCount() {
    return g_liveObjects.load(std::memory_order_acquire);
}

void ReleaseHeapObjectParam(LPARAM lParam) {
    if (lParam) reinterpret_cast<CHeapObject*>(lParam)->Release();
}
