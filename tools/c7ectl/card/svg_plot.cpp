// SPDX-License-Identifier: MIT
// A magnitude-response picture as SVG: 20 Hz to 24 kHz on a log axis, dB upwards.
#include "card/svg_plot.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "support/text.h"

namespace c7ectl {

namespace {

constexpr double width = 960.0;
constexpr double height = 560.0;
constexpr double left = 70.0;
constexpr double right = 30.0;
constexpr double top = 50.0;
constexpr double bottom = 60.0;
constexpr double plot_w = width - left - right;
constexpr double plot_h = height - top - bottom;

constexpr std::array<double, 11> frequency_ticks{
    20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, plot_high_hz};
// The dB axis grows in steps of 6 dB from a +-12 dB minimum, to at most +-120 dB.
constexpr double db_step = 6.0;
constexpr double db_min_span = 12.0;
constexpr double db_max_span = 120.0;

std::string escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // Control characters are not allowed in XML 1.0 text.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

double x_of(double frequency_hz)
{
    const double span = std::log10(plot_high_hz / plot_low_hz);
    return left + plot_w * std::log10(frequency_hz / plot_low_hz) / span;
}

std::string tick_label(double frequency_hz)
{
    if (frequency_hz >= 1000.0)
        return printf_string("%gk", frequency_hz / 1000.0);
    return printf_string("%g", frequency_hz);
}

// The dB axis: from the curves' lowest to their highest finite value, in whole steps.
struct db_axis {
    double low = -db_min_span;
    double high = db_min_span;

    explicit db_axis(const std::vector<plot_curve> &curves)
    {
        for (const auto &curve : curves) {
            for (double db : curve.magnitudes_db) {
                if (!std::isfinite(db))
                    continue;
                low = std::min(low, std::floor(db / db_step) * db_step);
                high = std::max(high, std::ceil(db / db_step) * db_step);
            }
        }
        low = std::max(low, -db_max_span);
        high = std::min(high, db_max_span);
    }

    double y_of(double db) const
    {
        const double limited = std::clamp(db, low, high);
        return top + plot_h * (high - limited) / (high - low);
    }
};

std::string heading(const std::string &title)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += printf_string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" "
                         "viewBox=\"0 0 %g %g\" font-family=\"sans-serif\" font-size=\"12\">\n",
                         width, height, width, height);
    svg += printf_string("<rect x=\"0\" y=\"0\" width=\"%g\" height=\"%g\" fill=\"white\"/>\n",
                         width, height);
    svg += printf_string("<text x=\"%g\" y=\"28\" font-size=\"16\" text-anchor=\"middle\">",
                         width / 2.0) +
           escape(title) + "</text>\n";
    return svg;
}

std::string grid(const db_axis &axis)
{
    std::string svg = "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (double f : frequency_ticks)
        svg += printf_string("<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\"/>\n", x_of(f), top,
                             x_of(f), top + plot_h);
    for (double db = axis.low; db <= axis.high + 1e-9; db += db_step)
        svg += printf_string("<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\"/>\n", left,
                             axis.y_of(db), left + plot_w, axis.y_of(db));
    svg += "</g>\n";
    svg += printf_string("<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#999999\"/>\n",
                         left, axis.y_of(0.0), left + plot_w, axis.y_of(0.0));
    svg += printf_string("<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" "
                         "stroke=\"black\"/>\n",
                         left, top, plot_w, plot_h);
    return svg;
}

std::string axis_labels(const db_axis &axis)
{
    std::string svg = "<g text-anchor=\"middle\">\n";
    for (double f : frequency_ticks) {
        if (f == plot_high_hz)
            continue;
        svg += printf_string("<text x=\"%.2f\" y=\"%g\">", x_of(f), top + plot_h + 18.0) +
               tick_label(f) + "</text>\n";
    }
    svg += printf_string("<text x=\"%g\" y=\"%g\">Frequency (Hz)</text>\n", left + plot_w / 2.0,
                         height - 15.0);
    svg += "</g>\n<g text-anchor=\"end\">\n";
    for (double db = axis.low; db <= axis.high + 1e-9; db += db_step)
        svg += printf_string("<text x=\"%g\" y=\"%.2f\">", left - 8.0, axis.y_of(db) + 4.0) +
               (db == 0.0 ? std::string("0") : printf_string("%+g", db)) + "</text>\n";
    svg += "</g>\n";
    svg += printf_string(
        "<text x=\"18\" y=\"%g\" text-anchor=\"middle\" transform=\"rotate(-90 18 %g)\">"
        "Magnitude (dB)</text>\n",
        top + plot_h / 2.0, top + plot_h / 2.0);
    return svg;
}

// Each curve as a polyline, and its line and label in the legend.
std::string curves_and_legend(const db_axis &axis, const std::vector<plot_curve> &curves)
{
    std::string svg;
    if (!curves.empty())
        svg +=
            printf_string("<rect x=\"%g\" y=\"%g\" width=\"240\" height=\"%g\" fill=\"white\" "
                          "fill-opacity=\"0.85\" stroke=\"#cccccc\"/>\n",
                          left + 6.0, top + 4.0, 18.0 * static_cast<double>(curves.size()) + 6.0);
    for (size_t i = 0; i < curves.size(); ++i) {
        const auto &curve = curves[i];
        const char *colour = plot_colours[i % plot_colours.size()];
        std::string points;
        const size_t n = std::min(curve.frequencies_hz.size(), curve.magnitudes_db.size());
        for (size_t k = 0; k < n; ++k)
            points += printf_string("%.2f,%.2f ", x_of(curve.frequencies_hz[k]),
                                    axis.y_of(curve.magnitudes_db[k]));
        if (!points.empty())
            points.pop_back();
        svg += printf_string("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"",
                             colour) +
               points + "\"/>\n";
        const double ly = top + 18.0 + 18.0 * static_cast<double>(i);
        svg += printf_string("<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"%s\" "
                             "stroke-width=\"3\"/>\n",
                             left + 12.0, ly - 4.0, left + 36.0, ly - 4.0, colour);
        svg += printf_string("<text x=\"%g\" y=\"%g\">", left + 42.0, ly) + escape(curve.label) +
               "</text>\n";
    }
    return svg;
}

} // namespace

std::string render_svg(const std::string &title, const std::vector<plot_curve> &curves)
{
    const db_axis axis(curves);
    return heading(title) + grid(axis) + axis_labels(axis) + curves_and_legend(axis, curves) +
           "</svg>\n";
}

} // namespace c7ectl
