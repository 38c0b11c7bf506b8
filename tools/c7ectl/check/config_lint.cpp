// SPDX-License-Identifier: MIT
// What the check says beyond the library's own lines: values the library takes but the DSP does
// not read as meant (the schema's ranges, on the values the reading stored), keys it ignores,
// and settings that contradict each other.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>

#include "check/check_reading.h"
#include "check/schema_text.h"
#include "config/config_reading.h"
#include "config/config_schema.h"

namespace c7ectl {

namespace {

namespace names = vc7e::config_names;

// Adds findings to a result whose records a reading has already filled. lint_configuration runs
// the passes in order, and the linter appends each finding with the source it looks up for the
// path. Ranges are tested on the stored records, while unknown keys, oversized integers, repeated
// keys and dropped names are looked for in the JSON, because the records no longer show them. The
// known-key lists must be complete before the walk over the document starts, and the element
// prefix must be set before an enhancement is walked.
std::string number_text(double value) { return printf_string("%.10g", value); }

// An empty path gives the key alone, so keys at the root get no leading dot.
std::string join(std::string_view path, std::string_view key)
{
    return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

// "enhancements[2]"
std::string element_path(size_t index)
{
    return std::string(names::enhancements) + "[" + std::to_string(index) + "]";
}

// "limiter.withDelay"
const std::string &with_delay_path()
{
    // Built on the first call and kept, so the returned reference stays valid and ranges can test
    // against it for each key without building a string.
    static const std::string path = join(names::limiter, names::with_delay);
    return path;
}

// Holds references, not copies: the result, the documents and the variant must outlive it. It
// appends to the findings of the same result whose records it is given to check.
class linter {
  public:
    linter(check_result &r, const check_documents &docs, const config_variant &v)
        : r_(r), docs_(docs), v_(v)
    {
    }

    void add(check_severity severity, std::string path, std::string message)
    {
        check_finding f;
        f.severity = severity;
        // Looked up before path is moved from on the next line; swapping the two would search for
        // a moved-from string.
        f.source = source_of(docs_, path);
        f.path = std::move(path);
        f.message = std::move(message);
        r_.findings.push_back(std::move(f));
    }

    // One record's values against the schema, as the reading stored them.
    // `scope` is the object the keys' paths start from, `base` its path; paths are built only
    // for a finding, as a large file has many elements and few findings.
    template <typename Record, size_t N>
    void ranges(const std::array<vc7e::config_key<Record>, N> &keys, const Record &record,
                const json_t *scope, const std::string &base, std::string_view only_below = {})
    {
        for (const auto &k : keys) {
            // Compares characters only, without asking for a dot after the prefix, so a caller
            // needs a prefix that no unrelated key shares.
            if (!only_below.empty() && !k.path.starts_with(only_below))
                continue;
            // Nothing below this object reaches the DSP in such a variant, so its ranges do not
            // matter; variant_notes says so once instead.
            if (!v_.has_limiter_with_delay && vc7e::config_path_below(k.path, with_delay_path()))
                continue;
            // Must look at the JSON, as the record holds only what was left after reading:
            // 4294967297 is stored as 1, which the range test below may well accept.
            wide_integer(k, scope, base);
            // The three member pointers are tried in turn and u32 is used untested, so each key
            // needs one of them set. A double holds every 32-bit value exactly, so the conversion
            // loses nothing. An unsigned 4294967291 becomes -5 here.
            double value = 0.0;
            if (k.f64 != nullptr)
                value = record.*k.f64;
            else if (k.i32 != nullptr)
                value = record.*k.i32;
            else // read through a signed int: a negative value shows as what was written
                value = static_cast<int32_t>(record.*k.u32);
            // The raw unsigned value serves only the message text; the 0 passed for other keys is
            // never printed.
            range(k, base, value, k.u32 != nullptr ? record.*k.u32 : 0);
        }
    }

    // Walks the object recursively with paths relative to where the walk began. An unknown key is
    // reported once and not entered, so a misplaced object gives one finding and not one per key
    // inside it.
    void unknown_keys(const json_t *object, const std::string &path,
                      const std::vector<std::string> &known)
    {
        const std::set<std::string_view> &children = children_of(known, path);
        const char *key = nullptr;
        json_t *value = nullptr;
        // Jansson's iteration wants a non-const object; the loop only reads, so the cast changes
        // nothing in the document.
        json_object_foreach(const_cast<json_t *>(object), key, value)
        {
            if (children.count(key) != 0) {
                if (json_is_object(value))
                    unknown_keys(value, join(path, key), known);
                continue;
            }
            const std::string child = join(path, key);
            std::string hint;
            // In a split variant a compression inside lowCompression or highCompression is a known
            // child and was passed over above, so this hint meets only one in another place.
            if (std::string_view(key) == names::compression && v_.splitted_compressors)
                hint = std::string(" (this variant has split compressors: ") +
                       names::low_compression + " and " + names::high_compression + ")";
            else if ((std::string_view(key) == names::low_compression ||
                      std::string_view(key) == names::high_compression) &&
                     !v_.splitted_compressors)
                hint = std::string(" (this variant has one compressor: \"") + names::compression +
                       "\")";
            // The child path is relative to the element, so the prefix makes it a full one such as
            // "enhancements[1].foo", which is also the form add uses to look up the source.
            add(check_severity::warning, element_ + child,
                "unknown key, the library ignores it" + hint);
        }
    }

    // Read by unknown_keys alone; ranges gets its full path through base.
    std::string element_; // "enhancements[i]." while walking an element

  private:
    check_result &r_;
    const check_documents &docs_;
    const config_variant &v_;
    // Keyed by the list's address and the path. The sets hold views into the list's strings, so a
    // list must not change after its first lookup. A std::map keeps references valid on insertion,
    // which unknown_keys needs: it holds one set while its recursive calls add others.
    std::map<std::pair<const void *, std::string>, std::set<std::string_view>> children_;

    // The keys the library reads directly below `path`, per list of known paths (made once).
    const std::set<std::string_view> &children_of(const std::vector<std::string> &known,
                                                  const std::string &path)
    {
        // One lookup both finds and creates the entry; made is true only for a new, still empty
        // set that has to be filled.
        auto [slot, made] = children_.try_emplace({&known, path});
        if (!made)
            return slot->second;
        std::set<std::string_view> &children = slot->second;
        for (const auto &k : known) {
            std::string_view rest = k;
            if (!path.empty()) {
                // The character after the prefix must be a dot, so "a.b" does not match "a.bc.d".
                // The size test comes first because it guards the index.
                if (!rest.starts_with(path) || rest.size() <= path.size() ||
                    rest[path.size()] != '.')
                    continue;
                rest.remove_prefix(path.size() + 1);
            }
            // Takes the first segment, or the whole rest when there is no dot. Below "limiter",
            // "limiter.softClip.clipSetting" gives "softClip"; the set folds the repeats from
            // sibling keys.
            children.insert(rest.substr(0, rest.find('.')));
        }
        return children;
    }

    // The library reads integers into 32 bits: a wider one arrives as another number.
    template <typename Record>
    void wide_integer(const vc7e::config_key<Record> &k, const json_t *scope,
                      const std::string &base)
    {
        if (k.kind != vc7e::config_kind::integer)
            return;
        // An absent key gives null, which json_is_integer rejects, so a defaulted value is never
        // reported here.
        const json_t *value = value_at(scope, k.path);
        if (!json_is_integer(value))
            return;
        const json_int_t n = json_integer_value(value);
        // The signed bounds hold for unsigned keys too, so 3000000000 is reported although it
        // would fit a uint32_t.
        if (n >= INT32_MIN && n <= INT32_MAX)
            return;
        // The inner cast keeps the low 32 bits and the outer one reads them as signed: 3000000000
        // is shown as -1294967296.
        add(check_severity::error, join(base, k.path),
            printf_string("%lld does not fit the library's 32-bit integer: it reads %d",
                          static_cast<long long>(n),
                          static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(n)))));
    }

