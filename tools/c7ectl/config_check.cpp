// SPDX-License-Identifier: MIT
// Checks a configuration as the library will read it. The console's own reading, beside the
// library's: the library's load stays as its interface defines it (it never fails, it falls back
// and logs); this says beforehand what it will do with each key and what reaches the DSP.
#include "config_check.h"

#include <jansson.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "words.h"

namespace c7ectl {

namespace {

struct json_releaser {
    void operator()(json_t *json) const { json_decref(json); }
};
using json_ptr = std::unique_ptr<json_t, json_releaser>;

// The DSP runs at 48 kHz: filters are designed below the Nyquist frequency.
constexpr int64_t highest_filter_hz = 23999;
// The hang time becomes hang x 48 samples in a 32-bit word.
constexpr int64_t longest_hang_ms = INT32_MAX / 48;
// The compressors and the limiter hold at most 2000 ms (96000 samples).
constexpr int64_t longest_hold_ms = 2000;
// The highest gain whose linear value still fits a 5.23 word (just under 16).
const double highest_gain_db = 20.0 * std::log10(16.0 - 1.0 / 8388608.0);
constexpr double sqrt_3 = 1.7320508075688772;

// Threshold (dB) and ratio of each compressor curve.
constexpr std::array<std::pair<double, double>, 6> curves{{
    {-20.0, 2.0},
    {-20.0, 4.0},
    {-30.0, 2.0},
    {-30.0, 4.0},
    {-6.0, 6.0},
    {0.0, 1.0},
}};

std::string printf_string(const char *format, auto... values)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

std::string number_text(double value) { return printf_string("%.10g", value); }

std::string json_text(const json_t *value)
{
    char *text = json_dumps(value, JSON_ENCODE_ANY | JSON_COMPACT);
    std::string result = text != nullptr ? text : "?";
    std::free(text);
    return result;
}

const char *kind_of(const json_t *value)
{
    switch (json_typeof(value)) {
    case JSON_OBJECT:
        return "an object";
    case JSON_ARRAY:
        return "an array";
    case JSON_STRING:
        return "a string";
    case JSON_INTEGER:
        return "an integer";
    case JSON_REAL:
        return "a real number";
    case JSON_TRUE:
    case JSON_FALSE:
        return "a boolean";
    case JSON_NULL:
        return "null";
    }
    return "a value";
}

std::string join(const std::string &path, const char *key)
{
    return path.empty() ? std::string(key) : path + "." + key;
}

class checker {
  public:
    checker(check_result &result, const config_variant &variant) : r_(result), v_(variant) {}

    void document(const json_t *root);

  private:
    check_result &r_;
    const config_variant &v_;

    void add(check_severity severity, const std::string &path, const std::string &message)
    {
        r_.findings.push_back({severity, path, message, {}, 0, 0});
    }
    void error(const std::string &path, const std::string &message)
    {
        add(check_severity::error, path, message);
    }
    void warning(const std::string &path, const std::string &message)
    {
        add(check_severity::warning, path, message);
    }
    void note(const std::string &path, const std::string &message)
    {
        add(check_severity::note, path, message);
    }

    void unknown_keys(const json_t *object, const std::string &path,
                      std::initializer_list<std::string_view> known, const char *hint = nullptr);
    // The member when present; a value of another kind is an error, with what the library
    // then does.
    const json_t *object_member(const json_t *object, const std::string &path, const char *key,
                                const char *consequence);
    bool boolean(const json_t *object, const std::string &path, const char *key,
                 const char *consequence, bool &out);
    bool integer(const json_t *object, const std::string &path, const char *key,
                 const char *consequence, int64_t &out);
    bool number(const json_t *object, const std::string &path, const char *key,
                const char *consequence, double &out);
    // Integer limits of the unit: an error outside [minimum, maximum].
    bool integer_in(const json_t *object, const std::string &path, const char *key,
                    const char *consequence, int64_t minimum, int64_t maximum, const char *unit,
                    int64_t &out);
    void frequency(const json_t *object, const std::string &path, const char *key,
                   const char *consequence, int32_t &out);
    void cut_frequency(const json_t *object, const std::string &path, const char *key,
                       const char *consequence, int32_t &out);
    // A 5.23 word must hold `word_value` (which `value` of the key produces).
    bool word_fits(const std::string &path, const std::string &what, double value, const char *unit,
                   double word_value, const std::string &limit);
    void gain_db(const json_t *object, const std::string &path, const char *key,
                 const char *consequence, double &out);

