// SPDX-License-Identifier: MIT
// The card's simple controls through alsa-lib's simple mixer, shown and set as amixer does.
#include "card/simple_controls.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "card/cell_values.h"
#include "support/text.h"

namespace c7ectl {

namespace {

// Reads the card's simple mixer controls into plain structs, prints them in amixer's layout and
// turns typed words into writes. A simple_mixer has to be opened first; parse_simple_id and find
// then settle which control is meant, and read takes a snapshot of it. simple_control_lines and
// simple_writes_for work on that snapshot alone and do not touch the card; write applies one step
// at a time. Relative steps and toggles are worked out from the snapshot's values, so it must be
// read again after a write before the next relative word is turned into writes.
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// amixer's percent of a value in its range: rounded to the nearest, 0 on an empty range.
long percent_of(long value, long minimum, long maximum)
{
    // Also keeps the division below from dividing by zero. For 40 in 0 to 63 the result is 63.49,
    // shown as 63; an exact half goes to the even number under the default rounding mode, so 1 in
    // 0 to 8 (12.5) shows as 12.
    if (maximum <= minimum)
        return 0;
    return static_cast<long>(std::rint(static_cast<double>(value - minimum) /
                                       static_cast<double>(maximum - minimum) * 100.0));
}

// amixer's dB: two decimals from hundredths, the sign kept for values above -1 dB.
std::string db_text(long hundredths)
{
    // Dividing the negative number itself would lose the sign of -50, as -50 / 100 is 0. Split by
    // magnitude, -50 gives "-0.50dB" and -1234 gives "-12.34dB".
    const long magnitude = hundredths < 0 ? -hundredths : hundredths;
    return printf_string("%s%ld.%02lddB", hundredths < 0 ? "-" : "", magnitude / 100,
                         magnitude % 100);
}

// The dB bracket appears only when the card gave a dB value for the channel, as in " 40 [63%]
// [-12.00dB]"; without one the text ends after the percent.
std::string volume_text(long value, long minimum, long maximum, const std::optional<long> &db)
{
    std::string text = printf_string(" %ld [%ld%%]", value, percent_of(value, minimum, maximum));
    if (db)
        text += " [" + db_text(*db) + "]";
    return text;
}

std::string switch_text(bool on) { return on ? " [on]" : " [off]"; }

// The Mono position: alsa-lib's channel 0, which is also Front Left.
const simple_channel *mono_channel(const simple_control &c)
{
    // The pointer leads into the control's own channel list, so it is good only as long as that
    // control lives and its list is unchanged.
    return c.channels.empty() ? nullptr : &c.channels.front();
}

// A channel's playback part (" Playback 40 [63%] [on]"), without the common volume or switch.
std::string playback_text(const simple_control &c, const simple_channel &ch)
{
    std::string text;
    // The direction's name is written once, by whichever part comes first: a control with only a
    // switch gives " Playback [on]", and one with a common volume leaves the volume to
    // common_text.
    bool title = false;
    if (!c.common_volume && c.playback_volume) {
        text += " Playback" +
                volume_text(ch.playback_volume, c.playback_min, c.playback_max, ch.playback_db);
        title = true;
    }
    if (!c.common_switch && c.playback_switch)
        text += (title ? "" : " Playback") + switch_text(ch.playback_on);
    return text;
}

// The capture counterpart of playback_text, with the same rule that the word "Capture" stands
// once, before the volume or, when no volume is shown here, before the switch.
std::string capture_text(const simple_control &c, const simple_channel &ch)
{
    std::string text;
    bool title = false;
    if (!c.common_volume && c.capture_volume) {
        text += " Capture" +
                volume_text(ch.capture_volume, c.capture_min, c.capture_max, ch.capture_db);
        title = true;
    }
    if (!c.common_switch && c.capture_switch)
        text += (title ? "" : " Capture") + switch_text(ch.capture_on);
    return text;
}

// The common volume and switch of a channel, which show without a direction.
std::string common_text(const simple_control &c, const simple_channel &ch)
{
    std::string text;
    // Common values are taken from the playback fields because read_selem stores them there, even
    // for a channel that is not a playback channel.
    if (c.common_volume)
        text += volume_text(ch.playback_volume, c.playback_min, c.playback_max, ch.playback_db);
    if (c.common_switch)
        text += switch_text(ch.playback_on);
    return text;
}

// Names the channels of one direction in channel order, as " Front Left - Front Right". A control
// that is mono in that direction gives " Mono" whatever its first channel is called, and one
// without channels there gives an empty text.
std::string channel_list(const simple_control &c, bool capture)
{
    if (capture ? c.capture_mono : c.playback_mono)
        return " Mono";
    std::string text;
    for (const simple_channel &ch : c.channels) {
        if (!(capture ? ch.capture : ch.playback))
            continue;
        text += (text.empty() ? " " : " - ") + ch.name;
    }
    return text;
}

std::string capabilities(const simple_control &c)
{
    std::string text = "  Capabilities:";
    // A common volume replaces the separate pvolume and cvolume words, and its joined state is the
    // one read for playback. The switches below follow the same rule.
    if (c.common_volume) {
        text += " volume";
        if (c.playback_volume_joined)
            text += " volume-joined";
    } else {
        if (c.playback_volume)
            text += c.playback_volume_joined ? " pvolume pvolume-joined" : " pvolume";
        if (c.capture_volume)
            text += c.capture_volume_joined ? " cvolume cvolume-joined" : " cvolume";
    }
    if (c.common_switch) {
        text += " switch";
        if (c.playback_switch_joined)
            text += " switch-joined";
    } else {
        if (c.playback_switch)
            text += c.playback_switch_joined ? " pswitch pswitch-joined" : " pswitch";
        if (c.capture_switch) {
            text += c.capture_switch_joined ? " cswitch cswitch-joined" : " cswitch";
            if (c.capture_switch_exclusive)
                text += " cswitch-exclusive";
        }
    }
    // At most one of the three words is written; the plain "enum" is left for an enumerated
    // control that is marked for neither direction.
    if (c.enum_playback)
        text += " penum";
    else if (c.enum_capture)
        text += " cenum";
    else if (c.enumerated)
        text += " enum";
    return text;
}

} // namespace

// Gives the form "'Capture',0", which parse_simple_id reads back as long as the name holds no
// single quote. The error texts use it too, so that the index shows.
std::string simple_id_text(const std::string &name, unsigned int index)
{
    return "'" + name + "'," + std::to_string(index);
}

// Builds the block for one control, line by line. An enumerated control ends after its items and
// choices; for the others the order is capabilities, channels, limits, then the Mono line and the
// lines of single channels.
std::vector<std::string> simple_control_lines(const simple_control &c)
{
    std::vector<std::string> lines;
    lines.push_back("Simple mixer control " + simple_id_text(c.name, c.index));
    lines.push_back(capabilities(c));
    if (c.enumerated) {
        std::string items = "  Items:";
        for (const std::string &item : c.items)
            items += " '" + item + "'";
        lines.push_back(items);
        for (size_t i = 0; i < c.choices.size(); ++i) {
            const unsigned int choice = c.choices[i];
            // A choice beyond the item list is shown as '?' instead of reading past its end, for
            // example choice 3 of a control with three items.
            lines.push_back("  Item" + std::to_string(i) + ": '" +
                            (choice < c.items.size() ? c.items[choice] : std::string("?")) + "'");
        }
        return lines;
    }
    if (c.capture_switch_exclusive)
        lines.push_back("  Capture exclusive group: " + std::to_string(c.capture_group));
    if (c.playback_volume || c.playback_switch)
        lines.push_back("  Playback channels:" + channel_list(c, false));
    if (c.capture_volume || c.capture_switch)
        lines.push_back("  Capture channels:" + channel_list(c, true));
    if (c.playback_volume || c.capture_volume) {
        std::string limits = "  Limits:";
        // A common volume has a single range, so it is printed without a direction, as "Limits: 0
        // - 63".
        if (c.common_volume) {
            limits += printf_string(" %ld - %ld", c.playback_min, c.playback_max);
        } else {
            if (c.playback_volume)
                limits += printf_string(" Playback %ld - %ld", c.playback_min, c.playback_max);
            if (c.capture_volume)
                limits += printf_string(" Capture %ld - %ld", c.capture_min, c.capture_max);
        }
        lines.push_back(limits);
    }
    // The Mono line as amixer makes it: a direction is shown there when the control is mono in
    // it, or has neither a volume nor a switch in it (then the line may stay bare).
    const simple_channel *mono = mono_channel(c);
    const bool pmono = mono != nullptr && mono->playback &&
                       (c.playback_mono || (!c.playback_volume && !c.playback_switch));
    const bool cmono = mono != nullptr && mono->capture &&
                       (c.capture_mono || (!c.capture_volume && !c.capture_switch));
    // Either flag being set implies that the mono pointer is not null, so it can be dereferenced
    // here.
    if (pmono || cmono) {
        std::string line = "  Mono:" + common_text(c, *mono);
        if (pmono)
            line += playback_text(c, *mono);
        if (cmono)
            line += capture_text(c, *mono);
        lines.push_back(line);
    }
    if (!pmono || !cmono) {
        for (const simple_channel &ch : c.channels) {
            // A direction already shown on the Mono line does not count here. With mono playback
            // and stereo capture, a channel that only plays is skipped and the two capture
            // channels get lines of their own.
            if ((pmono || !ch.playback) && (cmono || !ch.capture))
                continue;
            std::string line = "  " + ch.name + ":";
            // When a Mono line was printed it already carried the common volume and switch, so
            // they are repeated per channel only if neither direction was mono.
            if (!pmono && !cmono)
                line += common_text(c, ch);
            if (!pmono && ch.playback)
                line += playback_text(c, ch);
            if (!cmono && ch.capture)
                line += capture_text(c, ch);
            lines.push_back(line);
        }
    }
    return lines;
}

// Takes NAME, NAME,INDEX or a quoted name with an optional index after it. Without an index the id
// keeps its default one. Only the form is checked here; whether the card has such a control is for
// simple_mixer::find to say.
std::optional<simple_id> parse_simple_id(const std::string &text, std::string &error)
{
    simple_id id;
    std::string index;
    if (!text.empty() && (text.front() == '\'' || text.front() == '"')) {
        // The name ends at the next quote of the same kind, so the other kind may stand inside it.
        // Quoting is also how to give a name that itself ends in a comma and digits: 'Mix,3' is a
        // name, while Mix,3 without quotes is index 3 of Mix.
        const size_t close = text.find(text.front(), 1);
        if (close == std::string::npos) {
            error = "'" + text + "' opens a quote it does not close";
            return std::nullopt;
        }
        id.name = text.substr(1, close - 1);
        const std::string after = text.substr(close + 1);
        // After the closing quote either nothing may follow or a comma with at least one digit; a
        // lone comma is refused, because all_digits is false for an empty text.
        if (!after.empty() && (after.front() != ',' || !all_digits(after.substr(1)))) {
            error = "'" + text + "' is not NAME or NAME,INDEX";
            return std::nullopt;
        }
        index = after.empty() ? after : after.substr(1);
    } else {
        // A trailing ",N" is the index; any other comma belongs to the name.
        const size_t comma = text.rfind(',');
        // Without digits after the last comma the whole text is the name, so "Mix,Left" keeps its
        // comma and "Mix,Left,2" is index 2 of "Mix,Left".
        const bool indexed = comma != std::string::npos && all_digits(text.substr(comma + 1));
        id.name = indexed ? text.substr(0, comma) : text;
        index = indexed ? text.substr(comma + 1) : std::string();
    }
    if (!index.empty()) {
        const unsigned long long number = std::strtoull(index.c_str(), nullptr, 10);
        // 4294967295, the largest 32-bit value, has ten digits. The length test also turns away
        // longer texts padded with zeros, and strtoull's limit for huge numbers is above the bound
        // as well.
        if (index.size() > 10 || number > 0xFFFFFFFFULL) {
            error = "'" + text + "': the index is too large";
            return std::nullopt;
        }
        id.index = static_cast<unsigned int>(number);
    }
    // Catches an empty text, empty quotes and a bare ",2".
    if (id.name.empty()) {
        error = "'" + text + "' names no simple control";
        return std::nullopt;
    }
    return id;
}

namespace {

// A decimal number ("50", "-2.5", ".5"); strtod's other forms (hexadecimal, inf) are no volume.
std::optional<double> decimal(std::string_view text)
{
    std::string_view rest = text;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
        rest.remove_prefix(1);
    const size_t point = rest.find('.');
    // The digits on both sides of the first point are joined and tested together. So "5." and ".5"
    // pass, while "." leaves nothing, and "1.2.3" keeps a second point and fails.
    std::string digits(rest.substr(0, point));
    if (point != std::string_view::npos)
        digits += rest.substr(point + 1);
    if (!all_digits(digits))
        return std::nullopt;
    return std::strtod(std::string(text).c_str(), nullptr);
}

// The channels a direction's values go to, in alsa-lib's order.
std::vector<unsigned int> channels_of(const simple_control &c, bool capture)
{
    // The positions returned are indexes into the control's channel list, which read_selem keeps
    // equal to alsa-lib's channel ids, so they can be used directly as the channel of a write.
    std::vector<unsigned int> found;
    for (size_t i = 0; i < c.channels.size(); ++i) {
        if (capture ? c.channels[i].capture : c.channels[i].playback)
            found.push_back(static_cast<unsigned int>(i));
    }
    return found;
}

// Empty parts are kept: "40,,41" gives three parts and "40," gives two. There is at least one part
// even for an empty word, so callers may use the first without a check.
std::vector<std::string> split_commas(const std::string &word)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = word.find(',', start);
        parts.push_back(word.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// The value none means that the part is no switch word, so it is tried as a volume. The capture
// words are kept apart from on and off because they choose the direction themselves.
enum class switch_word { none, on, off, toggle, capture_on, capture_off };

// Matches the exact lower-case words, unlike item names and the dB unit, which are compared
// without regard to case.
switch_word switch_word_of(const std::string &part)
{
    if (part == "on" || part == "unmute")
        return switch_word::on;
    if (part == "off" || part == "mute")
        return switch_word::off;
    if (part == "toggle")
        return switch_word::toggle;
    if (part == "cap" || part == "rec")
        return switch_word::capture_on;
    if (part == "nocap" || part == "norec")
        return switch_word::capture_off;
    return switch_word::none;
}

// One volume part for one channel: its write, or nothing with the reason.
std::optional<simple_write> volume_write(const simple_control &c, const simple_channel &ch,
                                         bool capture, const std::string &part, std::string &error)
{
    std::string body = part;
    int relative = 0;
    // Only a sign at the end makes a step: "5%-" is five percent down, while "-3dB" keeps its sign
    // and is an absolute level. A lone "+" or "-" is not stripped and fails later as a volume.
    if (body.size() > 1 && (body.back() == '+' || body.back() == '-')) {
        relative = body.back() == '+' ? 1 : -1;
        body.pop_back();
    }
    const long minimum = capture ? c.capture_min : c.playback_min;
    const long maximum = capture ? c.capture_max : c.playback_max;
    const long current = capture ? ch.capture_volume : ch.playback_volume;
    // The channel is left for simple_writes_for to fill in, since it knows the position the part
    // belongs to.
    simple_write w;
    w.capture = capture;
    if (body.size() > 2 &&
        equal_ignoring_case(std::string_view(body).substr(body.size() - 2), "dB")) {
        const auto db = decimal(std::string_view(body).substr(0, body.size() - 2));
        if (!db) {
            error = "'" + part + "' is not a number of dB";
            return std::nullopt;
        }
        // The current dB value serves two purposes: it is the base for a step and the sign that
        // the control has a dB scale, so even an absolute dB value is refused without it.
        const std::optional<long> now = capture ? ch.capture_db : ch.playback_db;
        if (!now) {
            error = "'" + part + "': " + simple_id_text(c.name, c.index) +
                    " has no dB scale on this card (give steps or a percent)";
            return std::nullopt;
        }
        // Far beyond any card's range, so that the conversion is defined for every number;
        // alsa-lib brings it to the control's range.
        constexpr double widest_db = 1e6;
        // The bound of a million dB becomes 100,000,000 hundredths, which fits a 32-bit long too.
        // The clamp comes before the conversion because casting a double that does not fit is
        // undefined.
        const auto hundredths =
            static_cast<long>(std::rint(std::clamp(*db, -widest_db, widest_db) * 100.0));
        w.what = simple_write::kind::volume_db;
        // Works in hundredths of a dB: with the channel at -1250, "3dB+" asks for -950, and "-3dB"
        // asks for -300 wherever the channel stands.
        w.value = relative != 0 ? *now + relative * hundredths : hundredths;
        // A step up rounds up and a step down rounds down, so that a step always moves.
        w.round = relative;
        return w;
    }
    long wanted = 0;
    if (body.size() > 1 && body.back() == '%') {
        const auto percent = decimal(std::string_view(body).substr(0, body.size() - 1));
        if (!percent) {
            error = "'" + part + "' is not a percent";
            return std::nullopt;
        }
        // As amixer: rint(percent x (max - min) / 100), above the minimum when absolute.
        const double steps = std::rint(*percent * static_cast<double>(maximum - minimum) * 0.01);
        // In a range of 0 to 63, "25%" is 15.75 steps, rounded to 16 above the minimum. "5%+" is
        // 3.15 steps, rounded to 3, which takes a channel from 40 to 43.
        const double base = relative != 0 ? static_cast<double>(current) + relative * steps
                                          : static_cast<double>(minimum) + steps;
        // The limit is applied while the number is still a double, so that a huge percent cannot
        // overflow the cast; "500%" ends at the maximum.
        wanted = static_cast<long>(
            std::clamp(base, static_cast<double>(minimum), static_cast<double>(maximum)));
    } else {
        std::string_view digits = body;
        const bool negative = !digits.empty() && digits.front() == '-';
        // A leading sign is accepted for an absolute value only. In a step such as "-5+" it stays
        // in the text and fails the digit test below.
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+') && relative == 0)
            digits.remove_prefix(1);
        // Eighteen digits stay below the largest 64-bit long, so strtol does not reach its limit
        // there.
        if (!all_digits(digits) || digits.size() > 18) {
            error = "'" + part +
                    "' is not a volume (N, N%, NdB, each with + or - after it for a "
                    "step)";
            return std::nullopt;
        }
        const long n = std::strtol(std::string(digits).c_str(), nullptr, 10);
        // From 40, "5-" gives 35, while "+5" is the absolute value 5. An absolute "-5" is
        // meaningful in a range that goes below zero; elsewhere the clamp brings it to the
        // minimum.
        const double target = relative != 0
                                  ? static_cast<double>(current) + relative * static_cast<double>(n)
                                  : static_cast<double>(negative ? -n : n);
        wanted = static_cast<long>(
            std::clamp(target, static_cast<double>(minimum), static_cast<double>(maximum)));
    }
    w.what = simple_write::kind::volume;
    w.value = wanted;
    return w;
}

// An item by its name: exactly first, else the one name equal but for case.
std::optional<unsigned int> item_named(const simple_control &c, const std::string &part)
{
    for (size_t i = 0; i < c.items.size(); ++i) {
        if (c.items[i] == part)
            return static_cast<unsigned int>(i);
    }
    std::optional<unsigned int> found;
    for (size_t i = 0; i < c.items.size(); ++i) {
        if (!equal_ignoring_case(c.items[i], part))
            continue;
        // A second match that differs only in case makes the name ambiguous, and guessing would
        // set the wrong item, so the result is nothing, as for an unknown name.
        if (found)
            return std::nullopt;
        found = static_cast<unsigned int>(i);
    }
    return found;
}

// Gives the choices for the error text, quoted and separated by commas, as "'Low', 'High'".
std::string item_list(const simple_control &c)
{
    std::string list;
    for (const std::string &item : c.items)
        list += (list.empty() ? "'" : ", '") + item + "'";
    return list;
}

// The parts of a word spread over `count` channels: one for all, or one each.
bool spread(const std::vector<std::string> &parts, size_t count, const simple_control &c,
            const std::string &word, const char *what, std::string &error)
{
    // For a stereo control "40" and "40,41" pass, but "40,41,42" is refused. The callers rely on
    // this when they take part 0 or part i without a further bounds check.
    if (parts.size() == 1 || parts.size() == count)
        return true;
    error = "'" + word + "': " + simple_id_text(c.name, c.index) + " has " + std::to_string(count) +
            " " + what + (count == 1 ? "" : "s") + ": give one value for all or one each";
    return false;
}

} // namespace

// Turns one word into the writes it asks for. The capture flag is carried from word to word:
// "playback" and "capture" only change it and give an empty list, which is success and not an
// error. On bad input the result is nothing, so a fault in a later part also drops the writes
// already made for earlier parts.
std::optional<std::vector<simple_write>> simple_writes_for(const simple_control &c,
                                                           const std::string &word, bool &capture,
                                                           std::string &error)
{
    std::vector<simple_write> writes;
    if (word == "playback" || word == "capture") {
        const bool wanted = word == "capture";
        const bool has = wanted ? (c.capture_volume || c.capture_switch)
                                : (c.playback_volume || c.playback_switch);
        if (!has && !c.common_volume && !c.common_switch) {
            error = "'" + word + "': " + simple_id_text(c.name, c.index) + " has no " + word +
                    " volume or switch";
            return std::nullopt;
        }
        // A control with a common volume or switch stays on the playback side even after
        // "capture", because its shared value is held and written there.
        capture = wanted && !c.common_volume && !c.common_switch;
        return writes;
    }
    const std::vector<std::string> parts = split_commas(word);
    // Enumerated controls are handled before the switch words are looked at, so an item called
    // "on" or "off" is found by its name.
    if (c.enumerated) {
        if (!spread(parts, c.choices.size(), c, word, "channel", error))
            return std::nullopt;
        for (size_t i = 0; i < c.choices.size(); ++i) {
            const std::string &part = parts[parts.size() == 1 ? 0 : i];
            const auto item = item_named(c, part);
            if (!item) {
                error = "'" + part + "' is not one of the items of " +
                        simple_id_text(c.name, c.index) + ": " + item_list(c);
                return std::nullopt;
            }
            simple_write w;
            w.what = simple_write::kind::item;
            // The position in the list of choices is the channel id, as read_selem collects the
            // choices from channel 0 upwards without gaps.
            w.channel = static_cast<unsigned int>(i);
            w.value = *item;
            writes.push_back(w);
        }
        return writes;
    }
    // A word is all switches or all volumes: "on,off", "40,41".
    const switch_word first = switch_word_of(parts.front());
    // The first part decides what the word is, and the loop holds the others to it. "40,on" is
    // refused, since the checks further down test for one kind only.
    const bool switches = first != switch_word::none;
    for (const std::string &part : parts) {
        if ((switch_word_of(part) != switch_word::none) != switches) {
            error = "'" + word + "' mixes volumes and switches (give them as two words)";
            return std::nullopt;
        }
    }
    // cap and nocap are the capture switch's words, whatever direction the words before chose.
    auto capture_word = [](const std::string &part) {
        const switch_word s = switch_word_of(part);
        return s == switch_word::capture_on || s == switch_word::capture_off;
    };
    const bool capture_words = std::any_of(parts.begin(), parts.end(), capture_word);
    // A word goes to one direction as a whole, so "cap,on" cannot be split between the capture and
    // the playback switch.
    if (capture_words && !std::all_of(parts.begin(), parts.end(), capture_word)) {
        error = "'" + word + "' mixes capture words (cap, nocap) with others";
        return std::nullopt;
    }
    // The capture words turn the direction for this word only; the flag the caller carries on is
    // left as it was.
    const bool direction = capture || capture_words;
    const bool has_volume = c.common_volume || (direction ? c.capture_volume : c.playback_volume);
    const bool has_switch = c.common_switch || (direction ? c.capture_switch : c.playback_switch);
    const char *side = direction ? "capture" : "playback";
    if (switches && !has_switch) {
        error =
            "'" + word + "': " + simple_id_text(c.name, c.index) + " has no " + side + " switch";
        return std::nullopt;
    }
    if (!switches && !has_volume) {
        error = "'" + word + "': " + simple_id_text(c.name, c.index) + " has no " + side +
                " volume" + (has_switch ? " (its switch takes on, off, mute, unmute, toggle)" : "");
        return std::nullopt;
    }
    // One volume or switch for both directions is set as the playback one.
    const bool on_capture = direction && !(switches ? c.common_switch : c.common_volume);
    const std::vector<unsigned int> channels = channels_of(c, on_capture);
    if (!spread(parts, channels.size(), c, word, "channel", error))
        return std::nullopt;
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string &part = parts[parts.size() == 1 ? 0 : i];
        const simple_channel &ch = c.channels[channels[i]];
        if (switches) {
            const switch_word s = switch_word_of(part);
            // Toggle is worked out per channel from the snapshot, so a pair that is on and off
            // becomes off and on, not both the same.
            const bool now = on_capture ? ch.capture_on : ch.playback_on;
            simple_write w;
            w.what = simple_write::kind::on;
            w.capture = on_capture;
            w.channel = channels[i];
            // Every switch word left over here, which is off, mute, nocap and norec, writes 0.
            w.value = s == switch_word::toggle                                 ? !now
                      : (s == switch_word::on || s == switch_word::capture_on) ? 1
                                                                               : 0;
            writes.push_back(w);
            continue;
        }
        auto w = volume_write(c, ch, on_capture, part, error);
        if (!w)
            return std::nullopt;
        w->channel = channels[i];
        writes.push_back(*w);
    }
    return writes;
}

namespace {

// Lets a unique_ptr own the mixer handle, so that the early returns in open close it. The pointer
// calls this only for a handle that is not null.
struct mixer_closer {
    void operator()(snd_mixer_t *mixer) const { snd_mixer_close(mixer); }
};
// The same for the id object, which comes from snd_mixer_selem_id_malloc and must go back through
// alsa-lib's own free function.
struct selem_id_freer {
    void operator()(snd_mixer_selem_id_t *id) const { snd_mixer_selem_id_free(id); }
};

// Copies what alsa-lib knows of the element into a plain struct that does not depend on the mixer
// afterwards. The values are those of alsa-lib's last update, so read handles the waiting events
// first.
simple_control read_selem(snd_mixer_elem_t *elem)
{
    simple_control c;
    c.name = snd_mixer_selem_get_name(elem);
    c.index = snd_mixer_selem_get_index(elem);
    c.common_volume = snd_mixer_selem_has_common_volume(elem) != 0;
    c.playback_volume = snd_mixer_selem_has_playback_volume(elem) != 0;
    c.playback_volume_joined = snd_mixer_selem_has_playback_volume_joined(elem) != 0;
    c.capture_volume = snd_mixer_selem_has_capture_volume(elem) != 0;
    c.capture_volume_joined = snd_mixer_selem_has_capture_volume_joined(elem) != 0;
    c.common_switch = snd_mixer_selem_has_common_switch(elem) != 0;
    c.playback_switch = snd_mixer_selem_has_playback_switch(elem) != 0;
    c.playback_switch_joined = snd_mixer_selem_has_playback_switch_joined(elem) != 0;
    c.capture_switch = snd_mixer_selem_has_capture_switch(elem) != 0;
    c.capture_switch_joined = snd_mixer_selem_has_capture_switch_joined(elem) != 0;
    c.capture_switch_exclusive = snd_mixer_selem_has_capture_switch_exclusive(elem) != 0;
    // The group number has a meaning only for an exclusive capture switch; otherwise the field
    // keeps its default.
    if (c.capture_switch_exclusive)
        c.capture_group = snd_mixer_selem_get_capture_group(elem);
    c.enumerated = snd_mixer_selem_is_enumerated(elem) != 0;
    c.enum_playback = snd_mixer_selem_is_enum_playback(elem) != 0;
    c.enum_capture = snd_mixer_selem_is_enum_capture(elem) != 0;
    c.playback_mono = snd_mixer_selem_is_playback_mono(elem) != 0;
    c.capture_mono = snd_mixer_selem_is_capture_mono(elem) != 0;
    if (c.playback_volume)
        snd_mixer_selem_get_playback_volume_range(elem, &c.playback_min, &c.playback_max);
    if (c.capture_volume)
        snd_mixer_selem_get_capture_volume_range(elem, &c.capture_min, &c.capture_max);
    // A common volume has one range, so the capture limits are made equal to the playback ones.
    if (c.common_volume) {
        c.capture_min = c.playback_min;
        c.capture_max = c.playback_max;
    }
    if (c.enumerated) {
        const int items = snd_mixer_selem_get_enum_items(elem);
        for (int i = 0; i < items; ++i) {
            // The array starts zeroed and alsa-lib is given one byte less than its size, so the
            // last byte stays a terminator even when a name fills the rest.
            char name[64] = {};
            if (snd_mixer_selem_get_enum_item_name(elem, static_cast<unsigned int>(i),
                                                   sizeof name - 1, name) < 0)
                name[0] = '\0';
            // An item whose name could not be read is still added, with an empty name. Leaving it
            // out would shift the later items, and a choice would then point at the wrong name.
            c.items.emplace_back(name);
        }
        unsigned int choice = 0;
        // The loop ends at the first channel that has no item, so the number of choices is the
        // number of channels that can be set.
        for (int chn = 0; chn <= SND_MIXER_SCHN_LAST &&
                          snd_mixer_selem_get_enum_item(
                              elem, static_cast<snd_mixer_selem_channel_id_t>(chn), &choice) == 0;
             ++chn)
            c.choices.push_back(choice);
    }
    // Every channel position is stored, even those the control lacks, so that an index in the list
    // is also alsa-lib's channel id. The Mono line and the writes depend on this; the playback and
    // capture flags tell which entries are real.
    for (int chn = 0; chn <= SND_MIXER_SCHN_LAST; ++chn) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(chn);
        simple_channel ch;
        ch.name = snd_mixer_selem_channel_name(id);
        ch.playback = snd_mixer_selem_has_playback_channel(elem, id) != 0;
        ch.capture = snd_mixer_selem_has_capture_channel(elem, id) != 0;
        long value = 0;
        int on = 0;
        // A common volume or switch is read here even where the channel is not marked for
        // playback, because common_text takes the values from these fields.
        if (ch.playback || c.common_volume || c.common_switch) {
            if ((c.playback_volume || c.common_volume) &&
                snd_mixer_selem_get_playback_volume(elem, id, &value) == 0)
                ch.playback_volume = value;
            // On failure the dB value stays unset; volume_text then leaves out the bracket, and
            // volume_write refuses dB input for the channel.
            if ((c.playback_volume || c.common_volume) &&
                snd_mixer_selem_get_playback_dB(elem, id, &value) == 0)
                ch.playback_db = value;
            if ((c.playback_switch || c.common_switch) &&
                snd_mixer_selem_get_playback_switch(elem, id, &on) == 0)
                ch.playback_on = on != 0;
        }
        if (ch.capture) {
            if (c.capture_volume && snd_mixer_selem_get_capture_volume(elem, id, &value) == 0)
                ch.capture_volume = value;
            if (c.capture_volume && snd_mixer_selem_get_capture_dB(elem, id, &value) == 0)
                ch.capture_db = value;
            if (c.capture_switch && snd_mixer_selem_get_capture_switch(elem, id, &on) == 0)
                ch.capture_on = on != 0;
        }
        c.channels.push_back(std::move(ch));
    }
    return c;
}

} // namespace

