// SPDX-License-Identifier: MIT
// Every key of the configuration, once: its JSON type, unit, default, the range whose DSP words
// mean what the key says, and what the loader does when the key is missing, mistyped or outside
// that range. The loader reads the file through these tables; the console's check, its report
// and docs/configuration.md read them too.
#ifndef VC7E_CONFIG_SCHEMA_H
#define VC7E_CONFIG_SCHEMA_H

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string_view>

#include "facts/facts.h"
#include "vantrel_c7e/config.h"

namespace vc7e {

// The JSON kinds the loader asks for; each is one Jansson unpack format character.
enum class config_kind : uint8_t { boolean, integer, number, string };

constexpr char config_unpack_format(config_kind kind)
{
    switch (kind) {
    case config_kind::boolean:
        return 'b';
    case config_kind::integer:
        return 'i';
    case config_kind::number:
        return 'F';
    case config_kind::string:
        return 's';
    }
    return '?';
}

constexpr std::string_view config_kind_name(config_kind kind)
{
    switch (kind) {
    case config_kind::boolean:
        return "boolean";
    case config_kind::integer:
        return "integer";
    case config_kind::number:
        return "number";
    case config_kind::string:
        return "string";
    }
    return "?";
}

// How a value outside the range reaches the card: as written but not as meant (error), or as the
// DSP's limit or a case the integrator probably did not mean (warning).
enum class config_range_severity : uint8_t { error, warning };

inline constexpr double config_unbounded = std::numeric_limits<double>::infinity();

// One key of a record. `path` is relative to the JSON object the record is read from; the key
// itself is its last component. Exactly one of the field pointers is set.
template <typename Record> struct config_key {
    std::string_view path;
    config_kind kind;
    std::string_view unit;
    double default_value;
    double minimum; // -config_unbounded: none
    double maximum; // config_unbounded: none
    bool minimum_exclusive;
    bool maximum_exclusive;
    bool negative_means_none; // -1 (and, with a warning, any negative value) means "none"
    config_range_severity severity;
    std::string_view out_of_range; // what happens on the card outside the range
    int32_t Record::*i32;
    uint32_t Record::*u32;
    double Record::*f64;

    constexpr std::string_view name() const { return path.substr(path.rfind('.') + 1); }
    // "enabled" for "highlowcutfilter.enabled", "" for a key of the record's own object.
    constexpr std::string_view parent() const
    {
        const size_t dot = path.rfind('.');
        return dot == std::string_view::npos ? std::string_view{} : path.substr(0, dot);
    }
    constexpr bool within(double value) const
    {
        if (negative_means_none && value == -1.0)
            return true;
        const bool above = minimum_exclusive ? value > minimum : value >= minimum;
        const bool below = maximum_exclusive ? value < maximum : value <= maximum;
        return above && below;
    }
};

// What the loader does with a key or section that is missing or of the wrong type, per group of
// keys read in one step.
enum class config_on_mistyped : uint8_t {
    whole_section_defaults,   // the whole section falls back to its defaults, with a warning
    stop_keep_earlier,        // reading stops at the key: keys before it keep their values, the
                              // rest their defaults (with a warning)
    stop_keep_earlier_silent, // the same without a message
    skip_element,             // the element is not stored (with a warning)
};

// The names of the sections and of the enhancement's own keys, written once: the section table
// and the key paths below use them (the paths are checked to start with them), and so do the
// console's check and its exports.
namespace config_names {
inline constexpr char limiter[] = "limiter";
inline constexpr char with_delay[] = "withDelay"; // the limiter with delay, inside "limiter"
inline constexpr char vad[] = "vadParameters";
inline constexpr char enhancements[] = "enhancements";
inline constexpr char enhancement_name[] = "name"; // each element's name
inline constexpr char pass_filter[] = "highlowcutfilter";
inline constexpr char low_compression[] = "lowCompression";
inline constexpr char high_compression[] = "highCompression";
inline constexpr char compression[] = "compression"; // the compressor inside either, or alone
inline constexpr char preset_eq[] = "presetEQ";
} // namespace config_names

struct config_section {
    std::string_view path;          // as docs/configuration.md heads it
    std::string_view when_missing;  // what the loader does
    config_on_mistyped on_mistyped; // a key of the wrong type, or the section not an object
};

namespace schema_detail {

constexpr double none = config_unbounded;
// The largest value a 5.23 word holds, and the gains in dB whose linear value it still holds.
constexpr double word_523_max = fixed_523_max;
// The magnitude no 5.23 word reaches: 16.
constexpr double word_523_bound = -fixed_523_min;
constexpr double gain_db_max = 24.0823995884; // 20 log10(word_523_max), checked by a test
// The VAD's noise reference is written as its linear value times sqrt(3).
constexpr double noise_ref_db_max =
    19.31; // 20 log10(word_523_max / sqrt(3)) = 19.3115, rounded down
// Filters are designed below the Nyquist frequency, in whole hertz.
constexpr double nyquist_below_hz = dsp_nyquist_hz - 1.0;

template <typename R>
constexpr config_key<R> key(std::string_view path, config_kind kind, std::string_view unit,
                            double default_value, double minimum, double maximum,
                            config_range_severity severity, std::string_view out_of_range,
                            int32_t R::*i32, uint32_t R::*u32 = nullptr, double R::*f64 = nullptr)
{
    return {path,  kind,  unit,     default_value, minimum, maximum, false,
            false, false, severity, out_of_range,  i32,     u32,     f64};
}

template <typename R> constexpr config_key<R> exclusive(config_key<R> k, bool low, bool high)
{
    k.minimum_exclusive = low;
    k.maximum_exclusive = high;
    return k;
}

template <typename R> constexpr config_key<R> none_below_zero(config_key<R> k)
{
    k.negative_means_none = true;
    return k;
}

constexpr auto error = config_range_severity::error;
constexpr auto warning = config_range_severity::warning;
constexpr auto boolean = config_kind::boolean;
constexpr auto integer = config_kind::integer;
constexpr auto number = config_kind::number;

} // namespace schema_detail

// "limiter": read in one unpack of the root, in this order.
inline constexpr std::array<config_key<limiter_settings>, 6> config_limiter_keys = [] {
    using namespace schema_detail;
    using L = limiter_settings;
    return std::array<config_key<L>, 6>{{
        key<L>("limiter.enabled", boolean, "", 0, -none, none, error, "", &L::enabled),
        exclusive(key<L>("limiter.softClip.clipSetting", number, "", 2.0, 1.0 / word_523_bound,
                         word_523_bound, error,
                         "the soft clip takes it and its inverse as 5.23 words: outside, one of "
                         "them is written as another number (0 gives an infinite inverse)",
                         nullptr, nullptr, &L::clip_setting),
                  true, true),
        key<L>("limiter.withDelay.playDelayMs", integer, "ms", 0, 0, 399, error,
               "written as delay / 25 in a 5.23 word", &L::play_delay_ms),
        key<L>("limiter.withDelay.delayLimiterEnabled", boolean, "", 0, -none, none, error, "",
               &L::delay_limiter_enabled),
        key<L>("limiter.withDelay.hardLimiterEnabled", boolean, "", 0, -none, none, error, "",
               &L::hard_limiter_enabled),
        key<L>("limiter.withDelay.threshold", number, "dB", 24.0, -none, gain_db_max, error,
               "its linear value does not fit a 5.23 word", nullptr, nullptr, &L::threshold),
    }};
}();

// "vadParameters": read in one unpack of that object.
inline constexpr std::array<config_key<vad_parameters>, 3> config_vad_keys = [] {
    using namespace schema_detail;
    using V = vad_parameters;
    return std::array<config_key<V>, 3>{{
        key<V>("vadParameters.hangTime", integer, "ms", 500, 0,
               static_cast<double>(INT32_MAX / dsp_samples_per_ms), error,
               "hangTime x 48 samples does not fit the 28.0 word", &V::hang_time),
        key<V>("vadParameters.noiseRef", number, "dB", -36.0, -none, noise_ref_db_max, error,
               "the word holds the linear value times 1.732, which then does not fit the 5.23 "
               "word",
               nullptr, nullptr, &V::noise_ref),
        key<V>("vadParameters.highPassFreq", integer, "Hz", 200, 1, nyquist_below_hz, error,
               "no filter can be designed there", &V::high_pass_freq),
    }};
}();

// One element of "enhancements", apart from its compressors and its name.
inline constexpr std::array<config_key<enhancement>, 6> config_enhancement_keys = [] {
    using namespace schema_detail;
    using E = enhancement;
    return std::array<config_key<E>, 6>{{
        key<E>("highlowcutfilter.enabled", boolean, "", 0, -none, none, error, "",
               &E::pass_filter_enabled),
        none_below_zero(key<E>("highlowcutfilter.lowCutFreq", integer, "Hz", -1, 1,
                               nyquist_below_hz, error, "no filter can be designed there",
                               &E::low_cut_freq)),
        none_below_zero(key<E>("highlowcutfilter.highCutFreq", integer, "Hz", -1, 1,
                               nyquist_below_hz, error, "no filter can be designed there",
                               &E::high_cut_freq)),
        key<E>("lowCompression.crossoverFreq", integer, "Hz", 167, 1, nyquist_below_hz, error,
               "no crossover can be designed there", &E::low_crossover_freq),
        key<E>("highCompression.crossoverFreq", integer, "Hz", 167, 1, nyquist_below_hz, error,
               "no crossover can be designed there", &E::high_crossover_freq),
        key<E>("presetEQ.enabled", boolean, "", 0, -none, none, error, "", &E::preset_eq_enabled),
    }};
}();

// One "compression" object, read in one unpack in this order.
inline constexpr std::array<config_key<compressor_settings>, 8> config_compression_keys = [] {
    using namespace schema_detail;
    using C = compressor_settings;
    return std::array<config_key<C>, 8>{{
        key<C>("enabled", boolean, "", 0, -none, none, error, "", &C::enabled),
        key<C>("curve", integer, "", 2, 0, compressor_curves.size() - 1, error,
               "selecting the enhancement writes the time cells, then fails with "
               "VL_ERR_INVALID",
               &C::curve),
        key<C>("attack", integer, "ms", 500, 0, none, error,
               "a negative time gives a coefficient the DSP reads as another number", &C::attack),
        key<C>("hold", integer, "ms", 10, 0, hold_limit_ms, warning,
               "held as 2000 ms, the longest the DSP's hold count allows (a negative value is "
               "read as unsigned and held as 2000 ms)",
               nullptr, &C::hold),
        key<C>("release", integer, "ms", 1000, 1, none, error,
               "0 gives an infinite coefficient, a negative value is read as unsigned (2^32 - "
               "n ms)",
               nullptr, &C::release),
        exclusive(
            key<C>("noiseThreshold", number, "dB", silence_db, -none,
                   compressor_table_first_db +
                       compressor_table_step_db * static_cast<double>(compressor_table_points - 1),
                   warning,
                   "at or above the gain table's top (+6 dB) the compressor silences "
                   "every level",
                   nullptr, nullptr, &C::noise_threshold),
            false, true),
        key<C>("preGain", number, "dB", 0.0, -none, gain_db_max, error,
               "its linear value does not fit a 5.23 word", nullptr, nullptr, &C::pre_gain),
        key<C>("postGain", number, "dB", 0.0, -none, gain_db_max, error,
               "its linear value does not fit a 5.23 word", nullptr, nullptr, &C::post_gain),
    }};
}();

inline constexpr std::array<config_section, 8> config_sections{{
    {config_names::limiter, "the defaults, silently", config_on_mistyped::whole_section_defaults},
    {config_names::vad, "a warning, and the defaults", config_on_mistyped::stop_keep_earlier},
    {config_names::enhancements, "a warning: no enhancement can be selected",
     config_on_mistyped::skip_element},
    {config_names::pass_filter, "a warning, and no pass filter",
     config_on_mistyped::stop_keep_earlier},
    {config_names::low_compression, "a warning, and the default compressor (disabled)",
     config_on_mistyped::stop_keep_earlier},
    {config_names::high_compression, "a warning, and the default compressor (disabled)",
     config_on_mistyped::stop_keep_earlier},
    {config_names::compression, "a warning, and the default compressor (disabled)",
     config_on_mistyped::stop_keep_earlier_silent},
    {config_names::preset_eq, "a warning, and the preset EQ off",
     config_on_mistyped::stop_keep_earlier},
}};

// Whether `path` names a key inside `section` ("limiter.enabled" inside "limiter").
constexpr bool config_path_below(std::string_view path, std::string_view section)
{
    return path.size() > section.size() && path.starts_with(section) && path[section.size()] == '.';
}

namespace schema_detail {

template <typename Record, size_t N>
constexpr bool all_below(const std::array<config_key<Record>, N> &keys,
                         std::initializer_list<std::string_view> sections)
{
    for (const auto &k : keys) {
        bool below = false;
        for (std::string_view section : sections)
            below = below || config_path_below(k.path, section);
        if (!below)
            return false;
    }
    return true;
}

// Some key of the limiter lies in its withDelay object, spelled as config_names spells it.
constexpr bool with_delay_below_limiter()
{
    const size_t inner = std::string_view(config_names::limiter).size() + 1;
    for (const auto &k : config_limiter_keys) {
        if (config_path_below(k.path, config_names::limiter) &&
            config_path_below(k.path.substr(inner), config_names::with_delay))
            return true;
    }
    return false;
}

} // namespace schema_detail

// The key paths begin with the section names above.
static_assert(schema_detail::all_below(config_limiter_keys, {config_names::limiter}));
static_assert(schema_detail::with_delay_below_limiter());
static_assert(schema_detail::all_below(config_vad_keys, {config_names::vad}));
static_assert(schema_detail::all_below(config_enhancement_keys,
                                       {config_names::pass_filter, config_names::low_compression,
                                        config_names::high_compression, config_names::preset_eq}));

// The defaults of each record, made from the tables.
template <typename Record, size_t N>
constexpr void config_apply_defaults(const std::array<config_key<Record>, N> &keys, Record &out)
{
    for (const auto &k : keys) {
        if (k.i32 != nullptr)
            out.*k.i32 = static_cast<int32_t>(k.default_value);
        else if (k.u32 != nullptr)
            out.*k.u32 = static_cast<uint32_t>(k.default_value);
        else
            out.*k.f64 = k.default_value;
    }
}

} // namespace vc7e

#endif
