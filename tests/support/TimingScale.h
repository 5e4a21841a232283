// Scales the core's timing table for one scope; the production values come back however the
// scope ends, a failed assertion included.
#pragma once

#include "Timing.h"

class ScopedTimingScale {
public:
    explicit ScopedTimingScale(double scale) : m_saved(GetTimingScale()) { SetTimingScale(scale); }
    ~ScopedTimingScale() { SetTimingScale(m_saved); }
    ScopedTimingScale(const ScopedTimingScale&) = delete;
    ScopedTimingScale& operator=(const ScopedTimingScale&) = delete;

private:
    double m_saved;
};