// Expects the negative code as alsa-lib returned it and shows both the number and snd_strerror's
// words for it.
std::string alsa_error_words(int alsa_error)
{
    return "ALSA error " + std::to_string(alsa_error) + " (" + snd_strerror(alsa_error) + ")";
}

// Holds the open mixer together with one id object that find fills anew for each lookup, so a
// lookup allocates no id of its own. The element found belongs to the mixer and is gone once the
// mixer is closed.
struct simple_mixer::parts {
    std::unique_ptr<snd_mixer_t, mixer_closer> mixer;
    std::unique_ptr<snd_mixer_selem_id_t, selem_id_freer> id;

    snd_mixer_elem_t *find(const simple_id &wanted)
    {
        snd_mixer_selem_id_set_name(id.get(), wanted.name.c_str());
        snd_mixer_selem_id_set_index(id.get(), wanted.index);
        return snd_mixer_find_selem(mixer.get(), id.get());
    }
};

simple_mixer::simple_mixer() = default;
// Defaulted here, after parts is defined, because destroying what parts_ owns needs the complete
// type.
simple_mixer::~simple_mixer() = default;

// Returns 0 or alsa-lib's negative error. An earlier mixer is closed first and parts_ is set only
// after the last step, so after a failure the object is closed and read and write answer -EBADFD.
int simple_mixer::open(const std::string &card)
{
    parts_.reset();
    auto opened = std::make_unique<parts>();
    snd_mixer_t *raw = nullptr;
    int ret = snd_mixer_open(&raw, 0);
    if (ret < 0)
        return ret;
    // Ownership is taken before the next call that can fail, so each later return closes the
    // mixer.
    opened->mixer.reset(raw);
    const std::string device = "hw:" + card;
    ret = snd_mixer_attach(raw, device.c_str());
    if (ret < 0)
        return ret;
    // The order matters: the simple element class has to be registered before the load, which is
    // what creates the elements that controls and find go through.
    ret = snd_mixer_selem_register(raw, nullptr, nullptr);
    if (ret < 0)
        return ret;
    ret = snd_mixer_load(raw);
    if (ret < 0)
        return ret;
    snd_mixer_selem_id_t *id = nullptr;
    if (snd_mixer_selem_id_malloc(&id) < 0)
        return -ENOMEM;
    opened->id.reset(id);
    parts_ = std::move(opened);
    return 0;
}