    template <typename Record>
    void range(const vc7e::config_key<Record> &k, const std::string &base, double value,
               uint32_t unsigned_value)
    {
        if (k.within(value))
            return;
        const std::string path = join(base, k.path);
        const std::string unit = k.unit.empty() ? "" : " " + std::string(k.unit);
        const std::string read_as =
            k.u32 != nullptr && value < 0
                ? printf_string(" (the library reads it as the unsigned %u)", unsigned_value)
                : "";
        // Comes before the error below, which would otherwise treat any negative value as too low.
        // A value that within refuses, such as -5, gets a warning here.
        if (k.negative_means_none && value < 0) {
            add(check_severity::warning, path,
                number_text(value) + " means no filter, as every negative value does; write -1");
            return;
        }
        // An exclusive minimum counts as below itself. Too low is always an error; the key's own
        // severity decides only for what remains, the values that are too high.
        const bool below = k.minimum_exclusive ? value <= k.minimum : value < k.minimum;
        add(below ? check_severity::error
                  : (k.severity == vc7e::config_range_severity::error ? check_severity::error
                                                                      : check_severity::warning),
            path,
            number_text(value) + unit + read_as + " is out of its range (" + range_text(k, true) +
                "): " + std::string(k.out_of_range));
    }
};

void variant_notes(linter &l, const json_t *root, const config_variant &v)
{
    if (!v.has_limiter && json_object_get(root, names::limiter) != nullptr)
        l.add(check_severity::note, names::limiter, "this variant has no limiter: not read");
    if (!v.has_vad && json_object_get(root, names::vad) != nullptr)
        l.add(check_severity::note, names::vad, "this variant has no VAD: not read");
    // Asks for the limiter as well, so a variant without one gets the first note alone and not
    // both.
    if (v.has_limiter && !v.has_limiter_with_delay && value_at(root, with_delay_path()) != nullptr)
        l.add(check_severity::note, with_delay_path(),
              "this variant has no limiter with delay: read, but nothing reaches the DSP");
}

// Works on the stored records, so a conflict also shows when one half came from the default file
// and the other from the override.
void contradictions(linter &l, const check_result &r, const config_variant &v)
{
    for (const auto &e : r.enhancements) {
        const std::string path = element_path(e.index);
        const enhancement &s = e.settings;
        if (s.pass_filter_enabled != 0 && s.low_cut_freq > 0 && s.high_cut_freq > 0)
            l.add(check_severity::warning, join(path, names::pass_filter),
                  "both lowCutFreq and highCutFreq are set: the library uses only the low cut "
                  "(a high-pass) and logs a warning");
        // Comparing each field with 0 first turns the integers into truth values, so 1 and 2 would
        // count as agreeing.
        if (v.splitted_compressors &&
            (s.low_compression.enabled != 0) != (s.high_compression.enabled != 0))
            l.add(check_severity::warning, path,
                  std::string("only the ") + (s.low_compression.enabled != 0 ? "low" : "high") +
                      " compressor is enabled: the library writes it but switches the "
                      "Compressor off (and with it the limiter), as both must be on");
    }
}

// An override's array replaces the default's whole: enhancements left out are gone.
void dropped_enhancements(linter &l, const check_documents &docs)
{
    // Without an override, or with no list in it, json_object_get gives null, which json_is_array
    // refuses, so the function returns without a finding.
    const json_t *mine = json_object_get(docs.over.get(), names::enhancements);
    const json_t *theirs = docs.base_enhancements.get();
    if (!json_is_array(mine) || !json_is_array(theirs))
        return;
    std::unordered_set<std::string> kept;
    for (size_t i = 0; i < json_array_size(mine); ++i)
        if (const json_t *name = json_object_get(json_array_get(mine, i), names::enhancement_name);
            json_is_string(name))
            kept.emplace(json_string_value(name));
    // With A, B and C in the default and only B in the override, this ends as "A", "C". Elements
    // without a string name cannot be matched and are left out on both sides.
    std::string dropped;
    for (size_t i = 0; i < json_array_size(theirs); ++i) {
        const json_t *name = json_object_get(json_array_get(theirs, i), names::enhancement_name);
        if (json_is_string(name) && kept.count(json_string_value(name)) == 0)
            dropped +=
                (dropped.empty() ? "\"" : ", \"") + std::string(json_string_value(name)) + "\"";
    }
    if (!dropped.empty())
        l.add(check_severity::warning, names::enhancements,
              "the override's list replaces the default's whole (arrays are not merged): " +
                  dropped + " no longer exist; copy them into the override to keep them");
}

// The library takes the last of a repeated key without a word; worth a warning. Only files the
// library used, so they are within its bound.
void repeated_keys(check_result &r)
{
    for (const auto &f : r.files) {
        if (f.use != file_use::used)
            continue;
        // The file is read again because the parsed document keeps one value per key and so no
        // longer shows a repeat.
        std::ifstream in(f.path, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        const std::string text = read.str();
        json_error_t err{};
        // Parsing stops at the first repeated key, so a file gives at most one finding, at the
        // position Jansson reports.
        json_t *strict = json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, &err);
        if (strict != nullptr) {
            json_decref(strict);
            continue;
        }
        // Filled in directly and not through add, as the file is already known and there is a line
        // and column but no key path.
        check_finding finding;
        finding.severity = check_severity::warning;
        finding.message = std::string(err.text) + "; the library uses the last one";
        finding.source = f.path;
        finding.line = err.line;
        finding.column = err.column;
        r.findings.push_back(std::move(finding));
    }
}

} // namespace

