// SPDX-License-Identifier: MIT
// Commands that read the card itself: controls, plot, response.
#include <cstdio>

#include <unistd.h>

#include <alsa/asoundlib.h>

#include "card/card.h"
#include "card/card_name.h"
#include "card/card_json.h"
#include "card/cell_decode.h"
#include "card/cell_values.h"
#include "card/chains.h"
#include "card/response.h"
#include "card/svg_plot.h"
#include "commands/command_support.h"
#include "commands/state_commands.h"
#include "support/file_text.h"
#include "support/json.h"

namespace c7ectl {

namespace {

// Points per curve: smooth on a log axis from 20 Hz to 24 kHz.
constexpr size_t plot_points = 400;

std::optional<card_snapshot> snapshot_or_report(const session &s, const char *what)
{
    int alsa_error = 0;
    auto card = read_card(s.card, alsa_error);
    if (!card)
        std::printf("%s: cannot read hw:%s: %s\n", what, s.card.c_str(),
                    unreachable_cause(s.card, s.emulating, alsa_error).c_str());
    return card;
}

int list_controls(const session &s, const card_snapshot &card, size_t total, bool json)
{
    if (json) {
        std::printf("%s\n", json_text_of(snapshot_to_json(card, s.card)).c_str());
        return status_ok;
    }
    for (const auto &cell : card.cells)
        std::printf("%s\n", format_cell(cell).c_str());
    std::printf("controls: %zu of %zu on hw:%s\n", card.cells.size(), total, s.card.c_str());
    return status_ok;
}

} // namespace

// A word after `--diff FILE` is a second file, not a filter, when it names a file or reads
// as a path.
bool looks_like_file(std::string_view word)
{
    return word.find('/') != std::string_view::npos || word.ends_with(".json") ||
           access(std::string(word).c_str(), F_OK) == 0;
}

int cmd_controls(session &s, arg_reader &args)
{
    if (args.peek() == "get" || args.peek() == "set")
        return cmd_controls_cell(s, args);
    if (args.peek() == "sget" || args.peek() == "sset" || args.peek() == "scontrols" ||
        args.peek() == "scontents")
        return cmd_controls_simple(s, args);
    enum class action { list, save, diff, restore } what = action::list;
    bool json = false;
    bool force = false;
    std::string file;
    std::string second;
    while (args.more() && args.peek().starts_with("--")) {
        const std::string option = args.word("option");
        if (option == "--json") {
            json = true;
            continue;
        }
        if (option == "--force") {
            force = true;
            continue;
        }
        if (what != action::list)
            args.fail("only one of --save, --diff and --restore");
        if (option == "--save")
            what = action::save;
        else if (option == "--diff")
            what = action::diff;
        else if (option == "--restore")
            what = action::restore;
        else
            args.fail("unknown option '" + option + "'");
        if (args.peek() == "--force")
            force = args.flag("--force");
        file = args.word("state file");
        if (what == action::diff && args.more() && looks_like_file(args.peek()))
            second = args.word("second state file");
    }
    const std::string filter = args.more() ? args.word("text") : std::string();
    args.done();
    if (force && what != action::restore)
        args.fail("--force belongs to --restore");
    if (json && what != action::list)
        args.fail("--json lists the controls; it does not go with --save, --diff or --restore");
    // Two files need no card at all.
    if (!second.empty())
        return diff_files(file, second, filter);
    auto card = snapshot_or_report(s, "controls");
    if (!card)
        return status_setup;
    sort_natural(*card);
    const size_t total = card->cells.size();
    if (!filter.empty()) {
        std::erase_if(card->cells, [&](const card_cell &cell) {
            return !contains_ignoring_case(cell.name, filter);
        });
    }
    switch (what) {
    case action::list:
        return list_controls(s, *card, total, json);
    case action::save:
        return save_controls(s, *card, file);
    case action::diff:
        return diff_file_with_card(s, *card, file, filter);
    case action::restore:
        return restore_controls(s, *card, file, filter, force);
    }
    return status_ok;
}

int cmd_plot(session &s, arg_reader &args)
{
    const std::string path = args.word("output file");
    args.done();
    const auto card = snapshot_or_report(s, "plot");
    if (!card)
        return status_setup;
    const auto frequencies = log_frequencies(plot_low_hz, plot_high_hz, plot_points);
    std::vector<plot_curve> curves;
    for (const auto &chain : chain_definitions()) {
        const chain_sections sections = read_chain(*card, chain);
        if (sections.sections.empty()) {
            std::printf("plot: %s has no cells on hw:%s, left out\n",
                        std::string(chain.label).c_str(), s.card.c_str());
            continue;
        }
        if (!sections.missing.empty())
            std::printf("plot: %s: %zu of %zu cells missing (first: %s)\n",
                        std::string(chain.label).c_str(), sections.missing.size(),
                        chain.cells.size(), sections.missing.front().c_str());
        plot_curve curve;
        curve.label = std::string(chain.label);
        curve.frequencies_hz = frequencies;
        for (double f : frequencies)
            curve.magnitudes_db.push_back(chain_magnitude_db(sections.sections, f));
        curves.push_back(std::move(curve));
    }
    const std::string svg =
        render_svg("Magnitude response of the EQ chains on hw:" + s.card, curves);
    std::string why;
    if (!write_text_file(path, svg, why)) {
        std::printf("plot: %s\n", why.c_str());
        return status_usage; // a file the console cannot write is bad input, as one it cannot read
    }
    std::printf("plot: wrote %s (%zu curves)\n", path.c_str(), curves.size());
    return status_ok;
}

int cmd_response(session &s, arg_reader &args)
{
    const bool json = args.flag("--json");
    const std::string name = args.word("chain");
    const chain_definition *chain = find_chain(name);
    if (chain == nullptr)
        args.fail("unknown chain '" + name + "' (speaker, mic0, mic1)");
    std::vector<double> frequencies;
    while (args.more()) {
        const double f = args.number("frequency in Hz");
        if (!(f > 0.0 && f <= plot_high_hz))
            args.fail("frequency " + format_number(f) + " Hz is outside 0 to " +
                      format_number(plot_high_hz) + " Hz");
        frequencies.push_back(f);
    }
    if (frequencies.empty())
        args.fail("missing frequency in Hz");
    const auto card = snapshot_or_report(s, "response");
    if (!card)
        return status_setup;
    const chain_sections sections = read_chain(*card, *chain);
    if (json) {
        json_t *root = json_object();
        json_object_set_new(root, "chain", json_string(name.c_str()));
        json_t *points = json_array();
        for (double f : frequencies) {
            json_t *point = json_object();
            json_object_set_new(point, "frequencyHz", json_real(f));
            json_object_set_new(point, "magnitudeDb",
                                json_real(chain_magnitude_db(sections.sections, f)));
            json_array_append_new(points, point);
        }
        json_object_set_new(root, "points", points);
        json_t *missing = json_array();
        for (const auto &cell : sections.missing)
            json_array_append_new(missing, json_string(cell.c_str()));
        json_object_set_new(root, "missingCells", missing);
        std::printf("%s\n", json_text_of(root).c_str());
        return status_ok;
    }
    for (double f : frequencies)
        std::printf("response %s %g Hz: %+.2f dB\n", name.c_str(), f,
                    chain_magnitude_db(sections.sections, f));
    return status_ok;
}

} // namespace c7ectl
