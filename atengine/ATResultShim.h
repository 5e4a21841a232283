// Temporary stand-in for the parsed-response types until the channel's header lands.
#pragma once
#include <string>
#include <vector>

enum { AT_PARAM_STRING = 1, AT_PARAM_INT = 3 };

struct ATPARAM {
    int nKind = 0;
    std::string strText;
    int nValue = 0;
    int nLow = 0;
    int nHigh = 0;
    std::vector<ATPARAM> children;
};

struct ATROW : std::vector<ATPARAM> {};

struct ATRESULT {
    int nResult = 0;
    std::vector<ATROW> rows;
};
