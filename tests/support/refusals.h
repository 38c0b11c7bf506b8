// SPDX-License-Identifier: MIT
// What a refused request is checked against: the numbers no slot may take, and the DSP control
// state as bytes, which a refusal must leave exactly as it was.
#ifndef VC7E_TEST_REFUSALS_H
#define VC7E_TEST_REFUSALS_H

#include <cstring>
#include <limits>
#include <vector>

#include "dsp/dsp_state.h"

namespace refusals {

inline constexpr double non_finite[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity()};

inline std::vector<unsigned char> state_bytes()
{
    std::vector<unsigned char> b(sizeof dsp_state);
    std::memcpy(b.data(), &dsp_state, sizeof dsp_state);
    return b;
}

} // namespace refusals

#endif
