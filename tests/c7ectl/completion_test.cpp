// SPDX-License-Identifier: MIT
// What the prompt offers at the cursor, asked without a terminal: the candidate words for a
// line, from the command table's usage texts and the names the session holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/completion.h"
#include "console_runner.h"
#include "support/parse.h"

namespace {

using namespace c7ectl;
using words = std::vector<std::string>;

const words cells = {"SpEQBand1", "SpEQBand10", "SpEQBand2", "Headphone Playback Volume",
                     "Headphone Playback Switch", "Say \"hi\" Level", "DCInpAlg1"};
const words enhancements = {"flat", "music", "night"};
const words simple_controls = {"Headphone", "Lineout", "Capture Mux"};

completion_names names()
{
    return {[] { return cells; }, [] { return enhancements; }, [] { return simple_controls; }};
}

struct completion_case {
    const char *line;
    words expected; // in sorted order
    bool files = false;
};

TEST(Completion, OffersWhatTheCommandTakesAtTheCursor)
{
    const std::vector<completion_case> cases = {
        {"lev", {"levels"}},
        {"mo", {"monitor"}},
        {"mute ", {"in", "in0", "in1", "none", "out", "out0"}},
        {"mute o", {"out", "out0"}},
        {"mute out ", {"off", "on"}},
        {"levels out ", {"flat", "headroom", "highpass"}},
        {"levels out flat ", {"processed", "raw"}},
        {"gain out -6; mu", {"mute"}},
        {"help mon", {"monitor"}},
        {"emu lo", {"lock"}},
        // Cell names in natural order, as `controls` lists them.
        {"emu lock speq", {"SpEQBand1", "SpEQBand2", "SpEQBand10"}},
        {"enhancement ", {"flat", "music", "night"}},
        {"enhancement MU", {"music"}},
        // Cell names in any case, quoted when they hold blanks.
        {"controls get speq", {"SpEQBand1", "SpEQBand2", "SpEQBand10"}},
        {"controls set dcinp", {"DCInpAlg1"}},
        {"controls get Head",
         {"\"Headphone Playback Switch\"", "\"Headphone Playback Volume\""}},
        {"controls set 'Headphone Playback V", {"'Headphone Playback Volume'"}},
        {"controls get Say", {"'Say \"hi\" Level'"}},
        {"controls g", {"get"}},
        // The simple controls' words, and their names (not the cells') where sget and sset
        // take one.
        {"controls sc", {"scontents", "scontrols"}},
        {"controls ss", {"sset"}},
        {"controls sget ", {"\"Capture Mux\"", "Headphone", "Lineout"}},
        {"controls sset head", {"Headphone"}},
        {"controls sset 'Cap", {"'Capture Mux'"}},
        {"controls sset Headphone ", {}},
        {"controls --", {"--diff", "--force", "--json", "--restore", "--save"}},
        {"controls --restore --force ", {}, true},
        {"controls --json spe", {"SpEQBand1", "SpEQBand2", "SpEQBand10"}},
        // The eq block words (dynamic: goes on with its bank) and the filter designs.
        {"eq out ", {"aux", "comp", "compensation", "crossover", "dynamic:", "preset",
                     "protection"}},
        {"eq out dyn", {"dynamic:"}},
        {"eq out comp 0 ", {"bypass", "high-pass", "high-shelf", "highpass", "highshelf",
                            "low-pass", "low-shelf", "lowpass", "lowshelf", "peak", "peaking",
                            "raw"}},
        {"eq out comp 0 pe", {"peak", "peaking"}},
        {"monitor --", {"--count"}},
        {"monitor --count 5 dci", {"DCInpAlg1"}},
        {"check --", {"--json", "--print"}},
        // A file goes where the usage says FILE or PATH.
        {"controls --save ", {}, true},
        {"check ", {}, true},
        {"plot ", {}, true},
        // Nothing where a number goes, nor in a comment.
        {"gain out ", {"reapply"}},
        {"amp out ", {}},
        {"init # le", {}},
        {"bogus ", {}},
    };
    for (const auto &c : cases) {
        const completion got = complete_line(c.line, names());
        EXPECT_EQ(got.words, c.expected) << c.line;
        EXPECT_EQ(got.files, c.files) << c.line;
    }
}

// File names as the prompt completes them: a directory ends in '/', so that Tab goes on
// inside it; hidden entries only when asked for; natural order.
TEST(Completion, FileNamesGoOnIntoDirectories)
{
    const std::string dir = temp_path("files");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/states").c_str(), 0700), 0);
    for (const char *name : {"state10.json", "state2.json", ".hidden", "states/inner.json"})
        std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
    EXPECT_EQ(file_candidates(dir + "/st"),
              (words{dir + "/state2.json", dir + "/state10.json", dir + "/states/"}));
    EXPECT_EQ(file_candidates(dir + "/states"), (words{dir + "/states/"}));
    EXPECT_EQ(file_candidates(dir + "/states/"), (words{dir + "/states/inner.json"}));
    EXPECT_EQ(file_candidates(dir + "/.h"), (words{dir + "/.hidden"}));
    EXPECT_EQ(file_candidates(dir + "/nothing"), words{});
    EXPECT_EQ(file_candidates(dir + "/no-such-dir/x"), words{});
}

TEST(Completion, TheWordStartsWhereTheConsoleSplitsIt)
{
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"", 0},
        {"lev", 0},
        {"mute ", 5},
        {"mute o", 5},
        {"controls get \"Headphone P", 13},
        {"controls get 'Say \"hi", 13},
        {"gain out -6;mu", 12},
    };
    for (const auto &[line, start] : cases)
        EXPECT_EQ(complete_line(line, names()).start, start) << line;
}

// Whatever the prompt puts in, the console's splitter reads back as the name itself.
TEST(Completion, QuotedNamesSplitBackToThemselves)
{
    for (const std::string &name : cells) {
        for (char open : {'\0', '"', '\''}) {
            const std::string word = quote_word(name, open);
            const auto parsed = split_line("controls get " + word);
            ASSERT_EQ(parsed.size(), 1u) << word;
            ASSERT_EQ(parsed[0].size(), 3u) << word;
            EXPECT_EQ(parsed[0][2], name) << word;
        }
    }
    EXPECT_EQ(quote_word("SpEQBand1"), "SpEQBand1");
}

} // namespace
