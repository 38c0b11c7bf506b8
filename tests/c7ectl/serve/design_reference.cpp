// SPDX-License-Identifier: MIT
// The console's biquad design and response, as reference values for the tuning page's own
// (page_design_test.py): reads requests on stdin, one a line, answers one line each.
//   frequencies F...        the frequencies of the responses that follow; answers "ok"
//   design TYPE F G Q       answers "ok b0 b1 b2 a1 a2 DB..." (the response in dB at each
//                           frequency) or "refused MESSAGE"
//   phase TYPE F G Q        answers "ok DEG..." (the phase in degrees at each frequency) or
//                           "refused MESSAGE"
//   facts                   answers "ok FLOOR COLOUR...": the level floor and the plot colours,
//                           which the page must take from the server, never keep
// The first line out is "sample_rate_hz RATE": the rate both sides design at.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "card/biquad_design.h"
#include "card/response.h"
#include "card/svg_plot.h"
#include "facts/facts.h"

namespace {

// Every digit a double holds, so that the comparison sees the design and not the printing.
void append(std::string &line, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, " %.17g", value);
    line += text;
}

std::string design_line(std::istringstream &in, const std::vector<double> &frequencies,
                        bool phase)
{
    std::string type;
    c7ectl::filter_description d{};
    if (!(in >> type >> d.frequency_hz >> d.gain_db >> d.q))
        return "refused malformed request";
    const auto shape = c7ectl::parse_filter_shape(type);
    if (!shape)
        return "refused unknown type " + type;
    d.shape = *shape;
    std::string error;
    const iir_coeffs c = c7ectl::design_biquad(d, error);
    if (!error.empty())
        return "refused " + error;
    std::string line = "ok";
    if (phase) {
        for (double f : frequencies)
            append(line, c7ectl::chain_phase_deg({c}, f));
        return line;
    }
    for (double v : {c.b0, c.b1, c.b2, c.a1, c.a2})
        append(line, v);
    for (double f : frequencies)
        append(line, c7ectl::chain_magnitude_db({c}, f));
    return line;
}

} // namespace

int main()
{
    std::printf("sample_rate_hz %.17g\n", c7ectl::design_sample_rate_hz);
    std::vector<double> frequencies;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string request;
        in >> request;
        if (request == "frequencies") {
            frequencies.clear();
            for (double f = 0.0; in >> f;)
                frequencies.push_back(f);
            std::printf("ok\n");
        } else if (request == "design" || request == "phase") {
            std::printf("%s\n", design_line(in, frequencies, request == "phase").c_str());
        } else if (request == "facts") {
            std::printf("ok %g", vc7e::level_floor_db);
            for (const char *colour : c7ectl::plot_colours)
                std::printf(" %s", colour);
            std::printf("\n");
        } else {
            std::printf("refused unknown request %s\n", request.c_str());
        }
    }
    return 0;
}
