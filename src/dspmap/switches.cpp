// SPDX-License-Identifier: MIT
// Block switches, the input source selector, the DSP mode of the codec and the version check.
#include <array>
#include <cstring>

#include "common/log.h"
#include "dspmap/dspmap_internal.h"
#include "facts/cells.h"
#include "facts/facts.h"
#include "util/fixed_point.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"

namespace {

using vc7e::mux_cells;
// The cells are in facts/facts.h and facts/cells.h.
using vc7e::dsp_bypassed;
using vc7e::dsp_in_path;
using vc7e::dsp_mode_items;
using vc7e::source_mux;
using vc7e::switch_muxes;
using vc7e::version_cell;
static_assert(vc7e::find_cell_fact(version_cell)->format == vc7e::cell_format::integer_280);

constexpr const char *output_mux = vc7e::codec_output_mux;
constexpr const char *input_mux = vc7e::codec_input_mux;

bool holds_one(const uint8_t *word)
{
    return std::memcmp(word, dsp_def_sigma_one, vc7e::word_size) == 0;
}

// Both cells of the source mux, input 0 first.
using source_words = std::array<std::array<uint8_t, vc7e::word_size>, 2>;

int read_source_words(source_words &words)
{
    int ret = alsa_read_bytes(source_mux.input0, words[0].data(), words[0].size());
    if (ret == VL_OK)
        ret = alsa_read_bytes(source_mux.input1, words[1].data(), words[1].size());
    if (ret != VL_OK)
        lib_log(LOG_ERR, "Failed to get status of audio switch (error: '%s')",
                vc7e::dspmap_strerror(ret));
    return ret;
}

// The plain audio wins when its input is on, whatever the other holds.
int source_of(const source_words &words, unsigned int *source)
{
    if (holds_one(words[1].data())) {
        *source = DSP_SOURCE_AUDIO;
        return VL_OK;
    }
    if (holds_one(words[0].data())) {
        *source = DSP_SOURCE_ECHO_CANCELLATION;
        return VL_OK;
    }
    lib_log(LOG_ERR, "None of audio or VAD switches were enabled, sound might be muted");
    return VL_ERR_FAILED;
}

int read_source(unsigned int *source)
{
    source_words words{};
    const int ret = read_source_words(words);
    return ret == VL_OK ? source_of(words, source) : ret;
}

} // namespace

int alsa_helper_set_dsp_mode(bool dsp)
{
    const dsp_mode_items &items = dsp ? dsp_in_path : dsp_bypassed;
    int ret = alsa_write_simple_control(output_mux, items.output);
    if (ret != VL_OK) {
        lib_log(LOG_ERR, "Failed to set DSP in %s mode for output", items.output);
        return ret;
    }
    ret = alsa_write_simple_control(input_mux, items.input);
    if (ret != VL_OK) {
        lib_log(LOG_ERR, "Failed to set DSP in %s mode for input", items.input);
        return ret;
    }
    return VL_OK;
}

extern "C" {

VC7E_API int alsa_helper_enable_switch(int id, bool enabled, bool muted)
{
    if (id < 0 || static_cast<size_t>(id) >= switch_muxes.size() ||
        switch_muxes[static_cast<size_t>(id)].input0 == nullptr) {
        lib_log(LOG_ERR, "Switch %d not recognized", id);
        return VL_ERR_INVALID;
    }
    const mux_cells &mux = switch_muxes[static_cast<size_t>(id)];
    // The input that is switched on goes first, so the block is never cut off on the way.
    const char *first = enabled ? mux.input0 : mux.input1;
    const char *second = enabled ? mux.input1 : mux.input0;
    const uint8_t *first_word = muted ? dsp_def_sigma_zero : dsp_def_sigma_one;

    int ret = vc7e::dspmap_write_word(first, first_word);
    if (ret == VL_OK)
        ret = vc7e::dspmap_write_word(second, dsp_def_sigma_zero);
    if (ret != VL_OK) {
        lib_log(LOG_WARNING, "Failed to %s switch %s", enabled ? "enable" : "disable",
                dsp_switch_names[static_cast<size_t>(id)]);
        return ret;
    }
    return VL_OK;
}

VC7E_API int alsa_helper_get_source_selector(unsigned int *source)
{
    if (source == nullptr)
        return VL_ERR_INVALID;
    return read_source(source);
}

VC7E_API int alsa_helper_set_source_selector(int source)
{
    const uint8_t *input0_word = nullptr;
    const uint8_t *input1_word = nullptr;
    if (source == DSP_SOURCE_AUDIO) {
        input0_word = dsp_def_sigma_zero;
        input1_word = dsp_def_sigma_one;
    } else if (source == DSP_SOURCE_ECHO_CANCELLATION) {
        input0_word = dsp_def_sigma_one;
        input1_word = dsp_def_sigma_zero;
    }

    // The cells are the only record of the selector, so it is read before it is written. The
    // write is skipped only when both cells hold the pair it would write: after a refused
    // write both inputs may be on, which reads as the audio but is not it.
    source_words words{};
    unsigned int current = 0;
    if (read_source_words(words) == VL_OK && source_of(words, &current) == VL_OK &&
        static_cast<int64_t>(current) == source && input0_word != nullptr &&
        std::memcmp(words[0].data(), input0_word, vc7e::word_size) == 0 &&
        std::memcmp(words[1].data(), input1_word, vc7e::word_size) == 0)
        return VL_OK;

    if (input0_word == nullptr) {
        const bool named = source >= 0 && source < DSP_SOURCE_COUNT;
        lib_log(LOG_WARNING, "Failed to set source '%s' - not supported in source selector",
                named ? dsp_source_names[static_cast<size_t>(source)] : "unknown");
        return VL_ERR_NOT_SUPPORTED;
    }
    const int ret = vc7e::dspmap_write_word(source_mux.input0, input0_word);
    if (ret != VL_OK)
        return ret;
    return vc7e::dspmap_write_word(source_mux.input1, input1_word);
}

VC7E_API int alsa_helper_check_version(uint32_t library_version)
{
    int ret = alsa_helper_set_dsp_mode(true);
    if (ret == VL_OK) {
        std::array<uint8_t, vc7e::word_size> word{};
        ret = alsa_read_bytes(version_cell, word.data(), word.size());
        if (ret == VL_OK) {
            const uint32_t program_version = util_from_280(word.data());
            if (program_version == library_version)
                return VL_OK;
            lib_log(LOG_ERR, "DSP version control failed. Binary: %X, library: %X", program_version,
                    library_version);
            ret = VL_ERR_VERSION;
        }
    }
    // Whatever went wrong, the codec is left bypassing the DSP as far as it can be. Only a
    // version that was read and differs is VL_ERR_VERSION: a card or cell that could not be
    // reached passes its own failure up, so that the check can be made again.
    (void)alsa_helper_set_dsp_mode(false);
    return ret;
}

} // extern "C"
