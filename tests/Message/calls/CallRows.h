// Call-list rows and lists for the call-model tests, written as the modem reports them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "CCallList.h"

// One +CLCC row: <idx>,<dir>,<stat>,<mode>,<mpty>,<number>,<type>,<alpha>
inline CALL Row(int idx, int dir, int stat, int mode = 0, int mpty = 0,
                const wchar_t* number = L"5550100", int type = 129, const wchar_t* alpha = L"") {
    CALL c;
    c.nIdx = static_cast<int16_t>(idx);
    c.nDir = static_cast<int16_t>(dir);
    c.nStat = static_cast<int16_t>(stat);
    c.nMode = static_cast<int16_t>(mode);
    c.nMpty = static_cast<int16_t>(mpty);
    c.strNumber = number;
    c.nType = static_cast<int16_t>(type);
    c.strAlpha = alpha;
    return c;
}

// A list filled as a fresh reading of the modem's call list is filled.
inline CCallList Reading(std::initializer_list<CALL> rows) {
    CCallList list;
    for (const CALL& r : rows) {
        CCall call;
        call.SetCall(r);
        list.AddCall(call);
    }
    return list;
}

inline std::wstring W(const CString& s) {
    return std::wstring(s.GetString(), static_cast<size_t>(s.GetLength()));
}

inline std::vector<int> Indices(const CCallList& list) {
    std::vector<int> out;
    for (const CCall& c : list) out.push_back(c.nIdx);
    return out;
}
