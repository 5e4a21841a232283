// One row of the current-call list (+CLCC) as the modem reports it.
#pragma once

#include <cstdint>

#include "CString.h"

// +CLCC: <idx>,<dir>,<stat>,<mode>,<mpty>[,<number>,<type>[,<alpha>]]
// A column that is missing or not a number leaves -1 (or an empty text).
struct CALL {
    int16_t nIdx = -1;   // call index, 1 upward
    int16_t nDir = -1;   // 0 mobile originated, 1 mobile terminated
    int16_t nStat = -1;  // 0 active, 1 held, 2 dialing, 3 alerting, 4 incoming, 5 waiting
    int16_t nMode = -1;  // 0 voice
    int16_t nMpty = -1;  // 1 when part of a multiparty call
    CString strNumber;
    int16_t nType = -1;  // type of number: 145 international, 129 other
    CString strAlpha;    // the modem's name for the number, often empty
};
