// The few operations the parsers need on a row of the parsed response, kept in one place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ATResult.h"

namespace atparse {

inline ATPARAM MakeInt(int v) {
    ATPARAM p;
    p.nKind = AT_PARAM_INT;
    p.nValue = v;
    return p;
}
// Copies by length, so the view needs no terminator and may end its life after the call.
inline ATPARAM MakeText(std::string_view s) {
    ATPARAM p;
    p.nKind = AT_PARAM_STRING;
    p.strText.assign(s.data(), s.size());
    return p;
}
inline ATPARAM MakeRange(int lo, int hi) {
    ATPARAM p;
    p.nKind = AT_PARAM_INT;
    p.nLow = lo;
    p.nHigh = hi;
    return p;
}
// nKind keeps its default 0, which is AT_PARAM_GROUP; the members are moved in, not copied.
inline ATPARAM MakeGroup(std::vector<ATPARAM> members) {
    ATPARAM p;
    p.children = std::move(members);
    return p;
}

inline void AddInt(ATROW& row, int v) {
    row.push_back(MakeInt(v));
}
inline void AddText(ATROW& row, std::string_view s) {
    row.push_back(MakeText(s));
}
inline void AddRange(ATROW& row, int lo, int hi) {
    row.push_back(MakeRange(lo, hi));
}
inline void AddParam(ATROW& row, ATPARAM p) {
    row.push_back(std::move(p));
}
inline std::size_t RowSize(const ATROW& row) {
    return row.size();
}
// There is no range check: i must be below RowSize(row). The reference is lost when the row grows.
inline const ATPARAM& RowAt(const ATROW& row, std::size_t i) {
    return row[i];
}
// A smaller n drops the last cells; a larger one would append default cells of kind 0.
inline void RowTruncate(ATROW& row, std::size_t n) {
    row.resize(n);
}
// The row belongs to the caller and is part of no ATRESULT until it is put into rows.
inline ATROW RowWithPrefix(std::string_view prefix) {
    ATROW row;
    AddText(row, prefix);
    return row;
}

}  // namespace atparse
