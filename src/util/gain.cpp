// SPDX-License-Identifier: MIT
// Decibels and linear gain.
#include <cfloat>
#include <cmath>

#include "facts/facts.h"
#include "vantrel_c7e/util.h"

namespace {

// A zero (or infinite) gain reads as the level readbacks' floor.
using vc7e::level_floor_db;

} // namespace

extern "C" {

VC7E_API double util_db_to_linear_gain(double gain_db) { return std::pow(10.0, gain_db / 20.0); }

VC7E_API double util_linear_gain_to_db(double gain)
{
    const double r = std::log10(gain) * 20.0;
    if (std::fabs(r) > DBL_MAX)
        return level_floor_db;
    return r;
}

} // extern "C"
