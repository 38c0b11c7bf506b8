// SPDX-License-Identifier: MIT
// Per-sample attack and release coefficients and hold counts of the dynamics blocks (48 kHz).
#include <algorithm>
#include <cmath>

#include "facts/facts.h"
#include "vantrel_c7e/util.h"

namespace {

// Hold counts are samples at the DSP's rate.
constexpr auto samples_per_ms_u = static_cast<uint32_t>(vc7e::dsp_samples_per_ms);

} // namespace

extern "C" {

VC7E_API double util_calc_attack(double attack_ms)
{
    double e = vc7e::attack_floor_exponent;
    if (!(attack_ms <= vc7e::attack_floor_ms)) {
        const double d = attack_ms * vc7e::ln10;
        e = vc7e::time_constant_numerator / d;
        e = e / vc7e::attack_divisor;
    }
    return std::fabs(1.0 - std::pow(10.0, e));
}

VC7E_API double util_calc_release(uint32_t release_ms)
{
    return vc7e::release_coefficient(static_cast<double>(release_ms));
}

VC7E_API uint32_t util_calc_hold(uint32_t hold_ms)
{
    return std::min(hold_ms, vc7e::hold_limit_ms) * samples_per_ms_u;
}

} // extern "C"
