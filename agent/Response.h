// Reference-counted answers of requests and values of unsolicited results.
//
// Whoever hands such an object to another window or thread adds one reference first; every
// receiver releases one; the release that reaches 0 deletes it. The count changes atomically, as
// the job thread releases its reference while the main thread may be releasing the receiver's.
#pragma once

#include <atomic>

#include "BaseTypes.h"
#include "CString.h"

class CHeapObject {
public:
    CHeapObject();
    CHeapObject(const CHeapObject&) = delete;
    CHeapObject& operator=(const CHeapObject&) = delete;
    virtual ~CHeapObject();

    void AddRef() { m_uRefCount.fetch_add(1, std::memory_order_relaxed); }
    // Answers the count left; the object is gone when that is 0.
    unsigned Release();
    unsigned RefCount() const { return m_uRefCount.load(std::memory_order_acquire); }

    // Objects alive in the process: lets tests see that every answer was released exactly once.
    static long LiveCount();

    std::atomic<unsigned> m_uRefCount;
};

// The release procedure of a posted message whose lParam holds one reference to a CHeapObject:
// the bridge calls it when it drops the message, so nothing leaks when the receiver is gone.
void ReleaseHeapObjectParam(LPARAM lParam);

// Receivers: releases the reference carried by lParam (null is allowed).
inline void ReleaseParam(LPARAM lParam) {
    ReleaseHeapObjectParam(lParam);
}

// Releases the message's reference however the handler leaves.
class HeldParam {
public:
    explicit HeldParam(LPARAM lParam) : m_lParam(lParam) {}
    ~HeldParam() { ReleaseParam(m_lParam); }
    HeldParam(const HeldParam&) = delete;
    HeldParam& operator=(const HeldParam&) = delete;
    template <class T>
    T* As() const {
        return dynamic_cast<T*>(reinterpret_cast<CHeapObject*>(m_lParam));
    }

private:
    LPARAM m_lParam;
};

class CResponse : public CHeapObject {
public:
    long m_lExtValue = 0;  // the request's user value
};

template <class T>
class CRespType : public CResponse {
public:
    T m_Value{};
};

// The extended error report (AT+CEER): the cause number and its text.
struct ERROREX {
    int nCause = -1;
    CString strReport;
};
