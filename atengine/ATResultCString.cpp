// The wide-text accessor of ATRESULT, apart so the rest builds before the string class.
#if __has_include("CString.h")
#include "ATResult.h"
#include "CString.h"

bool ATRESULT::GetCString(CString& out, unsigned row, unsigned col) const {
    out.Empty();
    std::string text;
    if (!GetStdString(text, row, col)) return false;
    out = text.c_str();
    return true;
}
#endif
