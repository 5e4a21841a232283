// Free record numbers per storage name, in the order they were given back.
#pragma once

#include <cwchar>
#include <list>
#include <map>

#include "CString.h"

struct Str2IntListLess {
    bool operator()(const CString& a, const CString& b) const {
        return std::wcscmp(a.GetString(), b.GetString()) < 0;
    }
};

class Str2IntList : public std::map<CString, std::list<int>, Str2IntListLess> {
public:
    Str2IntList() = default;
    virtual ~Str2IntList() = default;

    // Appends index to the storage's list, making the list when the storage has none.
    void InsertFreeIdx(const CString& storage, int index);
    // Takes the first index of the storage's list; false when there is none.
    bool GetFreeIdx(const CString& storage, int* out);
};
