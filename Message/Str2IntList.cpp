/*
 * Queues numbers per storage name: added at the back, taken from the front.
 */
#include "Str2IntList.h"

void Str2IntList::InsertFreeIdx(const CString& storage, int index) {
    (*this)[storage].push_back(index);
}

bool Str2IntList::GetFreeIdx(const CString& storage, int* out) {
    auto it = find(storage);
    // A null out fails before the pop, so no index is lost.
    if (it == end() || it->second.empty() || !out) return false;
    *out = it->second.front();
    it->second.pop_front();
    return true;
}
