// SPDX-License-Identifier: MIT
// Commands that call the slots of a port's table.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "card/biquad_design.h"
#include "card/card.h"
#include "card/card_json.h"
#include "card/card_name.h"
#include "commands/command_support.h"
#include "commands/reload.h"
#include "commands/session_status.h"
#include "facts/facts.h"
#include "host/held_lines.h"
#include "host/ports.h"
#include "support/json.h"
#include "vantrel_c7e/dsp.h"

namespace c7ectl {

namespace {

constexpr int64_t uint32_max = UINT32_MAX;
constexpr int64_t index_max = INT64_MAX;

// Ports the whole-device commands use.
vl_port output_device() { return library_life::port(); }
vl_port input_device() { return vl_port_device_input(0, 0); }

struct block_name {
    std::string_view name;
    uint32_t block;
};

constexpr std::array<block_name, 7> block_names{{
    {"comp", EQ_BLOCK_COMPENSATION},
    {"compensation", EQ_BLOCK_COMPENSATION},
    {"aux", EQ_BLOCK_AUX},
    {"preset", EQ_BLOCK_PRESET},
    {"dynamic", EQ_BLOCK_DYNAMIC},
    {"protection", EQ_BLOCK_PROTECTION},
    {"crossover", EQ_BLOCK_CROSSOVER},
}};

// "aux", "dynamic:2", "4:2" or a plain number (so that the plug-in's refusal of an unknown
// block can be seen).
void parse_block(arg_reader &args, uint32_t &block, size_t &bank)
{
    const std::string text = args.word("block");
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    bool found = false;
    for (const auto &entry : block_names) {
        if (entry.name == name) {
            block = entry.block;
            found = true;
        }
    }
    if (!found) {
        const auto number = parse_int(name);
        if (!number || *number < 0 || *number > uint32_max)
            args.fail("unknown block '" + name +
                      "' (comp, aux, preset, dynamic:BANK, protection, crossover or a number)");
        block = static_cast<uint32_t>(*number);
    }
    bank = 0;
    if (colon != std::string::npos) {
        const auto number = parse_int(text.substr(colon + 1));
        if (!number || *number < 0)
            args.fail("bank '" + text.substr(colon + 1) + "' is not a non-negative integer");
        bank = static_cast<size_t>(*number);
    }
}

iir_coeffs parse_design(arg_reader &args)
{
    const std::string design = args.word("design (raw, bypass, peak, lowshelf, highshelf, "
                                         "highpass, lowpass)");
    if (design == "bypass")
        return iir_coeffs{1.0, 0.0, 0.0, 0.0, 0.0};
    if (design == "raw") {
        iir_coeffs c{};
        c.b0 = args.number("b0");
        c.b1 = args.number("b1");
        c.b2 = args.number("b2");
        c.a1 = args.number("a1");
        c.a2 = args.number("a2");
        if (!fits_523(c))
            args.fail("coefficients must lie in [-16, 16) to fit the DSP's 5.23 words");
        return c;
    }
    const auto shape = parse_filter_shape(design);
    if (!shape)
        args.fail("unknown design '" + design + "'");
    filter_description d{*shape, args.number("frequency in Hz"), 0.0, 0.0};
    const bool has_gain = *shape == filter_shape::peaking || *shape == filter_shape::low_shelf ||
                          *shape == filter_shape::high_shelf;
    if (has_gain)
        d.gain_db = args.number("gain in dB");
    const bool shelf = *shape == filter_shape::low_shelf || *shape == filter_shape::high_shelf;
    const double default_q = *shape == filter_shape::peaking ? 1.0 : shelf ? 1.0 : M_SQRT1_2;
    d.q = args.more() ? args.number(shelf ? "slope" : "quality") : default_q;
    std::string error;
    const iir_coeffs c = design_biquad(d, error);
    if (!error.empty())
        args.fail(error);
    return c;
}

std::string block_label(uint32_t block)
{
    for (const auto &entry : block_names) {
        if (entry.block == block)
            return "block " + std::to_string(block) + " (" + std::string(entry.name) + ")";
    }
    return "block " + std::to_string(block);
}

// The table says how many bands each block has on this port (and banks for the dynamic EQ); a
// block number the table does not describe goes to the library, so that its own refusal can be
// seen.
// Where the table counts each block's bands is the parameter map's eq_band_slots.
void check_band(arg_reader &args, const port_table &t, uint32_t block, size_t bank, size_t band)
{
    const size_t entry = vc7e::eq_band_index(block);
    if (entry == vc7e::no_eq_band_index)
        return;
    const size_t bands = t.table.eq_bands[entry];
    const std::string where = block_label(block) + " on port " + port_name(t.port);
    if (bands == 0)
        args.fail(where + " has no bands in the port's table" +
                  (block == EQ_BLOCK_CROSSOVER ? ": this variant has no crossover" : ""));
    if (band >= bands)
        args.fail("band " + std::to_string(band) + " is outside the " + std::to_string(bands) +
                  " bands (0 to " + std::to_string(bands - 1) + ") of " + where);
    if (block == EQ_BLOCK_DYNAMIC && bank >= t.table.bank_count)
        args.fail("bank " + std::to_string(bank) + " is outside the " +
                  std::to_string(t.table.bank_count) + " banks of " + where);
}

int event_slot(session &s, arg_reader &args, uint32_t value, bool two_way)
{
    port_table t = table_for(s, input_device());
    if (t.status != status_ok)
        return t.status;
    const vl_port_event_fn slot =
        two_way ? t.table.set_two_way_communication : t.table.notify_input_type;
    require_slot(args, t, slot != nullptr,
                 two_way ? "set_two_way_communication" : "notify_input_type");
    const vl_port_event event{0, 0, value};
    return print_result(two_way ? "two-way" : "input-type", slot(t.port, &event));
}

// A slot of a named port that takes one number in dB inside a range of the port's table.
struct db_slot {
    const char *command;
    const char *slot_name;
    const char *what;
    vl_error (*vl_vtable::*slot)(vl_port, double);
    vl_range vl_vtable::*range;
};

int number_slot(session &s, arg_reader &args, const db_slot &d)
{
    port_table t = table_from_args(s, args);
    if (t.status != status_ok)
        return t.status;
    const auto slot = t.table.*d.slot;
    require_slot(args, t, slot != nullptr, d.slot_name);
    const double value = args.number_in(d.what, t.table.*d.range, "dB");
    args.done();
    return print_result(std::string(d.command) + " " + port_name(t.port), slot(t.port, value));
}

} // namespace

std::string block_word(uint32_t block, size_t bank)
{
    std::string word = std::to_string(block);
    for (const auto &entry : block_names) {
        if (entry.block == block) {
            word = entry.name;
            break;
        }
    }
    return bank == 0 && block != EQ_BLOCK_DYNAMIC ? word : word + ":" + std::to_string(bank);
}

std::vector<std::string> eq_block_words()
{
    std::vector<std::string> words;
    for (const auto &entry : block_names)
        words.emplace_back(entry.block == EQ_BLOCK_DYNAMIC ? std::string(entry.name) + ":"
                                                           : std::string(entry.name));
    return words;
}

std::vector<std::string> eq_design_words()
{
    std::vector<std::string> words{"bypass", "raw"};
    for (const std::string &shape : filter_shape_names())
        words.push_back(shape);
    return words;
}

int cmd_init(session &s, arg_reader &args)
{
    if (args.more()) {
        std::string error;
        const auto card = card_from_name(args.word("card"), error);
        if (!card)
            args.fail(error);
        s.card = s.emulating ? *card : card_id_of_index(*card);
    }
    args.done();
    port_table t = table_for(s, output_device());
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.init != nullptr, "init");
    if (!s.config_note.empty())
        std::printf("init %s: %s\n", s.card.c_str(), s.config_note.c_str());
    // A card that does not open fails the same way every time: the library's and alsa-lib's
    // lines about it are held, and the verdict says it in one line (--log-level info shows them).
    const bool sum_up = !details_wanted();
    if (sum_up)
        hold_lines();
    note_card_before_init(s);
    const bool opens = card_opens(s.card) == 0;
    if (sum_up && opens)
        release_lines(true);
    const int status = report_init(s, s.life.init(t.table, s.card));
    if (sum_up && !opens)
        std::printf("init %s: %zu lines of the library and alsa-lib left out (--log-level info "
                    "shows them)\n",
                    s.card.c_str(), release_lines(false));
    return status;
}

