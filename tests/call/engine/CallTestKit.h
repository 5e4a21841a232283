// Call lists written as rows.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "CCallList.h"
#include "MainLoop.h"
#include "RunPosted.h"

namespace {

// Trailing fields may be left out: {1, 0, 2} gives idx 1, dir 0, stat 2, mpty 0 and the default
// number.
struct C {
    int idx, dir, stat, mpty = 0;
    const wchar_t* number = L"5551234";
};

inline CCallList L(std::initializer_list<C> calls) {
    CCallList l;
    for (const C& c : calls) {
        CALL r;
        r.nIdx = c.idx;
        r.nDir = c.dir;
        r.nStat = c.stat;
        r.nMode = 0;
        r.nMpty = c.mpty;
        r.nType = 129;
        r.strNumber = c.number;
        l.AddCall(CCall(r));
    }
    return l;
}

// Writes index and state alone, so {1, 0, 2} reads "[1:2]" and an empty list "[]"; a changed
// number or name does not show.
inline std::string Calls(const CCallList& l) {
    std::ostringstream o;
    o << "[";
    bool first = true;
    for (const CCall& c : l) {
        o << (first ? "" : " ") << c.nIdx << ":" << c.nStat;
        first = false;
    }
    o << "]";
    return o.str();
}

}  // namespace
