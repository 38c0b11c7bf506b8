// SPDX-License-Identifier: MIT
// The check's result as text and as JSON. The settings are written back under the schema's own
// key paths, so that the JSON's "settings" is itself a configuration the library reads to the
// same records.

#include "check/check_reading.h"
#include "config/config_schema.h"
#include "facts/facts.h"

namespace c7ectl {

namespace {

// Turns a finished check result into text or JSON without judging anything itself. The format
// functions build strings line by line, while check_result_json builds one Jansson tree in which
// each parent takes over its children's references. settings_json goes back from the stored
// records to a configuration by walking the schema's key tables, with set_at making the nested
// objects, so a key added to a table appears without a change here.
std::string compressor_text(const compressor_settings &c)
{
    if (c.enabled == 0)
        return "off";
    // The curve as the parameter map writes it; one it does not have fails the selection.
    const bool known =
        c.curve >= 0 && static_cast<size_t>(c.curve) < vc7e::compressor_curves.size();
    // The table is indexed only when known is true, so a curve of -1 or one past the end is
    // printed as a bare number and never used as an index.
    const std::string curve =
        known ? printf_string("curve %d (above %g dB at %g:1)", c.curve,
                              vc7e::compressor_curves[static_cast<size_t>(c.curve)].threshold_db,
                              vc7e::compressor_curves[static_cast<size_t>(c.curve)].ratio)
              : printf_string("curve %d (not one of the DSP's: selecting fails)", c.curve);
    return printf_string("on, %s, attack %d ms, hold %u ms, release %u ms, gate %g dB, "
                         "pre-gain %+g dB, post-gain %+g dB",
                         curve.c_str(), c.attack, c.hold, c.release, c.noise_threshold, c.pre_gain,
                         c.post_gain);
}

// Sets `value` at the dotted path below `object`, making the objects on the way.
void set_at(json_t *object, std::string_view path, json_t *value)
{
    // Goes one segment deeper on each pass. For "limiter.softClip.clipSetting" it makes or finds
    // limiter, then softClip, and sets clipSetting in the last.
    for (;;) {
        const size_t dot = path.find('.');
        // Copied because Jansson wants a terminated string, which a piece cut out of a string_view
        // is not.
        const std::string key(path.substr(0, dot));
        if (dot == std::string_view::npos) {
            // Takes over the caller's reference to value, so callers must not release it
            // afterwards.
            json_object_set_new(object, key.c_str(), value);
            return;
        }
        json_t *next = json_object_get(object, key.c_str());
        // False for a missing key and also for a value that is not an object; such a value is
        // replaced by a new object.
        if (!json_is_object(next)) {
            next = json_object();
            // The parent now owns next, and the pointer stays usable for as long as the parent
            // keeps it, which lets the loop carry on inside it.
            json_object_set_new(object, key.c_str(), next);
        }
        object = next;
        path.remove_prefix(dot + 1);
    }
}

// Every key of the record under its path, with the value a file needs for the library to read
// the record's value back (an unsigned field as the signed integer that wraps to it).
template <typename Record, size_t N>
void write_keys(json_t *object, const std::array<vc7e::config_key<Record>, N> &keys,
                const Record &record, std::string_view prefix = {},
                std::string_view only_below = {})
{
    for (const auto &k : keys) {
        if (!only_below.empty() && !k.path.starts_with(only_below))
            continue;
        // The boolean case must come before the plain i32 one: both are stored in an i32, and the
        // other order would write 0 or 1 in place of false or true. An unsigned 4294967295 is
        // written as -1.
        json_t *value = nullptr;
        if (k.f64 != nullptr)
            value = json_real(record.*k.f64);
        else if (k.kind == vc7e::config_kind::boolean)
            value = json_boolean(record.*k.i32 != 0);
        else if (k.i32 != nullptr)
            value = json_integer(record.*k.i32);
        else
            value = json_integer(static_cast<int32_t>(record.*k.u32));
        // The two parts are joined as they are, so a prefix must bring its own trailing dot:
        // "lowCompression.compression." and "attack".
        set_at(object, std::string(prefix) + std::string(k.path), value);
    }
}

namespace names = vc7e::config_names;

// Returns a new reference that the caller must hand over or release. The variant stored in the
// result decides which keys are written, so the output has the layout that variant was read with.
json_t *settings_json(const check_result &r)
{
    const bool splitted = r.variant.splitted_compressors;
    json_t *root = json_object();
    if (r.variant.has_limiter)
        write_keys(root, vc7e::config_limiter_keys, r.limiter);
    if (r.variant.has_vad)
        write_keys(root, vc7e::config_vad_keys, r.vad);
    json_t *list = json_array();
    for (const auto &e : r.enhancements) {
        json_t *item = json_object();
        json_object_set_new(item, names::enhancement_name, json_string(e.name.c_str()));
        // Ends in a dot because write_keys adds none.
        const std::string compression = std::string(names::compression) + ".";
        if (splitted) {
            write_keys(item, vc7e::config_enhancement_keys, e.settings);
            write_keys(item, vc7e::config_compression_keys, e.settings.low_compression,
                       std::string(names::low_compression) + "." + compression);
            write_keys(item, vc7e::config_compression_keys, e.settings.high_compression,
                       std::string(names::high_compression) + "." + compression);
        } else {
            // A single compressor lives in low_compression and is written under the plain
            // compression key; of the enhancement table only the filter and EQ groups are written.
            write_keys(item, vc7e::config_enhancement_keys, e.settings, {}, names::pass_filter);
            write_keys(item, vc7e::config_enhancement_keys, e.settings, {}, names::preset_eq);
            write_keys(item, vc7e::config_compression_keys, e.settings.low_compression,
                       compression);
        }
        json_array_append_new(list, item);
    }
    // Set even when the list is empty, so a reader always finds an array under this key.
    json_object_set_new(root, names::enhancements, list);
    return root;
}

} // namespace

// Returns a new reference; check_result_json passes it straight to the array that then owns it.
json_t *file_verdict_json(const file_verdict &f)
{
    json_t *item = json_object();
    json_object_set_new(item, "path", json_string(f.path.c_str()));
    json_object_set_new(item, "role", json_string(f.is_override ? "override" : "default"));
    json_object_set_new(item, "use", json_string(use_name(f.use)));
    if (f.use == file_use::refused)
        json_object_set_new(item, "reason", json_string(f.reason.c_str()));
    // Lines count from 1, so 0 means that no position is known, and the column is then left out as
    // well.
    if (f.line > 0) {
        json_object_set_new(item, "line", json_integer(f.line));
        json_object_set_new(item, "column", json_integer(f.column));
    }
    return item;
}

std::string format_findings(const check_result &result)
{
    std::string text;
    size_t size = 0;
    // The 32 is a rough allowance for the position, the severity and the separators. A longer line
    // only makes the string grow, so this affects speed and not the result.
    for (const auto &f : result.findings)
        size += f.source.size() + f.path.size() + f.message.size() + 32;
    text.reserve(size);
    for (const auto &f : result.findings) {
        // The position belongs to the file name and is printed only together with it, giving
        // "file:12:5: error: path: message"; a finding without a source starts at the severity.
        if (!f.source.empty()) {
            text += f.source;
            if (f.line > 0)
                text += printf_string(":%d:%d", f.line, f.column);
            text += ": ";
        }
        text += severity_name(f.severity);
        text += ": ";
        if (!f.path.empty()) {
            text += f.path;
            text += ": ";
        }
        text += f.message;
        text += '\n';
    }
    return text;
}

std::string format_files(const check_result &result)
{
    std::string text;
    for (const auto &f : result.files) {
        text +=
            std::string(f.is_override ? "override " : "default ") + f.path + ": " + use_name(f.use);
        if (f.use == file_use::refused)
            text += " (" + f.reason + ")";
        text += "\n";
    }
    return text;
}

std::string format_settings(const check_result &result)
{
    std::string text;
    // Empty only when no file was named and nothing was parsed. When files were named but none is
    // in force, the records are still printed as the result holds them.
    if (!result.parsed && result.files.empty())
        return text;
    const limiter_settings &l = result.limiter;
    text += printf_string("limiter: %s, clip setting %g\n", l.enabled != 0 ? "on" : "off",
                          l.clip_setting);
    const vad_parameters &v = result.vad;
    text += printf_string("VAD: hang time %d ms, noise reference %g dB, high-pass %d Hz\n",
                          v.hang_time, v.noise_ref, v.high_pass_freq);
    for (const auto &e : result.enhancements) {
        const enhancement &s = e.settings;
        text += "enhancement \"" + e.name + "\" (enhancements[" + std::to_string(e.index) + "]):\n";
        std::string filter = "none";
        // The low cut is tested first, so with both frequencies set the high-pass is shown, in
        // line with the warning from contradictions.
        if (s.pass_filter_enabled != 0 && s.low_cut_freq > 0)
            filter = printf_string("high-pass at %d Hz", s.low_cut_freq);
        else if (s.pass_filter_enabled != 0 && s.high_cut_freq > 0)
            filter = printf_string("low-pass at %d Hz", s.high_cut_freq);
        text += "  pass filter: " + filter + "\n";
        text += printf_string("  crossover: low band below %d Hz, high band above %d Hz\n",
                              s.low_crossover_freq, s.high_crossover_freq);
        text += "  low compressor: " + compressor_text(s.low_compression) + "\n";
        text += "  high compressor: " + compressor_text(s.high_compression) + "\n";
        // Both bands must be enabled: with low on and high off, the Compressor and the limiter are
        // both shown as off here, whatever the limiter line at the top says.
        const bool both = s.low_compression.enabled != 0 && s.high_compression.enabled != 0;
        text += std::string("  Compressor switch: ") + (both ? "on" : "off") +
                ", limiter: " + (both ? "on" : "off") + " (it follows the Compressor)\n";
        text += std::string("  preset EQ: ") + (s.preset_eq_enabled != 0 ? "on" : "off") + "\n";
    }
    return text;
}

std::string check_result_json(const check_result &result)
{
    // Owns the whole tree and releases it on return; what is added with the _new calls belongs to
    // its parent and needs no owner of its own.
    json_ptr root(json_object());
    json_object_set_new(root.get(), "status", json_integer(result.status()));
    json_t *files = json_array();
    for (const auto &f : result.files)
        json_array_append_new(files, file_verdict_json(f));
    json_object_set_new(root.get(), "files", files);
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
        // Goes into the JSON alone; format_findings does not print it.
        if (!f.logged.empty())
            json_object_set_new(item, "logged", json_string(f.logged.c_str()));
        json_array_append_new(findings, item);
    }
    json_object_set_new(root.get(), "findings", findings);
    json_object_set_new(root.get(), "settings", settings_json(result));
    // Carries only name and index, in the same order as the list inside "settings", so the two can
    // be matched by position.
    json_t *list = json_array();
    for (const auto &e : result.enhancements) {
        json_t *item = json_object();
        json_object_set_new(item, "name", json_string(e.name.c_str()));
        json_object_set_new(item, "index", json_integer(static_cast<json_int_t>(e.index)));
        json_array_append_new(list, item);
    }
    json_object_set_new(root.get(), "enhancements", list);
    // The set call takes over a reference, but the document still belongs to the result's shared
    // pointer, so a copy is handed over instead.
    if (result.document != nullptr)
        json_object_set_new(root.get(), "merged", json_deep_copy(result.document.get()));
    return json_text_with(root.get(), JSON_INDENT(2), "{}");
}

} // namespace c7ectl