int cmd_init_done(session &s, arg_reader &args)
{
    args.done();
    port_table t = table_for(s, output_device());
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.init_complete != nullptr, "init_complete");
    s.life.init_done(t.table);
    s.init_done = s.dsp_enabled;
    std::printf("init-done: done\n");
    return status_ok;
}

int cmd_enhancement(session &s, arg_reader &args)
{
    const std::string name = args.word("enhancement name");
    args.done();
    port_table t = table_for(s, output_device());
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.set_enhancement != nullptr, "set_enhancement");
    const vl_error result = t.table.set_enhancement(t.port, name.c_str());
    const int status = print_result("enhancement " + name, result);
    if (status == status_ok)
        s.enhancement = name;
    // Which names there are, as a refused name alone does not say.
    if (result == VL_ERR_NOT_FOUND) {
        std::string known;
        for (const std::string &e : enhancements_in_force(s))
            known += (known.empty() ? "" : ", ") + ("\"" + e + "\"");
        std::printf("enhancement %s: the configuration in force has %s\n", name.c_str(),
                    known.empty() ? "no enhancements" : known.c_str());
    }
    return status;
}

int cmd_eq(session &s, arg_reader &args)
{
    port_table t = table_from_args(s, args);
    uint32_t block = 0;
    size_t bank = 0;
    parse_block(args, block, bank);
    const auto band = static_cast<size_t>(args.integer("band", 0, index_max));
    const iir_coeffs c = parse_design(args);
    args.done();
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.set_iir_band != nullptr, "set_iir_band");
    check_band(args, t, block, bank, band);
    // The band named as it was typed: "eq out comp 0", "eq out dynamic:2 4".
    std::printf("eq %s %s %zu: b0=%.9f b1=%.9f b2=%.9f a1=%.9f a2=%.9f\n",
                port_name(t.port).c_str(), block_word(block, bank).c_str(), band, c.b0, c.b1,
                c.b2, c.a1, c.a2);
    return print_result("eq " + port_name(t.port),
                        t.table.set_iir_band(t.port, block, bank, band, &c));
}

