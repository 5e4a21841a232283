#include "CTime.h"

#include <ctime>

CTime CTime::GetCurrentTime() {
    return CTime(CTimeSpan::Wrap(std::time(nullptr)));
}