    void limiter(const json_t *root);
    void vad(const json_t *root);
    void enhancements(const json_t *root);
    void enhancement(const json_t *element, const std::string &path, size_t index);
    void compressor(const json_t *parent, const std::string &parent_path, const char *key,
                    compressor_summary &out, bool with_crossover);
    void compression(const json_t *compression, const std::string &path, compressor_summary &out);
};

void checker::unknown_keys(const json_t *object, const std::string &path,
                           std::initializer_list<std::string_view> known, const char *hint)
{
    const char *key = nullptr;
    json_t *value = nullptr;
    json_object_foreach(const_cast<json_t *>(object), key, value)
    {
        bool found = false;
        for (auto k : known)
            found = found || k == key;
        if (!found)
            warning(join(path, key), std::string("unknown key, the library ignores it") +
                                         (hint != nullptr ? std::string(" (") + hint + ")" : ""));
    }
}

const json_t *checker::object_member(const json_t *object, const std::string &path, const char *key,
                                     const char *consequence)
{
    const json_t *value = json_object_get(object, key);
    if (value == nullptr)
        return nullptr;
    if (!json_is_object(value)) {
        error(join(path, key),
              std::string("must be an object, not ") + kind_of(value) + "; " + consequence);
        return nullptr;
    }
    return value;
}

bool checker::boolean(const json_t *object, const std::string &path, const char *key,
                      const char *consequence, bool &out)
{
    const json_t *value = json_object_get(object, key);
    if (value == nullptr)
        return false;
    if (!json_is_boolean(value)) {
        error(join(path, key),
              "must be true or false, not " + json_text(value) + "; " + consequence);
        return false;
    }
    out = json_is_true(value);
    return true;
}

bool checker::integer(const json_t *object, const std::string &path, const char *key,
                      const char *consequence, int64_t &out)
{
    const json_t *value = json_object_get(object, key);
    if (value == nullptr)
        return false;
    if (!json_is_integer(value)) {
        error(join(path, key), "must be an integer, not " + json_text(value) + "; " + consequence);
        return false;
    }
    const json_int_t n = json_integer_value(value);
    // The library reads it into a 32-bit int: larger values would wrap.
    if (n < INT32_MIN || n > INT32_MAX) {
        error(join(path, key), printf_string("%lld does not fit the library's 32-bit integer",
                                             static_cast<long long>(n)));
        return false;
    }
    out = n;
    return true;
}

bool checker::number(const json_t *object, const std::string &path, const char *key,
                     const char *consequence, double &out)
{
    const json_t *value = json_object_get(object, key);
    if (value == nullptr)
        return false;
    if (!json_is_number(value)) {
        error(join(path, key), "must be a number, not " + json_text(value) + "; " + consequence);
        return false;
    }
    out = json_number_value(value);
    return true;
}

bool checker::integer_in(const json_t *object, const std::string &path, const char *key,
                         const char *consequence, int64_t minimum, int64_t maximum,
                         const char *unit, int64_t &out)
{
    int64_t n = 0;
    if (!integer(object, path, key, consequence, n))
        return false;
    if (n < minimum || n > maximum) {
        error(join(path, key),
              printf_string("%lld %s is outside %lld to %lld %s", static_cast<long long>(n), unit,
                            static_cast<long long>(minimum), static_cast<long long>(maximum),
                            unit));
        return false;
    }
    out = n;
    return true;
}

void checker::frequency(const json_t *object, const std::string &path, const char *key,
                        const char *consequence, int32_t &out)
{
    int64_t n = 0;
    if (integer_in(object, path, key, consequence, 1, highest_filter_hz, "Hz", n))
        out = static_cast<int32_t>(n);
}

void checker::cut_frequency(const json_t *object, const std::string &path, const char *key,
                            const char *consequence, int32_t &out)
{
    int64_t n = 0;
    if (!integer(object, path, key, consequence, n))
        return;
    if (n < -1) {
        warning(join(path, key),
                printf_string("%lld means no filter, as every negative value does; write -1",
                              static_cast<long long>(n)));
    } else if (n == 0 || n > highest_filter_hz) {
        error(join(path, key),
              printf_string("%lld Hz is outside 1 to %lld Hz (or -1 for none)",
                            static_cast<long long>(n), static_cast<long long>(highest_filter_hz)));
        return;
    }
    out = static_cast<int32_t>(n < 0 ? -1 : n);
}

bool checker::word_fits(const std::string &path, const std::string &what, double value,
                        const char *unit, double word_value, const std::string &limit)
{
    if (fits_523_word(word_value))
        return true;
    const std::string gives =
        word_value == value ? " is" : " gives " + number_text(word_value) + ",";
    error(path, what + " " + number_text(value) + unit + gives +
                    " outside the 5.23 word's range of -16 to 16 (" + limit +
                    "): it would be written as " + word_hex(word_523_as_written(word_value)) +
                    ", which the DSP reads as another number");
    return false;
}

void checker::gain_db(const json_t *object, const std::string &path, const char *key,
                      const char *consequence, double &out)
{
    double db = 0.0;
    if (!number(object, path, key, consequence, db))
        return;
    if (word_fits(join(path, key), key, db, " dB", std::pow(10.0, db / 20.0),
                  "at most " + printf_string("%.2f", highest_gain_db) + " dB"))
        out = db;
}

void checker::document(const json_t *root)
{
    if (!json_is_object(root)) {
        error("", std::string("the top level must be an object, not ") + kind_of(root) +
                      "; the library uses its built-in defaults");
        return;
    }
    unknown_keys(root, "", {"limiter", "vadParameters", "enhancements"});
    if (v_.has_limiter)
        limiter(root);
    else if (json_object_get(root, "limiter") != nullptr)
        note("limiter", "this variant has no limiter: not read");
    if (v_.has_vad)
        vad(root);
    else if (json_object_get(root, "vadParameters") != nullptr)
        note("vadParameters", "this variant has no VAD: not read");
    enhancements(root);
}

void checker::limiter(const json_t *root)
{
    // One unpack reads the whole object: any key of the wrong kind puts every default back.
    static constexpr const char *whole = "the library then ignores the whole \"limiter\" object "
                                         "and uses its defaults (disabled, clip setting 2.0)";
    const json_t *lim = object_member(root, "", "limiter", whole);
    if (lim == nullptr)
        return;
    const std::string path = "limiter";
    unknown_keys(lim, path, {"enabled", "softClip", "withDelay"});
    bool enabled = false;
    boolean(lim, path, "enabled", whole, enabled);
    if (const json_t *clip = object_member(lim, path, "softClip", whole)) {
        const std::string clip_path = "limiter.softClip";
        unknown_keys(clip, clip_path, {"clipSetting"});
        double alpha = 0.0;
        if (number(clip, clip_path, "clipSetting", whole, alpha)) {
            // The soft clip takes alpha and 1/alpha, both as 5.23 words.
            const std::string at = "limiter.softClip.clipSetting";
            if (word_fits(at, "clipSetting", alpha, "", alpha, "at most 15.9999999"))
                word_fits(at, "1/clipSetting of clipSetting", alpha, "", 1.0 / alpha,
                          "clipSetting must be at least 0.0625 in size");
        }
    }
    const json_t *delay = object_member(lim, path, "withDelay", whole);
    if (delay == nullptr)
        return;
    const std::string delay_path = "limiter.withDelay";
    unknown_keys(delay, delay_path,
                 {"playDelayMs", "delayLimiterEnabled", "hardLimiterEnabled", "threshold"});
    int64_t delay_ms = 0;
    bool flag = false;
    double threshold = 0.0;
    const bool has_delay = integer(delay, delay_path, "playDelayMs", whole, delay_ms);
    boolean(delay, delay_path, "delayLimiterEnabled", whole, flag);
    boolean(delay, delay_path, "hardLimiterEnabled", whole, flag);
    const bool has_threshold = number(delay, delay_path, "threshold", whole, threshold);
    if (!v_.has_limiter_with_delay) {
        note(delay_path, "this variant has no limiter with delay: read, but nothing reaches the "
                         "DSP");
        return;
    }
    // The delay is written as delay / 25 in a 5.23 word.
    if (has_delay) {
        if (delay_ms < 0)
            error(delay_path + ".playDelayMs", printf_string("%lld ms: a delay cannot be negative",
                                                             static_cast<long long>(delay_ms)));
        else
            word_fits(delay_path + ".playDelayMs", "playDelayMs", static_cast<double>(delay_ms),
                      " ms", static_cast<double>(delay_ms) / 25.0, "at most 399 ms");
    }
    if (has_threshold)
        word_fits(delay_path + ".threshold", "threshold", threshold, " dB",
                  std::pow(10.0, threshold / 20.0),
                  "at most " + printf_string("%.2f", highest_gain_db) + " dB");
}

void checker::vad(const json_t *root)
{
    static constexpr const char *partial = "the library keeps the keys read before it and the "
                                           "defaults of the others";
    const json_t *vad_params = json_object_get(root, "vadParameters");
    if (vad_params == nullptr) {
        warning("vadParameters", "missing: the library logs a warning and uses 500 ms, -36 dB, "
                                 "200 Hz");
        return;
    }
    if (!json_is_object(vad_params)) {
        error("vadParameters", std::string("must be an object, not ") + kind_of(vad_params) +
                                   "; the library uses its defaults");
        return;
    }
    const std::string path = "vadParameters";
    unknown_keys(vad_params, path, {"hangTime", "noiseRef", "highPassFreq"});
    int64_t hang = 0;
    integer_in(vad_params, path, "hangTime", partial, 0, longest_hang_ms, "ms", hang);
    double noise_ref = 0.0;
    if (number(vad_params, path, "noiseRef", partial, noise_ref))
        word_fits(path + ".noiseRef", "noiseRef", noise_ref, " dB",
                  std::pow(10.0, noise_ref / 20.0) * sqrt_3,
                  "the word holds the linear value times 1.732, so at most 19.31 dB");
    int32_t hz = 0;
    frequency(vad_params, path, "highPassFreq", partial, hz);
}

void checker::enhancements(const json_t *root)
{
    const json_t *list = json_object_get(root, "enhancements");
    if (list == nullptr) {
        warning("enhancements", "missing: the library logs a warning and no enhancement can be "
                                "selected");
        return;
    }
    if (!json_is_array(list)) {
        error("enhancements", std::string("must be an array, not ") + kind_of(list) +
                                  "; the library finds no enhancement");
        return;
    }
    if (json_array_size(list) == 0) {
        warning("enhancements", "empty: the library logs a warning and no enhancement can be "
                                "selected");
        return;
    }
    for (size_t i = 0; i < json_array_size(list); ++i)
        enhancement(json_array_get(list, i), "enhancements[" + std::to_string(i) + "]", i);
}

void checker::enhancement(const json_t *element, const std::string &path, size_t index)
{
    if (!json_is_object(element)) {
        error(path,
              std::string("must be an object, not ") + kind_of(element) + "; the library skips it");
        return;
    }
    const json_t *name = json_object_get(element, "name");
    if (name == nullptr || !json_is_string(name)) {
        error(join(path, "name"), name == nullptr ? "missing: the library skips this enhancement"
                                                  : "must be a string, not " + json_text(name) +
                                                        "; the library skips this enhancement");
        return;
    }
    enhancement_summary e;
    e.name = json_string_value(name);
    e.index = index;
    for (const auto &other : r_.enhancements) {
        if (other.name == e.name)
            warning(join(path, "name"),
                    "\"" + e.name + "\" is also the name of enhancements[" +
                        std::to_string(other.index) +
                        "]: only one of them can be selected (the library keeps the first and "
                        "logs an error for this one)");
    }
    if (v_.splitted_compressors)
        unknown_keys(element, path,
                     {"name", "highlowcutfilter", "lowCompression", "highCompression", "presetEQ"},
                     json_object_get(element, "compression") != nullptr
                         ? "this variant has split compressors: lowCompression and "
                           "highCompression"
                         : nullptr);
    else
        unknown_keys(element, path, {"name", "highlowcutfilter", "compression", "presetEQ"},
                     "this variant has one compressor: \"compression\"");

    static constexpr const char *partial = "the library keeps the keys read before it and the "
                                           "defaults of the others";
    const json_t *cut = json_object_get(element, "highlowcutfilter");
    const std::string cut_path = join(path, "highlowcutfilter");
    if (cut == nullptr) {
        warning(cut_path, "missing: the library logs a warning and sets no pass filter");
    } else if (!json_is_object(cut)) {
        error(cut_path, std::string("must be an object, not ") + kind_of(cut) +
                            "; the library sets no pass filter");
    } else {
        unknown_keys(cut, cut_path, {"enabled", "lowCutFreq", "highCutFreq"});
        boolean(cut, cut_path, "enabled", partial, e.pass_filter_enabled);
        cut_frequency(cut, cut_path, "lowCutFreq", partial, e.low_cut_hz);
        cut_frequency(cut, cut_path, "highCutFreq", partial, e.high_cut_hz);
        if (e.pass_filter_enabled && e.low_cut_hz > 0 && e.high_cut_hz > 0)
            warning(cut_path, "both lowCutFreq and highCutFreq are set: the library uses only "
                              "the low cut (a high-pass) and logs a warning");
    }

    if (v_.splitted_compressors) {
        compressor(element, path, "lowCompression", e.low, true);
        compressor(element, path, "highCompression", e.high, true);
        if (e.low.enabled != e.high.enabled)
            warning(path, std::string("only the ") + (e.low.enabled ? "low" : "high") +
                              " compressor is enabled: the library writes it but switches the "
                              "Compressor off (and with it the limiter), as both must be on");
    } else {
        compressor(element, path, nullptr, e.low, false);
    }

    const json_t *preset = json_object_get(element, "presetEQ");
    const std::string preset_path = join(path, "presetEQ");
    if (preset == nullptr) {
        warning(preset_path, "missing: the library logs a warning and leaves the preset EQ off");
    } else if (!json_is_object(preset)) {
        error(preset_path, std::string("must be an object, not ") + kind_of(preset) +
                               "; the preset EQ stays off");
    } else {
        unknown_keys(preset, preset_path, {"enabled"});
        boolean(preset, preset_path, "enabled", "the preset EQ stays off", e.preset_eq_enabled);
    }
    r_.enhancements.push_back(std::move(e));
}

void checker::compressor(const json_t *parent, const std::string &parent_path, const char *key,
                         compressor_summary &out, bool with_crossover)
{
    std::string path = parent_path;
    if (key != nullptr) {
        path = join(parent_path, key);
        const json_t *object = json_object_get(parent, key);
        if (object == nullptr) {
            warning(path, "missing: the library logs a warning and uses the default compressor "
                          "(disabled)");
            return;
        }
        if (!json_is_object(object)) {
            error(path, std::string("must be an object, not ") + kind_of(object) +
                            "; the library uses the default compressor (disabled)");
            return;
        }
        parent = object;
        unknown_keys(parent, path, {"crossoverFreq", "compression"});
    }
    if (with_crossover)
        frequency(parent, path, "crossoverFreq", "the library keeps 167 Hz", out.crossover_hz);
    const json_t *compression = json_object_get(parent, "compression");
    const std::string compression_path = join(path, "compression");
    if (compression == nullptr) {
        warning(compression_path, "missing: the library logs a warning and uses the default "
                                  "compressor (disabled)");
        return;
    }
    if (!json_is_object(compression)) {
        error(compression_path, std::string("must be an object, not ") + kind_of(compression) +
                                    "; the library uses the default compressor (disabled)");
        return;
    }
    this->compression(compression, compression_path, out);
}

void checker::compression(const json_t *c, const std::string &path, compressor_summary &out)
{
    static constexpr const char *partial = "the library stops reading this compressor there, "
                                           "without a message: later keys keep their defaults";
    unknown_keys(
        c, path,
        {"enabled", "curve", "attack", "hold", "release", "noiseThreshold", "preGain", "postGain"});
    boolean(c, path, "enabled", partial, out.enabled);
    int64_t n = 0;
    if (integer(c, path, "curve", partial, n)) {
        if (n < 0 || n >= static_cast<int64_t>(curves.size()))
            error(join(path, "curve"),
                  printf_string("%lld is not a curve (0 to 5): selecting the enhancement writes "
                                "the time cells, then fails with VL_ERR_INVALID",
                                static_cast<long long>(n)));
        else
            out.curve = static_cast<int32_t>(n);
    }
    if (integer(c, path, "attack", partial, n)) {
        if (n < 0)
            error(join(path, "attack"),
                  printf_string("%lld ms: a time cannot be negative", static_cast<long long>(n)));
        else
            out.attack_ms = static_cast<int32_t>(n);
    }
    if (integer(c, path, "hold", partial, n)) {
        if (n < 0) {
            error(join(path, "hold"),
                  printf_string("%lld ms: a time cannot be negative (the library reads it as an "
                                "unsigned number and holds %lld ms)",
                                static_cast<long long>(n),
                                static_cast<long long>(longest_hold_ms)));
        } else {
            if (n > longest_hold_ms)
                warning(join(path, "hold"),
                        printf_string("%lld ms is held as %lld ms, the longest the DSP's hold "
                                      "count allows (96000 samples)",
                                      static_cast<long long>(n),
                                      static_cast<long long>(longest_hold_ms)));
            out.hold_ms = n;
        }
    }
    if (integer(c, path, "release", partial, n)) {
        if (n <= 0)
            error(join(path, "release"),
                  printf_string("%lld ms: the release time must be at least 1 ms (0 gives an "
                                "infinite coefficient, a negative value a wrapped one)",
                                static_cast<long long>(n)));
        else
            out.release_ms = n;
    }
    double db = 0.0;
    if (number(c, path, "noiseThreshold", partial, db)) {
        // The gain table covers -93 to +6 dB.
        if (db >= 6.0)
            warning(join(path, "noiseThreshold"),
                    number_text(db) + " dB is at or above the table's top (+6 dB): the "
                                      "compressor silences every level");
        out.noise_threshold_db = db;
    }
    gain_db(c, path, "preGain", partial, out.pre_gain_db);
    gain_db(c, path, "postGain", partial, out.post_gain_db);
}

std::optional<std::string> read_text(const std::string &path, std::string &error)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    // A FIFO or a device would block or never end.
    if (!S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not a regular file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

json_ptr parse(const config_text &doc, check_result &r)
{
    json_error_t err{};
    json_ptr root(json_loadb(doc.text.data(), doc.text.size(), 0, &err));
    if (!root) {
        r.findings.push_back(
            {check_severity::error, "",
             std::string("JSON syntax: ") + err.text + "; the library ignores this file", doc.label,
             err.line, err.column});
        return nullptr;
    }
    // The library accepts a repeated key (the last one wins); worth a warning.
    json_ptr strict(json_loadb(doc.text.data(), doc.text.size(), JSON_REJECT_DUPLICATES, &err));
    if (!strict)
        r.findings.push_back({check_severity::warning, "",
                              std::string(err.text) + "; the last one is used", doc.label, err.line,
                              err.column});
    return root;
}

// An override's array replaces the default's whole: enhancements left out are gone.
void note_replaced_list(const json_t *base, const json_t *override_root, check_result &r)
{
    const json_t *mine = json_object_get(override_root, "enhancements");
    const json_t *theirs = json_object_get(base, "enhancements");
    if (!json_is_array(mine) || !json_is_array(theirs))
        return;
    std::vector<std::string> kept;
    for (size_t i = 0; i < json_array_size(mine); ++i) {
        const json_t *name = json_object_get(json_array_get(mine, i), "name");
        if (json_is_string(name))
            kept.emplace_back(json_string_value(name));
    }
    std::string dropped;
    for (size_t i = 0; i < json_array_size(theirs); ++i) {
        const json_t *name = json_object_get(json_array_get(theirs, i), "name");
        if (!json_is_string(name))
            continue;
        bool found = false;
        for (const auto &k : kept)
            found = found || k == json_string_value(name);
        if (!found)
            dropped +=
                (dropped.empty() ? "\"" : ", \"") + std::string(json_string_value(name)) + "\"";
    }
    if (!dropped.empty())
        r.findings.push_back({check_severity::warning,
                              "enhancements",
                              "the override's list replaces the default's whole (arrays are not "
                              "merged): " +
                                  dropped +
                                  " no longer exist; copy them into the override to keep "
                                  "them",
                              {},
                              0,
                              0});
}

std::string compressor_text(const compressor_summary &c)
{
    if (!c.enabled)
        return "off";
    std::string text = printf_string(
        "on, curve %d (above %g dB at %g:1), attack %d ms, hold %lld ms, release %lld ms, "
        "gate %g dB, pre-gain %+g dB, post-gain %+g dB",
        c.curve, curves[static_cast<size_t>(c.curve)].first,
        curves[static_cast<size_t>(c.curve)].second, c.attack_ms,
        static_cast<long long>(std::min<int64_t>(c.hold_ms, longest_hold_ms)),
        static_cast<long long>(c.release_ms), c.noise_threshold_db, c.pre_gain_db, c.post_gain_db);
    return text;
}

} // namespace

const char *severity_name(check_severity severity)
{
    switch (severity) {
    case check_severity::note:
        return "note";
    case check_severity::warning:
        return "warning";
    case check_severity::error:
        return "error";
    }
    return "?";
}

size_t check_result::count(check_severity severity) const
{
    size_t n = 0;
    for (const auto &f : findings)
        n += f.severity == severity ? 1 : 0;
    return n;
}

int check_result::status() const
{
    if (count(check_severity::error) != 0)
        return 2;
    return count(check_severity::warning) != 0 ? 1 : 0;
}

check_result check_config_texts(const config_text &base, const config_text &override_doc,
                                const config_variant &variant)
{
    check_result r;
    json_ptr root;
    if (base.present)
        root = parse(base, r);
    json_ptr over;
    if (override_doc.present)
        over = parse(override_doc, r);
    if (r.count(check_severity::error) != 0)
        return r;
    if (!root && !over) {
        r.findings.push_back({check_severity::warning,
                              "",
                              "no configuration: the library logs warnings and uses its "
                              "built-in defaults",
                              {},
                              0,
                              0});
        root.reset(json_object());
    } else if (!root) {
        r.findings.push_back({check_severity::warning,
                              "",
                              "no default configuration: the library logs a warning and uses "
                              "the override alone",
                              {},
                              0,
                              0});
        root = std::move(over);
    } else if (over) {
        if (!json_is_object(root.get()) || !json_is_object(over.get())) {
            r.findings.push_back({check_severity::error, "",
                                  "both documents must be objects to merge; the library then "
                                  "uses the default alone",
                                  override_doc.label, 0, 0});
            return r;
        }
        note_replaced_list(root.get(), over.get(), r);
        json_object_update_recursive(root.get(), over.get());
    }
    checker(r, variant).document(root.get());
    char *text = json_dumps(root.get(), JSON_INDENT(4) | JSON_ENCODE_ANY);
    if (text != nullptr) {
        r.merged_json = text;
        std::free(text);
    }
    r.parsed = true;
    return r;
}

check_result check_config_files(const std::string &path, const std::string &override_path,
                                const config_variant &variant)
{
    check_result failed;
    config_text base{path, {}, false};
    config_text over{override_path, {}, false};
    std::string error;
    if (auto text = read_text(path, error)) {
        base.text = std::move(*text);
        base.present = true;
    } else {
        failed.findings.push_back({check_severity::error, "", error, path, 0, 0});
    }
    if (!override_path.empty()) {
        if (auto text = read_text(override_path, error)) {
            over.text = std::move(*text);
            over.present = true;
        } else {
            failed.findings.push_back({check_severity::error, "", error, override_path, 0, 0});
        }
    }
    if (!failed.findings.empty())
        return failed;
    return check_config_texts(base, over, variant);
}

std::string format_findings(const check_result &result)
{
    std::string text;
    for (const auto &f : result.findings) {
        std::string where;
        if (!f.source.empty())
            where = f.source + (f.line > 0 ? printf_string(":%d:%d", f.line, f.column) : "") + ": ";
        text += where + severity_name(f.severity) + ": " +
                (f.path.empty() ? std::string() : f.path + ": ") + f.message + "\n";
    }
    return text;
}

std::string format_enhancements(const check_result &result)
{
    std::string text;
    for (const auto &e : result.enhancements) {
        text += "enhancement \"" + e.name + "\" (enhancements[" + std::to_string(e.index) + "]):\n";
        std::string filter = "none";
        if (e.pass_filter_enabled && e.low_cut_hz > 0)
            filter = printf_string("high-pass at %d Hz", e.low_cut_hz);
        else if (e.pass_filter_enabled && e.high_cut_hz > 0)
            filter = printf_string("low-pass at %d Hz", e.high_cut_hz);
        text += "  pass filter: " + filter + "\n";
        text += printf_string("  crossover: low band below %d Hz, high band above %d Hz\n",
                              e.low.crossover_hz, e.high.crossover_hz);
        text += "  low compressor: " + compressor_text(e.low) + "\n";
        text += "  high compressor: " + compressor_text(e.high) + "\n";
        const bool both = e.low.enabled && e.high.enabled;
        text += std::string("  Compressor switch: ") + (both ? "on" : "off") +
                ", limiter: " + (both ? "on" : "off") + " (it follows the Compressor)\n";
        text += std::string("  preset EQ: ") + (e.preset_eq_enabled ? "on" : "off") + "\n";
    }
    return text;
}

std::string check_result_json(const check_result &result)
{
    json_ptr root(json_object());
    json_object_set_new(root.get(), "status", json_integer(result.status()));
    json_t *findings = json_array();
    for (const auto &f : result.findings) {
        json_t *item = json_object();
        json_object_set_new(item, "severity", json_string(severity_name(f.severity)));
        json_object_set_new(item, "path", json_string(f.path.c_str()));
        json_object_set_new(item, "message", json_string(f.message.c_str()));
        if (!f.source.empty())
            json_object_set_new(item, "source", json_string(f.source.c_str()));
        if (f.line > 0) {
            json_object_set_new(item, "line", json_integer(f.line));
            json_object_set_new(item, "column", json_integer(f.column));
        }
        json_array_append_new(findings, item);
    }
    json_object_set_new(root.get(), "findings", findings);
    json_t *list = json_array();
    for (const auto &e : result.enhancements) {
        json_t *item = json_object();
        json_object_set_new(item, "name", json_string(e.name.c_str()));
        json_object_set_new(item, "index", json_integer(static_cast<json_int_t>(e.index)));
        json_object_set_new(item, "passFilterEnabled", json_boolean(e.pass_filter_enabled));
        json_object_set_new(item, "lowCutFreq", json_integer(e.low_cut_hz));
        json_object_set_new(item, "highCutFreq", json_integer(e.high_cut_hz));
        for (const auto &[key, c] :
             {std::pair{"lowCompression", &e.low}, std::pair{"highCompression", &e.high}}) {
            json_t *comp = json_object();
            json_object_set_new(comp, "enabled", json_boolean(c->enabled));
            json_object_set_new(comp, "curve", json_integer(c->curve));
            json_object_set_new(comp, "attack", json_integer(c->attack_ms));
            json_object_set_new(comp, "hold", json_integer(c->hold_ms));
            json_object_set_new(comp, "release", json_integer(c->release_ms));
            json_object_set_new(comp, "noiseThreshold", json_real(c->noise_threshold_db));
            json_object_set_new(comp, "preGain", json_real(c->pre_gain_db));
            json_object_set_new(comp, "postGain", json_real(c->post_gain_db));
            json_object_set_new(comp, "crossoverFreq", json_integer(c->crossover_hz));
            json_object_set_new(item, key, comp);
        }
        json_object_set_new(item, "presetEQEnabled", json_boolean(e.preset_eq_enabled));
        json_array_append_new(list, item);
    }
    json_object_set_new(root.get(), "enhancements", list);
    if (result.parsed) {
        json_error_t err{};
        json_t *merged = json_loads(result.merged_json.c_str(), 0, &err);
        json_object_set_new(root.get(), "merged", merged != nullptr ? merged : json_null());
    }
    char *text = json_dumps(root.get(), JSON_INDENT(2));
    std::string out = text != nullptr ? text : "{}";
    std::free(text);
    return out;
}

} // namespace c7ectl
