/* SPDX-License-Identifier: MIT */
/* The signal model behind the level readback cell. */
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "card.h"

namespace emu {
namespace {

constexpr const char *readback_cell = "ReadBackAlgSigma2009";

// Capture mixer: [capture channel][microphone].
constexpr std::array<std::array<const char *, 2>, 2> capture_mixer = {{
    {"NxNMixer1940Alg3_00_00", "NxNMixer1940Alg3_00_01"},
    {"NxNMixer1940Alg3_01_00", "NxNMixer1940Alg3_01_01"},
}};

// Readback mixer row 0, by column.
constexpr std::array<const char *, 6> readback_mixer = {
    "NxNMixer1940Alg2_00_00", "NxNMixer1940Alg2_00_01", "NxNMixer1940Alg2_00_02",
    "NxNMixer1940Alg2_00_03", "NxNMixer1940Alg2_00_04", "NxNMixer1940Alg2_00_05",
};

double gain_of(const char *name)
{
    const control *c = find(name);
    if (c == nullptr || c->type != EMU_TYPE_BYTES || c->count < 4)
        return 0.0;
    uint32_t word = (uint32_t{c->bytes[0]} << 24) | (uint32_t{c->bytes[1]} << 16) |
                    (uint32_t{c->bytes[2]} << 8) | uint32_t{c->bytes[3]};
    return emu_word_to_523(word);
}

double mean_square(int signal, bool processed)
{
    const card_state &s = state();
    int p = processed && s.level_set[signal][1] ? 1 : 0;
    if (!s.level_set[signal][p])
        return 0.0;
    double db = s.level[signal][p];
    if (std::isnan(db) || std::isinf(db))
        return 0.0;
    return std::pow(10.0, db / 10.0);
}

double capture(int channel, bool processed)
{
    double sum = 0.0;
    for (int mic = 0; mic < 2; ++mic) {
        double g = gain_of(capture_mixer[static_cast<size_t>(channel)][static_cast<size_t>(mic)]);
        sum += g * g * mean_square(mic, processed);
    }
    return sum;
}

} // namespace

double readback_mean_square()
{
    const std::array<double, 6> column = {
        capture(0, false),
        capture(1, false),
        capture(0, true),
        capture(1, true),
        mean_square(EMU_SIGNAL_OUTPUT, false),
        mean_square(EMU_SIGNAL_OUTPUT, true),
    };
    double sum = 0.0;
    for (size_t j = 0; j < column.size(); ++j) {
        double g = gain_of(readback_mixer[j]);
        sum += g * g * column[j];
    }
    return sum;
}

uint32_t readback_word() { return emu_523_to_word(readback_mean_square()); }

void present_bytes(const control &c, uint8_t *out)
{
    std::memcpy(out, c.bytes.data(), c.count);
    if (state().signal_active && c.count == 4 && c.name == readback_cell) {
        uint32_t w = readback_word();
        out[0] = static_cast<uint8_t>(w >> 24);
        out[1] = static_cast<uint8_t>(w >> 16);
        out[2] = static_cast<uint8_t>(w >> 8);
        out[3] = static_cast<uint8_t>(w);
    }
}

} // namespace emu

using namespace emu;

extern "C" {

double emu_word_to_523(uint32_t word)
{
    int64_t v = static_cast<int64_t>(word & 0x0FFFFFFFu);
    if ((v & 0x08000000) != 0)
        v -= 0x10000000;
    return static_cast<double>(v) / 8388608.0;
}

uint32_t emu_523_to_word(double value)
{
    if (std::isnan(value))
        return 0;
    double scaled = std::round(value * 8388608.0);
    constexpr double top = 134217727.0;     // just below 16.0
    constexpr double bottom = -134217728.0; // -16.0
    if (scaled > top)
        scaled = top;
    if (scaled < bottom)
        scaled = bottom;
    auto v = static_cast<int64_t>(scaled);
    return static_cast<uint32_t>(v) & 0x0FFFFFFFu;
}

int emu_set_signal_level(emu_signal signal, bool processed, double dbfs)
{
    if (signal < EMU_SIGNAL_MIC0 || signal > EMU_SIGNAL_OUTPUT)
        return -EINVAL;
    card_state &s = state();
    s.level[signal][processed ? 1 : 0] = dbfs;
    s.level_set[signal][processed ? 1 : 0] = true;
    s.signal_active = true;
    return 0;
}

void emu_clear_signal_levels(void)
{
    card_state &s = state();
    std::memset(s.level, 0, sizeof s.level);
    std::memset(s.level_set, 0, sizeof s.level_set);
    s.signal_active = false;
}

bool emu_signal_model_active(void) { return state().signal_active; }

double emu_readback_mean_square(void) { return readback_mean_square(); }

} // extern "C"
