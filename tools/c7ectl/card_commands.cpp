// SPDX-License-Identifier: MIT
// Commands that read the card itself: controls, plot, response.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <alsa/asoundlib.h>

#include "card.h"
#include "cell_format.h"
#include "chains.h"
#include "command_support.h"
#include "response.h"
#include "svg_plot.h"

namespace c7ectl {

namespace {

// Points per curve: smooth on a log axis from 20 Hz to 24 kHz.
constexpr size_t plot_points = 400;

std::optional<card_snapshot> snapshot_or_report(const session &s, const char *what)
{
    int alsa_error = 0;
    auto card = read_card(s.card, alsa_error);
    if (!card)
        std::printf("%s: cannot read hw:%s: ALSA error %d (%s)\n", what, s.card.c_str(), alsa_error,
                    snd_strerror(alsa_error));
    return card;
}

} // namespace

int cmd_controls(session &s, arg_reader &args)
{
    const std::string filter = args.more() ? args.word("text") : std::string();
    args.done();
    const auto card = snapshot_or_report(s, "controls");
    if (!card)
        return status_setup;
    size_t shown = 0;
    for (const auto &cell : card->cells) {
        if (!filter.empty() && cell.name.find(filter) == std::string::npos)
            continue;
        std::printf("%s\n", format_cell(cell).c_str());
        ++shown;
    }
    std::printf("controls: %zu of %zu on hw:%s\n", shown, card->cells.size(), s.card.c_str());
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
    FILE *out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        std::printf("plot: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
        return status_failed;
    }
    const bool written = std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::printf("plot: writing '%s' failed\n", path.c_str());
        return status_failed;
    }
    std::printf("plot: wrote %s (%zu curves)\n", path.c_str(), curves.size());
    return status_ok;
}

int cmd_response(session &s, arg_reader &args)
{
    const std::string name = args.word("chain");
    const chain_definition *chain = find_chain(name);
    if (chain == nullptr)
        args.fail("unknown chain '" + name + "' (speaker, mic0, mic1)");
    std::vector<double> frequencies;
    while (args.more()) {
        const double f = args.number("frequency in Hz");
        if (!(f > 0.0 && f <= plot_high_hz))
            args.fail("frequency " + format_number(f) + " Hz is outside 0 to 24000 Hz");
        frequencies.push_back(f);
    }
    if (frequencies.empty())
        args.fail("missing frequency in Hz");
    const auto card = snapshot_or_report(s, "response");
    if (!card)
        return status_setup;
    const chain_sections sections = read_chain(*card, *chain);
    for (double f : frequencies)
        std::printf("response %s %g Hz: %+.2f dB\n", name.c_str(), f,
                    chain_magnitude_db(sections.sections, f));
    return status_ok;
}

} // namespace c7ectl
