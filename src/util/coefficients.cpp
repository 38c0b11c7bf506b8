// SPDX-License-Identifier: MIT
// Coefficient design: the narrow band-pass of the readback level filter and the points of a
// compressor's static curve.
#include <cmath>

#include "facts/facts.h"
#include "vantrel_c7e/util.h"

namespace {

constexpr double two_pi = 6.283185307179586;
// Q = 10: alpha = sin(w) / (2 Q).
constexpr double peaking_two_q = 20.0;

using vc7e::silence_db;

void store(double *out, double value)
{
    if (out != nullptr)
        *out = value;
}

} // namespace

extern "C" {

VC7E_API void util_sigma_peaking_filter(int sample_rate_hz, int centre_hz, double *b0, double *b1,
                                        double *b2, double *a1, double *a2)
{
    const double w = static_cast<double>(centre_hz) / static_cast<double>(sample_rate_hz) * two_pi;
    const double s = std::sin(w);
    const double k = std::cos(w);
    const double alpha = s / peaking_two_q;
    const double n = alpha + 1.0;
    const double g = alpha / n;
    store(b0, g);
    store(b1, 0.0);
    store(b2, -g);
    store(a1, (-2.0 * k) / n);
    store(a2, (1.0 - alpha) / n);
}

VC7E_API void util_calc_comp_table_entry(double *out_db, double *out_gain, double input_db,
                                         double gate_db, double threshold_db, double ratio)
{
    if (input_db <= gate_db) {
        store(out_db, silence_db);
        store(out_gain, util_db_to_linear_gain(silence_db));
        return;
    }
    if (input_db <= threshold_db) {
        store(out_db, input_db);
        store(out_gain, 1.0);
        return;
    }
    const double y = (input_db - threshold_db) / ratio + threshold_db;
    store(out_db, y);
    store(out_gain, util_db_to_linear_gain(y - input_db));
}

} // extern "C"
