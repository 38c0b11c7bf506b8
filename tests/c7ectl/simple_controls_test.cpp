// SPDX-License-Identifier: MIT
// The simple controls without a card: the sget block amixer prints for each shape a codec's
// controls come in, sset's value forms turned into the writes they make, and the names
// amixer gives them. The emulated codec's own shapes are checked against amixer itself in
// simple_session_test.cpp; these are the shapes it does not have (dB scales, mono, capture).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "card/simple_controls.h"

namespace {

using namespace c7ectl;
using lines = std::vector<std::string>;

// Channels as alsa-lib names its first positions.
simple_channel channel(const char *name, bool playback, bool capture)
{
    // Only the name and the two directions are set here. Values, switch states and dB stay as
    // simple_channel initialises them, so each builder below fills in what its shape needs.
    simple_channel ch;
    ch.name = name;
    ch.playback = playback;
    ch.capture = capture;
    return ch;
}

// A stereo playback volume and switch, 0..63, as the emulated codec's Headphone: alsa-lib
// says it has a capture channel at position 0 too, which is what makes amixer's bare "Mono:".
simple_control stereo_playback(long left, long right, bool left_on, bool right_on,
                               std::optional<long> db_left = {}, std::optional<long> db_right = {})
{
    // The control has a playback volume and switch only, so the capture fields are left alone even
    // though channel 0 is marked as a capture channel.
    simple_control c;
    c.name = "Headphone";
    c.playback_volume = true;
    c.playback_switch = true;
    c.playback_max = 63;
    // Rear Left belongs to neither direction. It is there to prove that such a channel gets no
    // line in the output and no write from sset.
    c.channels = {channel("Front Left", true, true), channel("Front Right", true, false),
                  channel("Rear Left", false, false)};
    c.channels[0].playback_volume = left;
    c.channels[1].playback_volume = right;
    c.channels[0].playback_on = left_on;
    c.channels[1].playback_on = right_on;
    // The dB values are hundredths of a dB. Left empty, they stand for a control without a dB
    // scale: no dB bracket is printed and dB words are refused.
    c.channels[0].playback_db = db_left;
    c.channels[1].playback_db = db_right;
    return c;
}

// A control with one volume for all its channels. The single playback channel is still named Front
// Left, so it is playback_mono that must turn its line into "Mono: Playback ...". With a maximum
// of 255, a value of 254 is 99.6% and shows as 100%.
simple_control mono_joined(long value, long db)
{
    simple_control c;
    c.name = "PCM";
    c.playback_volume = true;
    c.playback_volume_joined = true;
    c.playback_mono = true;
    c.playback_max = 255;
    c.channels = {channel("Front Left", true, false), channel("Front Right", false, false)};
    c.channels[0].playback_volume = value;
    c.channels[0].playback_db = db;
    return c;
}

// A capture-only control whose switch is in an exclusive group, which adds the group line to the
// output. Both channels hold 39 of 63, 61.9% shown as 62%, and 1200 hundredths shown as 12.00dB.
// The direction test adds a playback half to this shape.
simple_control stereo_capture()
{
    simple_control c;
    c.name = "Capture";
    c.capture_volume = true;
    c.capture_switch = true;
    c.capture_switch_exclusive = true;
    c.capture_group = 1;
    c.capture_max = 63;
    c.channels = {channel("Front Left", false, true), channel("Front Right", false, true)};
    for (simple_channel &ch : c.channels) {
        ch.capture_volume = 39;
        ch.capture_db = 1200;
        ch.capture_on = true;
    }
    return c;
}

// One volume serving both directions. The playback and capture flags are set as well, yet only
// "volume" may appear as a capability, and the limits and channel lines carry no direction word.
simple_control common_volume()
{
    simple_control c;
    c.name = "Mic Boost";
    c.index = 1;
    c.common_volume = true;
    c.playback_volume = true;
    c.capture_volume = true;
    c.playback_max = 3;
    c.capture_max = 3;
    c.channels = {channel("Front Left", true, true), channel("Front Right", true, true)};
    // Only the playback fields are filled, so the 0 and 3 in the expected lines must come from
    // them.
    c.channels[0].playback_volume = 0;
    c.channels[0].playback_db = 0;
    c.channels[1].playback_volume = 3;
    c.channels[1].playback_db = 3000;
    return c;
}

// A range of one value, which amixer shows as 0%.
simple_control empty_range()
{
    // With the minimum equal to the maximum the span is zero, so a percentage worked out as (value
    // - min) / (max - min) would divide by zero.
    simple_control c = stereo_playback(5, 5, true, true);
    c.playback_min = 5;
    c.playback_max = 5;
    return c;
}

// An enumeration that holds a separate choice for each of two channels, though its channel list
// has one entry. Both the printed Item lines and the writes follow the number of choices.
simple_control two_channel_enum()
{
    simple_control c;
    c.name = "Capture Mux";
    c.enumerated = true;
    c.enum_capture = true;
    c.items = {"Decimator", "DSP"};
    // Each choice is an index into items: channel 0 has 1, 'DSP', and channel 1 has 0,
    // 'Decimator'. The two differ so that a swap of channels or items would show.
    c.choices = {1, 0};
    c.channels = {channel("Front Left", false, false)};
    return c;
}

// One control and the complete sget block it must give; `what` only labels a failure.
struct shape_case {
    const char *what;
    simple_control control;
    lines expected;
};

// Whole blocks are compared, so the order of lines and the spacing count too. Percentages are
// rounded to the nearest whole number: 40 of 63 is 63.49, shown as 63%, and 32 of 63 is 50.79,
// shown as 51%.
TEST(SimpleControls, ShowEachShapeAsAmixerPrintsIt)
{
    const std::vector<shape_case> cases = {
        {"stereo volume and switch, no dB scale",
         stereo_playback(40, 32, true, false),
         {"Simple mixer control 'Headphone',0", "  Capabilities: pvolume pswitch",
          "  Playback channels: Front Left - Front Right", "  Limits: Playback 0 - 63",
          "  Mono:", "  Front Left: Playback 40 [63%] [on]",
          "  Front Right: Playback 32 [51%] [off]"}},
        {"stereo with a dB scale",
         stereo_playback(0, 63, false, true, -6525, 0),
         {"Simple mixer control 'Headphone',0", "  Capabilities: pvolume pswitch",
          "  Playback channels: Front Left - Front Right", "  Limits: Playback 0 - 63",
          "  Mono:", "  Front Left: Playback 0 [0%] [-65.25dB] [off]",
          "  Front Right: Playback 63 [100%] [0.00dB] [on]"}},
        // Between -1 and 0 dB the sign stays: -50 hundredths is -0.50dB.
        {"mono, joined, just below 0 dB",
         mono_joined(254, -50),
         {"Simple mixer control 'PCM',0", "  Capabilities: pvolume pvolume-joined",
          "  Playback channels: Mono", "  Limits: Playback 0 - 255",
          "  Mono: Playback 254 [100%] [-0.50dB]"}},
        {"stereo capture in an exclusive group",
         stereo_capture(),
         {"Simple mixer control 'Capture',0", "  Capabilities: cvolume cswitch cswitch-exclusive",
          "  Capture exclusive group: 1", "  Capture channels: Front Left - Front Right",
          "  Limits: Capture 0 - 63", "  Front Left: Capture 39 [62%] [12.00dB] [on]",
          "  Front Right: Capture 39 [62%] [12.00dB] [on]"}},
        {"one volume for both directions",
         common_volume(),
         {"Simple mixer control 'Mic Boost',1", "  Capabilities: volume",
          "  Playback channels: Front Left - Front Right",
          "  Capture channels: Front Left - Front Right", "  Limits: 0 - 3",
          "  Front Left: 0 [0%] [0.00dB]", "  Front Right: 3 [100%] [30.00dB]"}},
        {"a range of one value",
         empty_range(),
         {"Simple mixer control 'Headphone',0", "  Capabilities: pvolume pswitch",
          "  Playback channels: Front Left - Front Right", "  Limits: Playback 5 - 5", "  Mono:",
          "  Front Left: Playback 5 [0%] [on]", "  Front Right: Playback 5 [0%] [on]"}},
        {"an enumeration with an item a channel",
         two_channel_enum(),
         {"Simple mixer control 'Capture Mux',0", "  Capabilities: cenum",
          "  Items: 'Decimator' 'DSP'", "  Item0: 'DSP'", "  Item1: 'Decimator'"}},
    };
    for (const shape_case &c : cases)
        EXPECT_EQ(simple_control_lines(c.control), c.expected) << c.what;
}

// An empty `expected` means the text must be refused, with a reason given.
struct id_case {
    const char *text;
    std::optional<simple_id> expected;
};

// A name without an index gets index 0. Quotes are taken off, and a comma inside them stays in the
// name, so 'Mux,1',3 is index 3 of "Mux,1". After the closing quote only a comma and a number may
// follow. An index too large to hold is refused, not wrapped.
TEST(SimpleControls, NamesAsAmixerGivesThem)
{
    const std::vector<id_case> cases = {
        {"Headphone", simple_id{"Headphone", 0}},
        {"Capture Mux,1", simple_id{"Capture Mux", 1}},
        {"'Capture Mux',2", simple_id{"Capture Mux", 2}},
        {"\"Capture Mux\"", simple_id{"Capture Mux", 0}},
        // A comma the index does not follow belongs to the name.
        {"Mux, left", simple_id{"Mux, left", 0}},
        {"'Mux,1',3", simple_id{"Mux,1", 3}},
        {"", std::nullopt},
        {",1", std::nullopt},
        {"'Capture Mux", std::nullopt},
        {"'Capture Mux'x", std::nullopt},
        {"'Capture Mux',", std::nullopt},
        {"Headphone,99999999999", std::nullopt},
    };
    for (const id_case &c : cases) {
        std::string error;
        const auto id = parse_simple_id(c.text, error);
        // This has to be an ASSERT: the lines below dereference both optionals, which is only
        // valid once they are known to agree.
        ASSERT_EQ(id.has_value(), c.expected.has_value()) << c.text << ": " << error;
        if (!id) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(id->name, c.expected->name) << c.text;
        EXPECT_EQ(id->index, c.expected->index) << c.text;
    }
}

using kind = simple_write::kind;

// One write as "volume 0 40", "db 1 -300 round 1", "on 0 1", "item 0 1", with "c" after the
// kind for the capture side.
std::string shown(const simple_write &w)
{
    // Indexed by the numeric value of the kind, so these words must stay in the order of its
    // enumerators; adding or reordering a kind means changing this list as well.
    const char *names[] = {"volume", "db", "on", "item"};
    std::string text = names[static_cast<int>(w.what)];
    if (w.capture)
        text += " c";
    text += " " + std::to_string(w.channel) + " " + std::to_string(w.value);
    // Rounding is shown for dB writes alone, so the cases do not check the field on other kinds.
    if (w.what == kind::volume_db)
        text += " round " + std::to_string(w.round);
    return text;
}

// One sset word, the control it is applied to, and the result wanted. `error` is a fragment looked
// for inside the message, not the whole message. No writes and no `error` means the word is
// accepted but writes nothing, as "playback" does.
struct set_case {
    const char *word;
    simple_control control;
    std::vector<std::string> writes; // empty with `error` set: refused
    const char *error = nullptr;
};

// Runs each word by itself and compares its writes in order. A failed ASSERT here leaves only this
// helper, skipping the cases after it, while the calling test carries on.
void expect_writes(const std::vector<set_case> &cases)
{
    for (const set_case &c : cases) {
        // Reset for each case, so every word starts in the playback direction and no case depends
        // on the one before.
        bool capture = false;
        std::string error;
        const auto writes = simple_writes_for(c.control, c.word, capture, error);
        if (c.error != nullptr) {
            EXPECT_FALSE(writes.has_value()) << c.word;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.word << ": " << error;
            continue;
        }
        ASSERT_TRUE(writes.has_value()) << c.word << ": " << error;
        std::vector<std::string> got;
        for (const simple_write &w : *writes)
            got.push_back(shown(w));
        EXPECT_EQ(got, c.writes) << c.word;
    }
}

// A single word applies to both channels, while a comma gives each channel its own part. The
// expected writes hold final values, with steps already added to the control's current state.
TEST(SimpleControls, SetWordsBecomeTheirWrites)
{
    // The channels differ in value and switch state, so a step or toggle that used one channel's
    // state for both would show: toggle must give off for channel 0 and on for channel 1.
    const simple_control plain = stereo_playback(10, 20, true, false);
    // Close to both ends of 0 to 63: 61 + 5 stops at 63, and 2 - 3 stops at 0.
    const simple_control edges = stereo_playback(61, 2, true, false);
    const simple_control with_db = stereo_playback(10, 20, true, false, -300, -1250);
    // Worked from the range 0 to 63: 50% is 31.5 and gives 32; 10%+ is a step of 6.3, taking 10 to
    // 16 and 20 to 26. In dB, 1.5dB+ takes -300 to -150 and -1250 to -1100. "010" is read as
    // decimal ten, not octal.
    const std::vector<set_case> cases = {
        {"40", plain, {"volume 0 40", "volume 1 40"}},
        {"40,41", plain, {"volume 0 40", "volume 1 41"}},
        {"010", plain, {"volume 0 10", "volume 1 10"}},
        // Percent of the range, rounded to the nearest step as amixer does.
        {"50%", plain, {"volume 0 32", "volume 1 32"}},
        {"50.5%", plain, {"volume 0 32", "volume 1 32"}},
        {"0%", plain, {"volume 0 0", "volume 1 0"}},
        // Steps from each channel's own value, kept inside the range.
        {"5+", plain, {"volume 0 15", "volume 1 25"}},
        {"3-", edges, {"volume 0 58", "volume 1 0"}},
        {"5+", edges, {"volume 0 63", "volume 1 7"}},
        {"10%+", plain, {"volume 0 16", "volume 1 26"}},
        {"5+,3-", plain, {"volume 0 15", "volume 1 17"}},
        // Absolute values beyond the range are brought to its end, as amixer does.
        {"99", plain, {"volume 0 63", "volume 1 63"}},
        {"200%", plain, {"volume 0 63", "volume 1 63"}},
        {"-5", plain, {"volume 0 0", "volume 1 0"}},
        {"on", plain, {"on 0 1", "on 1 1"}},
        {"unmute", plain, {"on 0 1", "on 1 1"}},
        {"off", plain, {"on 0 0", "on 1 0"}},
        {"mute", plain, {"on 0 0", "on 1 0"}},
        {"on,off", plain, {"on 0 1", "on 1 0"}},
        {"toggle", plain, {"on 0 0", "on 1 1"}},
        // dB where the card gives a scale: absolute rounds down, a step rounds its own way.
        {"-3dB", with_db, {"db 0 -300 round 0", "db 1 -300 round 0"}},
        {"-2.5db", with_db, {"db 0 -250 round 0", "db 1 -250 round 0"}},
        {"1.5dB+", with_db, {"db 0 -150 round 1", "db 1 -1100 round 1"}},
        {"2dB-", with_db, {"db 0 -500 round -1", "db 1 -1450 round -1"}},
        // A number beyond any card's range saturates, defined for every input, and alsa-lib
        // brings it to the control's range.
        {"-99999999999999999999999dB",
         with_db,
         {"db 0 -100000000 round 0", "db 1 -100000000 round 0"}},
        {"playback", plain, {}},
        // Refused, with what the control does take.
        {"-3dB", plain, {}, "has no dB scale"},
        {"1dB+", plain, {}, "has no dB scale"},
        {"frob", plain, {}, "is not a volume"},
        {"1.5", plain, {}, "is not a volume"},
        {"0x10", plain, {}, "is not a volume"},
        {"", plain, {}, "is not a volume"},
        {"5++", plain, {}, "is not a volume"},
        {"%", plain, {}, "is not a volume"},
        {"x%", plain, {}, "is not a percent"},
        {"dB", plain, {}, "is not a volume"},
        {"1,2,3", plain, {}, "has 2 channels"},
        {"50%,on", plain, {}, "mixes volumes and switches"},
        {"cap", plain, {}, "has no capture switch"},
        {"cap,on", plain, {}, "mixes capture words"},
        {"capture", plain, {}, "has no capture volume or switch"},
    };
    expect_writes(cases);
}

// `capture` is passed by reference and carries the chosen direction from one call to the next, so
// the order of the calls matters here.
TEST(SimpleControls, DirectionWordsChooseWhereLaterWordsGo)
{
    // The added playback volume has its own maximum, 31 against 63 for capture, so a value tells
    // which range was used. No playback switch is added, which the last check relies on.
    simple_control both = stereo_capture();
    both.playback_volume = true;
    both.playback_max = 31;
    for (simple_channel &ch : both.channels)
        ch.playback = true;
    bool capture = false;
    std::string error;
    // A direction word alone succeeds; what counts is the change it leaves in `capture`.
    ASSERT_TRUE(simple_writes_for(both, "capture", capture, error)) << error;
    EXPECT_TRUE(capture);
    // 50% of the capture range 0 to 63 is 31.5, rounded to 32.
    const auto captured = simple_writes_for(both, "50%", capture, error);
    ASSERT_TRUE(captured) << error;
    EXPECT_EQ(shown(captured->front()), "volume c 0 32");
    // The capture switch has words of its own, whichever direction is chosen.
    ASSERT_TRUE(simple_writes_for(both, "playback", capture, error)) << error;
    EXPECT_FALSE(capture);
    const auto played = simple_writes_for(both, "100%", capture, error);
    ASSERT_TRUE(played) << error;
    EXPECT_EQ(shown(played->front()), "volume 0 31");
    // Sent while playback is chosen, yet it must write the capture switch. The last write is the
    // one for channel 1.
    const auto nocap = simple_writes_for(both, "nocap", capture, error);
    ASSERT_TRUE(nocap) << error;
    EXPECT_EQ(shown(nocap->back()), "on c 1 0");
    // This also shows that "nocap" left the direction at playback, since the control does have a
    // capture switch that "off" could otherwise use.
    EXPECT_FALSE(simple_writes_for(both, "off", capture, error)) << "it has no playback switch";
}

// The value written is the item's index, so 'DSP' is 1. One name goes to both choices, and names
// split by a comma go one to each. A number is not taken as an index, and more names than choices
// are refused.
TEST(SimpleControls, EnumeratedItemsByNameInAnyCase)
{
    const simple_control mux = two_channel_enum();
    const std::vector<set_case> cases = {
        {"DSP", mux, {"item 0 1", "item 1 1"}},
        {"dsp", mux, {"item 0 1", "item 1 1"}},
        {"Decimator,DSP", mux, {"item 0 0", "item 1 1"}},
        {"Nope", mux, {}, "is not one of the items of 'Capture Mux',0: 'Decimator', 'DSP'"},
        {"1", mux, {}, "is not one of the items"},
        {"DSP,DSP,DSP", mux, {}, "has 2 channels"},
    };
    // The helper starts each word in the playback direction although this is a capture
    // enumeration; the expected item writes carry no "c" mark.
    expect_writes(cases);
}

} // namespace