// Lists the ids in the mixer's own order, or nothing when no card is open. The names are copied,
// so the list does not depend on the mixer afterwards.
std::vector<simple_id> simple_mixer::controls() const
{
    std::vector<simple_id> ids;
    if (!parts_)
        return ids;
    for (snd_mixer_elem_t *elem = snd_mixer_first_elem(parts_->mixer.get()); elem != nullptr;
         elem = snd_mixer_elem_next(elem))
        ids.push_back({snd_mixer_selem_get_name(elem), snd_mixer_selem_get_index(elem)});
    return ids;
}

std::optional<simple_id> simple_mixer::find(const simple_id &wanted, std::string &error) const
{
    const std::vector<simple_id> ids = controls();
    // The exact name is looked for over the whole list first, so a control that matches exactly
    // wins even if one differing in case comes before it.
    for (const simple_id &id : ids) {
        if (id.name == wanted.name && id.index == wanted.index)
            return id;
    }
    std::optional<simple_id> found;
    for (const simple_id &id : ids) {
        // The index must be equal in this pass too: "capture",1 does not fall back to 'Capture',0.
        if (id.index != wanted.index || !equal_ignoring_case(id.name, wanted.name))
            continue;
        if (found) {
            error = simple_id_text(wanted.name, wanted.index) + " names both " +
                    simple_id_text(found->name, found->index) + " and " +
                    simple_id_text(id.name, id.index) + " (give the name's case)";
            return std::nullopt;
        }
        found = id;
    }
    if (!found)
        error = "no simple control " + simple_id_text(wanted.name, wanted.index);
    return found;
}