int cmd_gain(session &s, arg_reader &args)
{
    port_table t = table_from_args(s, args);
    const std::string value = args.word("gain in dB, or reapply");
    args.done();
    vl_gain_request request{};
    if (value == "reapply") {
        request.kind = VL_GAIN_KIND_REAPPLY;
    } else {
        const auto db = parse_double(value);
        if (!db)
            args.fail("gain '" + value + "' is not a number");
        request.kind = VL_GAIN_KIND_GAIN;
        request.value.gain_db = *db;
    }
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.gain_ops[0] != nullptr, "gain_ops");
    return print_result("gain " + port_name(t.port), t.table.gain_ops[0](t.port, &request));
}

int cmd_mute(session &s, arg_reader &args)
{
    port_table t = table_from_args(s, args);
    vl_gain_request request{};
    request.kind = VL_GAIN_KIND_MUTE;
    request.value.muted = args.on_off("on or off") ? 1 : 0;
    args.done();
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.gain_ops[0] != nullptr, "gain_ops");
    return print_result("mute " + port_name(t.port), t.table.gain_ops[0](t.port, &request));
}

int cmd_amp(session &s, arg_reader &args)
{
    return number_slot(
        s, args,
        {"amp", "set_amp_gain", "gain", &vl_vtable::set_amp_gain, &vl_vtable::amp_gain_range});
}