void lint_configuration(check_result &r, const check_documents &docs, const config_variant &variant)
{
    const json_t *root = docs.in_force.get();
    linter l(r, docs, variant);
    if (!json_is_object(root))
        return; // the reading's own refusal says it
    repeated_keys(r);
    variant_notes(l, root, variant);

    // Collects the paths read for this variant; it is finished before unknown_keys runs, since the
    // linter then keeps views into it.
    std::vector<std::string> top{names::enhancements};
    if (variant.has_limiter) {
        for (const auto &k : vc7e::config_limiter_keys)
            top.emplace_back(k.path);
        // The base is empty because this table's paths already start at the root, unlike those of
        // the enhancement and compression tables.
        l.ranges(vc7e::config_limiter_keys, r.limiter, root, "");
    }
    if (variant.has_vad) {
        for (const auto &k : vc7e::config_vad_keys)
            top.emplace_back(k.path);
        l.ranges(vc7e::config_vad_keys, r.vad, root, "");
    }
    if (!variant.has_limiter)
        top.emplace_back(names::limiter);
    if (!variant.has_vad)
        top.emplace_back(names::vad);
    l.unknown_keys(root, "", top);

    // One list serves all elements, so the linter's cached key sets are built once and not for
    // each element.
    const std::vector<std::string> element_keys = element_key_paths(variant);
    const json_t *list = json_object_get(root, names::enhancements);
    if (list != nullptr && !json_is_array(list))
        l.add(check_severity::error, names::enhancements,
              "must be an array: the library finds no enhancement in it");
    for (size_t i = 0; json_is_array(list) && i < json_array_size(list); ++i) {
        const json_t *element = json_array_get(list, i);
        if (!json_is_object(element))
            continue;
        l.element_ = element_path(i) + ".";
        l.unknown_keys(element, "", element_keys);
    }
    l.element_.clear();
    // The stored index, not the position in r.enhancements, finds the JSON element, so the two
    // lists need not match one to one.
    for (const auto &e : r.enhancements) {
        const std::string path = element_path(e.index);
        const json_t *element = json_array_get(list, e.index);
        if (variant.splitted_compressors) {
            l.ranges(vc7e::config_enhancement_keys, e.settings, element, path);
            // The compression table's paths are relative to one compressor, so the same table is
            // run twice with a different scope and base.
            const std::string low = join(names::low_compression, names::compression);
            const std::string high = join(names::high_compression, names::compression);
            l.ranges(vc7e::config_compression_keys, e.settings.low_compression,
                     value_at(element, low), join(path, low));
            l.ranges(vc7e::config_compression_keys, e.settings.high_compression,
                     value_at(element, high), join(path, high));
        } else {
            // With one compressor only these two groups of the enhancement table are checked, and
            // the compressor's values are taken from low_compression.
            l.ranges(vc7e::config_enhancement_keys, e.settings, element, path, names::pass_filter);
            l.ranges(vc7e::config_enhancement_keys, e.settings, element, path, names::preset_eq);
            l.ranges(vc7e::config_compression_keys, e.settings.low_compression,
                     value_at(element, names::compression), join(path, names::compression));
        }
    }
    contradictions(l, r, variant);
    dropped_enhancements(l, docs);
}

} // namespace c7ectl
