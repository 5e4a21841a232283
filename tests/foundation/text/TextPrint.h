// Readable failure output for CString in tests.
#pragma once

#include <ostream>

#include "CString.h"
#include "TextConv.h"

inline void PrintTo(const CString& s, std::ostream* os) {
    *os << '"' << CStringToUtf8(s) << "\" (length " << s.m_nDataLength << ")";
}