int cmd_mixer(session &s, arg_reader &args)
{
    port_table t = table_from_args(s, args);
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.set_mixer_mode != nullptr, "set_mixer_mode");
    std::vector<uint32_t> channels;
    std::vector<double> gains;
    while (args.more()) {
        const std::string pair = args.word("INPUT=DB");
        const auto equals = pair.find('=');
        if (equals == std::string::npos)
            args.fail("'" + pair + "' is not INPUT=DB");
        const auto input = parse_int(pair.substr(0, equals));
        if (!input || *input < 0 || *input > uint32_max)
            args.fail("mixer input '" + pair.substr(0, equals) + "' is not a channel number");
        if (static_cast<uint64_t>(*input) >= t.table.mixer_count)
            args.fail("mixer input " + pair.substr(0, equals) + " is outside the " +
                      std::to_string(t.table.mixer_count) + " inputs of port " + port_name(t.port) +
                      (t.table.mixer_count > 0
                           ? " (0 to " + std::to_string(t.table.mixer_count - 1) + ")"
                           : std::string()));
        const auto db = parse_double(pair.substr(equals + 1));
        if (!db)
            args.fail("gain '" + pair.substr(equals + 1) + "' is not a number");
        const vl_range &range = t.table.mixer_gain_range;
        if (*db < range.min || *db > range.max)
            args.fail("gain " + format_number(*db) + " dB is outside the port's range " +
                      format_number(range.min) + " to " + format_number(range.max) + " dB");
        channels.push_back(static_cast<uint32_t>(*input));
        gains.push_back(*db);
    }
    return print_result("mixer " + port_name(t.port),
                        t.table.set_mixer_mode(t.port, channels.empty() ? nullptr : channels.data(),
                                               gains.empty() ? nullptr : gains.data(),
                                               channels.size()));
}

int cmd_loopback(session &s, arg_reader &args)
{
    const bool on = args.on_off("on or off");
    args.done();
    port_table t = table_for(s, vl_port_none(0));
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.set_loopback_mode != nullptr, "set_loopback_mode");
    return print_result("loopback", t.table.set_loopback_mode(t.port, on ? 1 : 0));
}

int cmd_mic_loopback(session &s, arg_reader &args)
{
    const std::string text = args.word("on, off or a number");
    args.done();
    uint32_t enable = 0;
    if (const auto on = parse_switch(text)) {
        enable = *on ? 1 : 0;
    } else {
        const auto number = parse_int(text);
        if (!number || *number < 0 || *number > uint32_max)
            args.fail("'" + text + "' is not on, off or a number");
        enable = static_cast<uint32_t>(*number);
    }
    port_table t = table_for(s, vl_port_none(0));
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.set_mic_loopback_mode != nullptr, "set_mic_loopback_mode");
    return print_result("mic-loopback", t.table.set_mic_loopback_mode(t.port, enable));
}

int cmd_tone(session &s, arg_reader &args)
{
    port_table t = table_for(s, output_device());
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.set_tone_gen != nullptr, "set_tone_gen");
    const bool enable = args.on_off("on or off");
    int32_t frequency = s.tone_frequency_hz;
    double gain = s.tone_gain_db;
    bool muted = false;
    if (args.more() && args.peek() != "muted") {
        frequency = args.integer_in("frequency", t.table.tone_frequency_range, "Hz");
        gain = args.number_in("gain", t.table.tone_gain_range, "dB");
    }
    if (args.more()) {
        if (args.word("muted") != "muted")
            args.fail("expected 'muted'");
        muted = true;
    }
    args.done();
    s.tone_frequency_hz = frequency;
    s.tone_gain_db = gain;
    return print_result(
        "tone", t.table.set_tone_gen(t.port, enable ? 1 : 0, muted ? 1 : 0, frequency, gain));
}

int cmd_vad(session &s, arg_reader &args)
{
    const bool on = args.on_off("on or off");
    args.done();
    port_table t = table_for(s, input_device());
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.set_vad != nullptr, "set_vad");
    return print_result("vad", t.table.set_vad(t.port, on ? 1 : 0));
}

int cmd_two_way(session &s, arg_reader &args)
{
    const bool on = args.on_off("on or off");
    args.done();
    return event_slot(s, args, on ? 1 : 0, true);
}

int cmd_input_type(session &s, arg_reader &args)
{
    const auto type = static_cast<uint32_t>(args.integer("connection type", 0, uint32_max));
    args.done();
    return event_slot(s, args, type, false);
}