// The error code is set on every way out: -EBADFD when no card is open, -ENOENT when the control
// is not there, alsa-lib's code when handling events fails, and 0 with a result.
std::optional<simple_control> simple_mixer::read(const simple_id &id, int &alsa_error)
{
    alsa_error = -EBADFD;
    if (!parts_)
        return std::nullopt;
    snd_mixer_elem_t *elem = parts_->find(id);
    if (elem == nullptr) {
        alsa_error = -ENOENT;
        return std::nullopt;
    }
    // The values as the card holds them now, not as the mixer last heard of them.
    alsa_error = snd_mixer_handle_events(parts_->mixer.get());
    if (alsa_error < 0)
        return std::nullopt;
    // On success snd_mixer_handle_events returns the number of events it handled, which may be
    // above zero, so it is cleared to keep 0 as the sign of success.
    alsa_error = 0;
    return read_selem(elem);
}

// Applies one step to one channel and returns alsa-lib's result, negative on failure. The meaning
// of the value depends on the kind: raw steps, hundredths of a dB, 0 or 1 for a switch, or an
// item's index.
int simple_mixer::write(const simple_id &id, const simple_write &step)
{
    if (!parts_)
        return -EBADFD;
    snd_mixer_elem_t *elem = parts_->find(id);
    if (elem == nullptr)
        return -ENOENT;
    const auto channel = static_cast<snd_mixer_selem_channel_id_t>(step.channel);
    switch (step.what) {
    case simple_write::kind::volume:
        return step.capture ? snd_mixer_selem_set_capture_volume(elem, channel, step.value)
                            : snd_mixer_selem_set_playback_volume(elem, channel, step.value);
    case simple_write::kind::volume_db:
        // Only the dB kind uses the rounding direction, since a dB value may fall between two
        // steps of the control; the raw volume above is a step already.
        return step.capture
                   ? snd_mixer_selem_set_capture_dB(elem, channel, step.value, step.round)
                   : snd_mixer_selem_set_playback_dB(elem, channel, step.value, step.round);
    case simple_write::kind::on:
        return step.capture
                   ? snd_mixer_selem_set_capture_switch(elem, channel, static_cast<int>(step.value))
                   : snd_mixer_selem_set_playback_switch(elem, channel,
                                                         static_cast<int>(step.value));
    case simple_write::kind::item:
        return snd_mixer_selem_set_enum_item(elem, channel, static_cast<unsigned int>(step.value));
    }
    // Reached only if the kind holds a value outside the four cases.
    return -EINVAL;
}

} // namespace c7ectl
