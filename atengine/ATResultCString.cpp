// The wide-text accessor of ATRESULT.
#include "ATResult.h"
#include "CString.h"

// Clearing out before the lookup leaves it empty when GetStdString fails.
bool ATRESULT::GetCString(CString& out, unsigned row, unsigned col) const {
    out.Empty();
    std::string text;
    if (!GetStdString(text, row, col)) return false;
    out = text.c_str();
    return true;
}