int cmd_supp_freq(session &s, arg_reader &args)
{
    port_table t = table_for(s, output_device());
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.set_supp_freq_range != nullptr, "set_supp_freq_range");
    // -1 (or "none") leaves that side open.
    auto limit = [&](const char *what) -> int32_t {
        const std::string_view next = args.peek();
        if (next == "none" || next == "-1") {
            args.word(what);
            return -1;
        }
        return args.integer_in(what, t.table.supp_freq_range, "Hz");
    };
    const int32_t low = limit("low frequency");
    const int32_t high = limit("high frequency");
    args.done();
    return print_result("supp-freq", t.table.set_supp_freq_range(t.port, low, high));
}

int cmd_bg_noise(session &s, arg_reader &args)
{
    return number_slot(s, args,
                       {"bg-noise", "set_bg_noise_ref", "reference", &vl_vtable::set_bg_noise_ref,
                        &vl_vtable::bg_noise_ref_range});
}

int cmd_levels(session &s, arg_reader &args)
{
    const bool json = args.flag("--json");
    port_table t = table_from_args(s, args);
    uint32_t kind = LEVEL_KIND_FLAT;
    if (args.more()) {
        const std::string text = args.word("kind");
        if (text == "flat")
            kind = LEVEL_KIND_FLAT;
        else if (text == "highpass" || text == "high-pass")
            kind = LEVEL_KIND_HIGH_PASS;
        else if (text == "headroom")
            kind = LEVEL_KIND_HEADROOM;
        else if (const auto number = parse_int(text);
                 number && *number >= 0 && *number <= uint32_max)
            kind = static_cast<uint32_t>(*number);
        else
            args.fail("unknown kind '" + text + "' (flat, highpass, headroom or a number)");
    }
    bool processed = true;
    if (args.more()) {
        const std::string text = args.word("processed or raw");
        if (text != "processed" && text != "raw")
            args.fail("say processed or raw, not '" + text + "'");
        processed = text == "processed";
    }
    args.done();
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.get_levels != nullptr, "get_levels");
    double *levels = nullptr;
    size_t count = 0;
    const vl_error ret = t.table.get_levels(t.port, kind, processed, &levels, &count);
    if (json) {
        json_t *root = json_object();
        json_object_set_new(root, "port", json_string(port_name(t.port).c_str()));
        json_object_set_new(root, "kind", json_integer(kind));
        json_object_set_new(root, "processed", json_boolean(processed));
        json_object_set_new(root, "result", json_string(vl_error_name(ret)));
        json_t *list = json_array();
        for (size_t i = 0; ret == VL_OK && levels != nullptr && i < count; ++i)
            json_array_append_new(list, json_real(levels[i]));
        json_object_set_new(root, kind == LEVEL_KIND_HEADROOM ? "headroomDb" : "levelsDb", list);
        std::printf("%s\n", json_text_of(root).c_str());
        std::free(levels);
        return ret == VL_OK ? status_ok : status_failed;
    }
    const int status = print_result("levels " + port_name(t.port), ret);
    if (ret == VL_OK && levels != nullptr) {
        const int32_t first = t.port.channel < 0 ? 0 : t.port.channel;
        for (size_t i = 0; i < count; ++i) {
            if (kind == LEVEL_KIND_HEADROOM)
                std::printf("  headroom: %.2f dB\n", levels[i]);
            else
                std::printf("  channel %zu: %.2f dB\n", static_cast<size_t>(first) + i, levels[i]);
        }
    }
    std::free(levels);
    return status;
}

int cmd_dump(session &s, arg_reader &args)
{
    args.done();
    port_table t = table_for(s, output_device());
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.print_debug != nullptr, "print_debug");
    return print_result("dump", t.table.print_debug(t.port));
}

int cmd_free(session &s, arg_reader &args)
{
    args.done();
    port_table t = table_for(s, output_device());
    if (t.status != status_ok)
        return t.status;
    require_slot(args, t, t.table.free != nullptr, "free");
    s.life.free(t.table);
    std::printf("free: done\n");
    return status_ok;
}

} // namespace c7ectl
