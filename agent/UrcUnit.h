// URC units: one per kind of unsolicited result. A unit's worker recognises its lines and parses
// them into the unit's value; the unit keeps the current value and posts a copy to every
// subscriber. Event units report every occurrence, state units only changes, and a new subscriber
// of a state unit receives the value already known.
#pragma once

#include <list>
#include <mutex>

#include "ATResult.h"
#include "UrcValue.h"
#include "Wnd.h"

class CUrcWorker {
public:
    virtual ~CUrcWorker() = default;
    // A new value of the unit's type with one reference: a copy of from, or the default (with
    // m_bInvalid set) when from is null.
    virtual CUrcValue* NewValue(const CUrcValue* from) const = 0;
    virtual bool IsEvent() const = 0;
    // -1 the line is not this unit's, 0 recognised and the value unchanged, 1 stored.
    virtual int Parse(const ATRESULT* line, CUrcValue* value) const = 0;
};

template <unsigned N>
class CUrcConcreteWorker;

// The worker of a unit id; null above 20.
CUrcWorker* CreateUrcWorker(unsigned id);

struct WINCLIENT {
    HWND hWnd;
    UINT uMsg;
};

class CUrcUnit {
public:
    explicit CUrcUnit(unsigned id);
    ~CUrcUnit();
    CUrcUnit(const CUrcUnit&) = delete;
    CUrcUnit& operator=(const CUrcUnit&) = delete;

    unsigned Id() const { return m_uID; }
    bool IsEvent() const { return m_pWorker->IsEvent(); }

    // Appends the client (a window may be on the list more than once) and, for a state unit
    // with a known value, posts that value to it at once.
    void Subscribe(HWND hWnd, UINT msg);
    bool SendValueTo(HWND hWnd, UINT msg);
    // Removes every subscription of the window, so nothing more is posted to it.
    void Unsubscribe(HWND hWnd);
    void RemoveAllClients();
    size_t ClientCount() const;

    // Offers a line; answers whether it was this unit's.
    bool Feed(const ATRESULT* line);
    // The agent's own stores; answer whether the value changed.
    bool SetValue(const DualWord& value);
    bool SetValue(signed char value);
    bool SetValue(const CCallList& value);
    bool Reset();
    void Notify();

    // A copy of the current value with one reference for the caller.
    CUrcValue* GetValueCopy() const;

    // One lock over the values and client lists of all units.
    static std::recursive_mutex& Lock();

private:
    template <class T>
    bool Store(const T& value);

    const unsigned m_uID;
    CUrcValue* m_pValue;
    CUrcWorker* m_pWorker;
    std::list<WINCLIENT> m_Clients;
};
