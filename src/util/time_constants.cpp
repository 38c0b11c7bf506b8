// SPDX-License-Identifier: MIT
// Per-sample attack and release coefficients and hold counts of the dynamics blocks (48 kHz).
#include <algorithm>
#include <cmath>

#include "facts/facts.h"
#include "vantrel_c7e/util.h"

namespace {

constexpr double ln10 = 2.302585092994046;
constexpr double attack_divisor = 480000.0;
// Hold counts are samples at the DSP's rate (the parameter map's constants, header only).
constexpr auto samples_per_ms_u = static_cast<uint32_t>(vc7e::dsp_samples_per_ms);

// Shortest attack the detector follows; the exponent at this time is stored rather than computed.
constexpr double attack_floor_ms = 0.87;
constexpr double attack_floor_exponent = 0.020799544152454587;

constexpr uint32_t hold_limit_ms = 2000;

// The release scale of the DSP program, with its decimal (not exact 2^-23) last factor.
constexpr double release_scale = 1.8200432260266182;
constexpr double release_unit = 1.19209289550781e-07;

static_assert(hold_limit_ms * samples_per_ms_u == 96000);

} // namespace

extern "C" {

VC7E_API double util_calc_attack(double attack_ms)
{
    double e = attack_floor_exponent;
    if (!(attack_ms <= attack_floor_ms)) {
        const double d = attack_ms * ln10;
        e = 20000.0 / d;
        e = e / attack_divisor;
    }
    return std::fabs(1.0 - std::pow(10.0, e));
}

VC7E_API double util_calc_release(uint32_t release_ms)
{
    const double d = static_cast<double>(release_ms) * ln10;
    double r = 20000.0 / d;
    r = r * release_scale;
    r = r * release_unit;
    return r;
}

VC7E_API uint32_t util_calc_hold(uint32_t hold_ms)
{
    return std::min(hold_ms, hold_limit_ms) * samples_per_ms_u;
}

} // extern "C"
