// SPDX-License-Identifier: MIT
// Keeping what was tuned, through the built console on the emulated codec: saved states compared
// before -> after and written back cell by cell, the session's requests saved as a script that
// replays to the same cells, the worst status of a run with -k, and file errors with reasons.
#include <gtest/gtest.h>

#include <jansson.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "console_runner.h"

namespace {

// A type rather than a plain function, so that the smart pointer below stores nothing but the
// tree. json_decref gives up one reference; the tree goes when the last one does.
struct json_free {
    void operator()(json_t *j) const { json_decref(j); }
};
using json_ptr = std::unique_ptr<json_t, json_free>;

// A plain, case-sensitive substring search that spans newlines, so an expected text may pin
// several consecutive lines of output at once.
bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would end
// the helper and let the test run on. It comes first in a test, before a console is started.
#define SKIP_ON_KERNEL_CARD()                                                                      \
    if (kernel_card() != nullptr)                                                                  \
    GTEST_SKIP() << "uses the emulated codec's emu command"

// A saved state of the fresh card with some of its cells edited.
struct edited_state {
    json_ptr root;
    // Returns a pointer borrowed from the tree: root still owns it, so it must not be released and
    // is good only while the state lives. The scan stops at the first entry of the name, and a
    // renamed cell is found by its new name from then on.
    json_t *cell(const std::string &name)
    {
        json_t *controls = json_object_get(root.get(), "controls");
        for (size_t i = 0; i < json_array_size(controls); ++i) {
            json_t *c = json_array_get(controls, i);
            if (name == json_string_value(json_object_get(c, "name")))
                return c;
        }
        // ADD_FAILURE marks the test failed but does not leave the function, so something must
        // still be returned. The setters then edit a detached object and the state stays as it
        // was.
        ADD_FAILURE() << "no cell " << name << " in the saved state";
        return json_object();
    }
    // Replaces the whole array and leaves "count", "type" and the rest alone, so the number of
    // values given has to agree with the entry's count unless a contradiction is what the test
    // wants.
    void set_values(const std::string &name, std::initializer_list<long> values)
    {
        json_t *list = json_array();
        for (long v : values)
            json_array_append_new(list, json_integer(v));
        // The _new calls take over the reference they are given, here and in the other setters, so
        // neither the list nor its integers are released here.
        json_object_set_new(cell(name), "values", list);
    }
    // Adds the key or replaces its value. With the key "name" this renames the cell, after which
    // cell() no longer finds it under the old name.
    void set(const std::string &name, const char *key, const char *value)
    {
        json_object_set_new(cell(name), key, json_string(value));
    }
    void set_number(const std::string &name, const char *key, long value)
    {
        json_object_set_new(cell(name), key, json_integer(value));
    }
    // Writes the edited tree and hands the path back, so that a call can stand where the file name
    // is needed.
    std::string write(const std::string &file)
    {
        // The indent puts the members of an entry on lines of their own, which the tests that work
        // out line numbers depend on. The text comes from malloc, hence std::free below.
        char *text = json_dumps(root.get(), JSON_INDENT(1));
        write_file(file, text);
        std::free(text);
        return file;
    }
};

// Has the console save the card to `file`, then parses that file, so the edits start from what the
// console itself writes. The file stays on disk, and some tests read it again as the unedited
// base.
edited_state fresh_state(const std::string &file)
{
    const console_run saved = run_console({"-e", "controls --save " + file});
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. If
    // the save or the parse fails, root is null, which callers check before they edit.
    EXPECT_EQ(saved.status, 0) << saved.out << saved.err;
    json_error_t err;
    return {json_ptr(json_load_file(file.c_str(), 0, &err))};
}

TEST(Keeping, RestoreSaysWhyEachCellCannotBeWrittenAndWritesNothingUnlessForced)
{
    SKIP_ON_KERNEL_CARD();
    edited_state state = fresh_state(temp_path("restore-base.json"));
    ASSERT_NE(state.root, nullptr);
    // One cell for each reason the card gives not to take a value, and two it takes.
    state.set("SpEQDBand1", "name", "SpEQDBandX");
    // Four bytes read as one big-endian 5.23 number: 0x00400000 / 0x00800000 = 0.5, or -6.02 dB,
    // against the fresh card's 0.00 dB.
    state.set("Gain1940AlgNS6", "bytes", "00400000");
    state.set("SpEQBand1", "bytes", "00400000 00000000 00000000 00000000 00000000");
    // Bytes and count grow to 8 together. An entry whose count contradicts its own contents gets
    // the whole file refused, and the comparison with the card's 4 bytes would not be reached.
    state.set("SoftClipAlg1alpha", "bytes", "00400000 00400000");
    state.set_number("SoftClipAlg1alpha", "count", 8);
    state.set("Capture Mux", "type", "integer");
    // 70 lies above the card's maximum of 63, and 5 in the next line lies beyond the last of two
    // items, whose indices are 0 and 1.
    state.set_values("Headphone Playback Volume", {70, 70});
    state.set_values("Input Select", {5});
    // This cell and the switch below are the two the card can take; the other seven edits each run
    // into one reason.
    state.set_values("Lineout Playback Volume", {40, 41});
    state.set_values("Headphone Playback Switch", {1, 1});
    const std::string file = state.write(temp_path("restore-edited.json"));
    // The bench commands go in front of the restore on the same command line, because they change
    // the emulated card of that one run. Both runs below need them.
    const std::string bench = "emu read-only Gain1940AlgNS6 on; emu lock SpEQBand1 on; ";

    // Each reason names the line of the file's entry.
    const std::vector<std::string> reasons = {
        "  Capture Mux: integer in the file, enumerated on the card (" + file + ":",
        "  Gain1940AlgNS6: read-only on the card (" + file + ":",
        "  Headphone Playback Volume: value 70 outside the card's range 0 to 63 (" + file + ":",
        "  Input Select: item 5 beyond the card's 2 items (" + file + ":",
        "  SoftClipAlg1alpha: 8 bytes in the file, 4 on the card (" + file + ":",
        "  SpEQBand1: locked by another program (" + file + ":",
        "  SpEQDBandX: not on hw:emu (" + file + ":",
    };
    // The listing after the restore is a probe: without -k a refused command ends the run, so its
    // output must be absent.
    const console_run refused =
        run_console({"-e", bench + "controls --restore " + file + "; controls Lineout"});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    for (const auto &why : reasons)
        EXPECT_TRUE(has(refused.out, why)) << why << refused.out;
    // The counts must add up: nine cells were edited, seven have a reason against them, and 9 - 7
    // = 2 are left for --force.
    EXPECT_TRUE(has(refused.out, "controls --restore: nothing written: 7 of the 9 controls of " +
                                     file +
                                     " that differ from hw:emu cannot be written (--force "
                                     "writes the other 2)"))
        << refused.out;
    // Stopped at the refusal: the line after it did not run, and nothing reached the card.
    EXPECT_FALSE(has(refused.out, "Lineout Playback Volume [")) << refused.out;

    // -k lets the listing and the diff run although the restore ends with a bad status. The
    // listing shows what really reached the card, and its lower-case filter matches the "Playback"
    // in the names.
    const console_run forced =
        run_console({"-k", "-e", bench + "controls --restore --force " + file +
                               "; controls 'playback'; controls --diff " + file});
    EXPECT_EQ(forced.status, 2) << "skipped cells: bad input\n" << forced.out << forced.err;
    // The volume moves 1 dB a step from -57 dB at 0, so 40 gives -57 + 40 = -17 dB and 41 gives
    // -16 dB.
    EXPECT_TRUE(has(forced.out, "  Lineout Playback Volume: -57.00 dB, -57.00 dB -> -17.00 dB, -16.00 dB")) << forced.out;
    EXPECT_TRUE(has(forced.out, "Lineout Playback Volume [integer 2, 0..63] 40 41")) << forced.out;
    EXPECT_TRUE(has(forced.out, "Headphone Playback Switch [boolean 2] on on")) << forced.out;
    EXPECT_TRUE(has(forced.out, "  Gain1940AlgNS6: skipped: read-only on the card")) << forced.out;
    EXPECT_TRUE(has(forced.out, "  SpEQDBandX: skipped: not on hw:emu")) << forced.out;
    // The same nine cells as in the refusal, now split by outcome: 2 written, 7 skipped, 0 failed.
    EXPECT_TRUE(has(forced.out, "controls --restore: 2 controls written from " + file +
                                    ", 7 skipped, 0 failed"))
        << forced.out;
}

TEST(Keeping, RestoreForceThatWritesEverythingSucceeds)
{
    SKIP_ON_KERNEL_CARD();
    const std::string base = temp_path("restore-all.json");
    // The save has to come before the set: the file then holds the old volume and that one cell
    // differs. SpEQBand1 is locked but unchanged, so the restore has no reason to touch it.
    const console_run run = run_console(
        {"-e", "controls --save " + base +
                   "; controls set 'Lineout Playback Volume' 10; emu lock SpEQBand1 on; "
                   "controls --restore --force " + base + "; controls --diff " + base});
    // Without -k a failure anywhere in the line would end the run and show here, so 0 covers the
    // save, the set, the restore and the diff together.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "controls --restore: 1 controls written from " + base +
                                 ", 0 skipped, 0 failed"))
        << "a locked cell that already holds the file's value needs no write\n"
        << run.out;
    EXPECT_TRUE(has(run.out, "controls --diff: 0 of ")) << run.out;
}

TEST(Keeping, RestoreForceGoesOnPastACellTheCardRefuses)
{
    SKIP_ON_KERNEL_CARD();
    const std::string base = temp_path("restore-refused.json");
    // Both sets move a cell away from the saved value before the write failure is switched on; the
    // other way round, the set of the lineout volume would fail and leave nothing there to
    // restore.
    const std::string state = "controls --save " + base +
                              "; controls set 'Lineout Playback Volume' 10; controls set "
                              "'Headphone Playback Volume' 20,20; emu fail-writes "
                              "'Lineout Playback Volume' 1; ";
    // Without --force the first refusal stops it; with --force the other cell is written.
    const console_run stopped =
        run_console({"-e", state + "controls --restore " + base + "; controls --diff " + base});
    // Status 1 and not 2: the file was good and passed the pre-check, and it was the write itself
    // that the card turned down. -5 is -EIO.
    EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
    EXPECT_TRUE(has(stopped.out, "  Lineout Playback Volume: not written: ALSA error -5"))
        << stopped.out;
    EXPECT_TRUE(has(stopped.out, "controls --restore: stopped at Lineout Playback Volume"))
        << stopped.out;

    // Here -k serves the diff, which has to run after a restore that ended with 1.
    const console_run forced = run_console(
        {"-k", "-e", state + "controls --restore --force " + base + "; controls --diff " + base});
    EXPECT_EQ(forced.status, 1) << forced.out << forced.err;
    // Two cells differed, so one written and one failed account for both; a failed write is
    // counted apart from the skipped cells, which are not tried.
    EXPECT_TRUE(has(forced.out, "controls --restore: 1 controls written from " + base +
                                    ", 0 skipped, 1 failed"))
        << forced.out;
    EXPECT_TRUE(has(forced.out, "controls --diff: 1 of ")) << "only the refused cell differs\n"
                                                           << forced.out;
}

TEST(Keeping, DiffReadsBeforeToAfterAndComparesTwoFilesWithoutTheCard)
{
    SKIP_ON_KERNEL_CARD();
    const std::string before = temp_path("diff-before.json");
    const std::string after = temp_path("diff-after.json");
    // One run does it all: save, change two cells, save again, compare the first file with the
    // live card, then unplug and compare the files in both directions.
    const console_run run = run_console(
        {"-e", "controls --save " + before + "; controls set 'Input Select' DMIC; controls " +
                   "set Gain1940AlgNS6 0x00,0x40,0x00,0x00; controls --save " + after +
                   "; controls --diff " + before + " Gain; emu unplug; controls --diff " +
                   before + " " + after + "; controls --diff " + after + " " + before +
                   " input"});
    // Differences that are found are a result and not a failure, so a diff that lists some still
    // ends with 0.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Input Select differs as well, but the filter "Gain" hides it. As the expected text runs
    // across the line breaks, an extra line in between would fail the match. Halving the gain is
    // 20 * log10(0.5) = -6.02 dB.
    EXPECT_TRUE(has(run.out, "controls --diff: " + before + " -> hw:emu\n"
                                 "  Gain1940AlgNS6: 0.00 dB -> -6.02 dB\n"
                                 "controls --diff: 1 of "))
        << run.out;
    // The card is unplugged: two files need none.
    EXPECT_TRUE(has(run.out, "controls --diff: " + before + " -> " + after + "\n" +
                                 "  Gain1940AlgNS6: 0.00 dB -> -6.02 dB\n" +
                                 "  Input Select: ADC -> DMIC\n" + "controls --diff: 2 of "))
        << run.out;
    // With the files swapped the arrow turns round as well. The filter "input" leaves one control
    // to compare, hence "1 of 1", and it matches whatever the case.
    EXPECT_TRUE(has(run.out, "controls --diff: " + after + " -> " + before + "\n" +
                                 "  Input Select: DMIC -> ADC\n" + "controls --diff: 1 of 1 "))
        << run.out;
}

// The number of the `nth` (from 1) line of `text` that holds `part`, or 0.
int line_holding(const std::string &text, const std::string &part, int nth = 1)
{
    int line = 1;
    for (size_t from = 0; from < text.size(); ++line) {
        // find gives npos on a last line without a newline; the minimum turns that into the end of
        // the text, so that line is searched too.
        const size_t end = std::min(text.find('\n', from), text.size());
        // The order of the two conditions matters: nth is counted down only on a line that
        // matches. A line that holds the text twice still counts once.
        if (text.substr(from, end - from).find(part) != std::string::npos && --nth == 0)
            return line;
        from = end + 1;
    }
    return 0;
}

// The card's own bounds, exactly: its maximum and its last item pass the pre-check, one beyond
// either is refused before anything is written.
TEST(Keeping, RestorePreCheckHoldsTheCardsBoundsExactly)
{
    SKIP_ON_KERNEL_CARD();
    // The out-of-range value sits in the first channel in one case, {64, 63}, and in the second in
    // another, {0, -1}, so a check that looks at one channel alone would not pass.
    const struct {
        const char *name;
        const char *cell;
        // An initializer_list refers to its values and does not hold them. They live as long as
        // `cases` because the table is brace-initialised in place; copied into something that
        // outlives the table, the list would dangle.
        std::initializer_list<long> values;
        const char *refusal; // nullptr: written
    } cases[] = {
        {"integer_maximum", "Headphone Playback Volume", {63, 63}, nullptr},
        {"integer_above_maximum", "Headphone Playback Volume", {64, 63},
         "  Headphone Playback Volume: value 64 outside the card's range 0 to 63 ("},
        {"integer_below_minimum", "Headphone Playback Volume", {0, -1},
         "  Headphone Playback Volume: value -1 outside the card's range 0 to 63 ("},
        {"last_item", "Input Select", {1}, nullptr},
        {"index_of_the_item_count", "Input Select", {2},
         "  Input Select: item 2 beyond the card's 2 items ("},
        {"negative_index", "Input Select", {-1}, "  Input Select: item -1 beyond the card's 2 items ("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name goes into the file names so that no case reads what another one wrote.
        edited_state state = fresh_state(temp_path(std::string("bounds-base-") + c.name + ".json"));
        ASSERT_NE(state.root, nullptr);
        state.set_values(c.cell, c.values);
        const std::string file = state.write(temp_path(std::string("bounds-") + c.name + ".json"));
        const console_run run = run_console({"-e", "controls --restore " + file});
        if (c.refusal == nullptr) {
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_TRUE(has(run.out, "controls --restore: 1 controls written from " + file +
                                         ", 0 skipped, 0 failed"))
                << run.out;
        } else {
            EXPECT_EQ(run.status, 2) << run.out << run.err;
            // The refusal texts end at the opening bracket, so the path and its colon complete
            // them; the line number that follows is left open.
            EXPECT_TRUE(has(run.out, c.refusal + file + ":")) << run.out;
            // One edited cell gives one difference, and "nothing written" tells the pre-check's
            // refusal from a write that was tried and failed.
            EXPECT_TRUE(has(run.out, "controls --restore: nothing written: 1 of the 1 controls"))
                << "refused by the pre-check, not by the card\n"
                << run.out;
        }
    }
}

// A file that contradicts itself is read by neither --diff nor --restore (which once took the
// last and the first of two entries): refused with the file's line, the card untouched.
TEST(Keeping, AFileThatContradictsItselfIsRefusedWithItsLineByDiffAndRestore)
{
    SKIP_ON_KERNEL_CARD();
    const std::string base = temp_path("ambiguous-base.json");
    const std::string twice = temp_path("ambiguous-twice.json");
    const std::string counted = temp_path("ambiguous-count.json");
    const std::string keyed = temp_path("ambiguous-key.json");
    {
        edited_state state = fresh_state(base);
        ASSERT_NE(state.root, nullptr);
        // A deep copy, because the next lines change its values: a second reference to the same
        // entry would change both, and the two would agree again.
        json_t *copy = json_deep_copy(state.cell("Input Select"));
        json_t *values = json_array();
        // 1 is DMIC while the fresh card and the first entry hold 0, ADC. The two entries must
        // disagree, as agreeing ones are accepted further down.
        json_array_append_new(values, json_integer(1));
        json_object_set_new(copy, "values", values);
        json_array_append_new(json_object_get(state.root.get(), "controls"), copy);
        state.write(twice);
    }
    {
        edited_state state = fresh_state(base);
        // The entry still holds one value, so a count of 2 contradicts it within the file,
        // whatever the card says.
        state.set_number("Input Select", "count", 2);
        state.write(counted);
    }
    // This one is edited as text, since a jansson object holds a key once and setting "name" again
    // would replace it. The second "name" goes in right before the first, on the same line.
    std::string text = read_file(base);
    const size_t at = text.find("\"name\": \"Input Select\"");
    // insert throws when its position is past the end, so a name that is not found has to stop the
    // test here.
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "\"name\": \"Capture Mux\", ");
    write_file(keyed, text);

    const std::string twice_text = read_file(twice);
    const std::string counted_text = read_file(counted);
    // An entry begins on the line before its name.
    const int first = line_holding(twice_text, "\"name\": \"Input Select\"") - 1;
    const int again = line_holding(twice_text, "\"name\": \"Input Select\"", 2) - 1;
    const int count_line = line_holding(counted_text, "\"name\": \"Input Select\"") - 1;
    // No step back by one here: the JSON parser reports the line of the repeated key itself, not
    // the line where the entry opens.
    const int key_line = line_holding(text, "\"name\": \"Capture Mux\", ");
    // A name that is not found makes line_holding return 0, so `first` would be -1. Checking both
    // numbers keeps a failed search from ending up in the expected messages.
    ASSERT_GT(first, 0);
    ASSERT_GT(again, first);
    const struct {
        std::string file;
        std::string said;
    } cases[] = {
        {twice, twice + ":" + std::to_string(again) + ": Input Select is listed again (first at "
                    "line " + std::to_string(first) + "): which entry holds it is ambiguous; "
                    "the file is not used"},
        {counted, counted + ":" + std::to_string(count_line) +
                      ": Input Select: \"count\" says 2, the entry holds 1 values; the file is "
                      "not used"},
        {keyed, "'" + keyed + "' is not a saved state: line " + std::to_string(key_line) +
                    ", column"},
    };
    for (const auto &c : cases) {
        for (const char *command : {"controls --diff", "controls --restore"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            // -k lets the listing run after the refusal, and it has to show ADC still in place.
            const console_run run = run_console(
                {"-k", "-e", std::string(command) + " " + c.file + "; controls 'Input Select'"});
            EXPECT_EQ(run.status, 2) << run.out << run.err;
            EXPECT_TRUE(has(run.out, std::string(command) + ": " + c.said)) << run.out;
            // A file taken for good would lead to a summary such as "0 of"; its absence shows the
            // command stopped before it compared anything.
            EXPECT_FALSE(has(run.out, command + std::string(": 0 of"))) << run.out;
            EXPECT_TRUE(has(run.out, "Input Select [enumerated 2 items: ADC | DMIC] ADC")) << run.out;
        }
    }

    // Two entries of one name that agree (a kernel card's controls of one name on two devices)
    // are one setting, not an ambiguity.
    const std::string alike = temp_path("alike.json");
    {
        // The same duplicate as in the first file but with the values left alone, so that
        // agreement between the entries is the one thing that differs.
        edited_state state = fresh_state(base);
        json_array_append_new(json_object_get(state.root.get(), "controls"),
                              json_deep_copy(state.cell("Input Select")));
        state.write(alike);
    }
    for (const char *command : {"controls --diff", "controls --restore"}) {
        SCOPED_TRACE(command);
        const console_run run = run_console({"-e", std::string(command) + " " + alike});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
    }
}

// What the file states beside the values is held against the card: item lists that differ
// (an index meaning another item) are refused with the line even where the indices agree, and a
// state saved from another card is written only with --force.
TEST(Keeping, RestoreHoldsTheItemsAndTheCardTheFileStatesAgainstTheCard)
{
    SKIP_ON_KERNEL_CARD();
    const std::string base = temp_path("stated-base.json");
    edited_state items = fresh_state(base);
    ASSERT_NE(items.root, nullptr);
    // The names swap places while the stored index stays 0, so comparing indices alone would find
    // nothing to report.
    json_t *list = json_array();
    json_array_append_new(list, json_string("DMIC"));
    json_array_append_new(list, json_string("ADC"));
    json_object_set_new(items.cell("Input Select"), "items", list);
    const std::string reordered = items.write(temp_path("stated-items.json"));
    const int line = line_holding(read_file(reordered), "\"name\": \"Input Select\"") - 1;

    // Three commands on one file: the plain restore refuses, the forced one skips the cell, and
    // the diff then shows that the card still has its own item. -k carries the run past the first
    // two.
    const console_run refused = run_console(
        {"-k", "-e", "controls --restore " + reordered + "; controls --restore --force " +
                         reordered + "; controls --diff " + reordered});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_TRUE(has(refused.out, "  Input Select: items \"DMIC\" \"ADC\" in the file, \"ADC\" "
                                 "\"DMIC\" on the card (" +
                                     reordered + ":" + std::to_string(line) + ")\n"))
        << refused.out;
    EXPECT_TRUE(has(refused.out, "controls --restore: nothing written: 1 of the 1 controls"))
        << refused.out;
    // --force does not override differing item lists: the cell is skipped, because index 0 would
    // select another item than the file names.
    EXPECT_TRUE(has(refused.out, "controls --restore: 0 controls written from " + reordered +
                                     ", 1 skipped, 0 failed"))
        << refused.out;
    // Each side read with its own items: the file's 0 is DMIC, the card's ADC.
    EXPECT_TRUE(has(refused.out, "  Input Select: DMIC -> ADC\n")) << refused.out;

    edited_state other = fresh_state(base);
    // The card's name is a member of the file as a whole, not of a control. This state keeps the
    // card's own item list, so the foreign name is the only objection to it.
    json_object_set_new(other.root.get(), "card", json_string("C7E"));
    // One real difference, so that the listing afterwards can tell "written" (DMIC) from "not
    // written" (ADC).
    other.set_values("Input Select", {1});
    const std::string foreign = other.write(temp_path("stated-card.json"));
    const int card_line = line_holding(read_file(foreign), "\"card\": \"C7E\"");
    const console_run stopped = run_console(
        {"-k", "-e", "controls --restore " + foreign + "; controls 'Input Select'"});
    EXPECT_EQ(stopped.status, 2) << stopped.out << stopped.err;
    EXPECT_TRUE(has(stopped.out, "controls --restore: " + foreign + ":" +
                                     std::to_string(card_line) +
                                     ": saved from hw:C7E, not from hw:emu; nothing written "
                                     "(--force writes it all the same)"))
        << stopped.out;
    EXPECT_TRUE(has(stopped.out, "Input Select [enumerated 2 items: ADC | DMIC] ADC")) << stopped.out;
    const console_run forced = run_console(
        {"-e", "controls --restore --force " + foreign + "; controls 'Input Select'"});
    // A forced restore from another card's state counts as a success once its cells are written;
    // the mismatch is still mentioned in the output but does not raise the status.
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_TRUE(has(forced.out, "saved from hw:C7E, not from hw:emu; written all the same"))
        << forced.out;
    EXPECT_TRUE(has(forced.out, "Input Select [enumerated 2 items: ADC | DMIC] DMIC")) << forced.out;
}

// A set the card refuses is a failure the card answered: exit 1, and the control keeps its value.
TEST(Keeping, ASetWhoseWriteFailsExitsOne)
{
    SKIP_ON_KERNEL_CARD();
    // The failure is switched on in the same run as the set, and -k lets the get read the cell
    // after the set has failed.
    const console_run run = run_console(
        {"-k", "-e", "emu fail-writes 'Lineout Playback Volume' 1; controls set 'Lineout Playback "
                     "Volume' 10; controls get 'Lineout Playback Volume'"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "controls set: writing Lineout Playback Volume failed: ALSA error -5"))
        << run.out;
    // The value before the set was 0 on both channels, so 0 0 shows that none of the 10 got
    // through.
    EXPECT_TRUE(has(run.out, "Lineout Playback Volume [integer 2, 0..63] 0 0")) << run.out;
}

struct status_case {
    const char *name;
    std::vector<std::string> args;
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// status_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const status_case &c, std::ostream *os) { *os << c.name; }

// The fixture has no state of its own; it ties the parameter type to the TEST_P below, which runs
// once for an entry of the table.
class WorstStatus : public ::testing::TestWithParam<status_case> {};

// Statuses: 2 bad input (amp out 99), 1 a failure the library answered (init twice),
// 3 the card unreachable (controls on an unplugged card).
TEST_P(WorstStatus, KeepGoingExitsWithTheMostSevereStatusOfTheCommandsRun)
{
    SKIP_ON_KERNEL_CARD();
    const status_case &c = GetParam();
    const console_run run = run_console(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
}

// Severity does not follow the numbers: 3 outweighs 1, and 1 outweighs 2. So 2 then 1 ends with 1,
// and so does 1 then 2, which a "last status" or a plain maximum would get wrong. The unplugged
// case meets 3, 1 and 2 and ends with 3. The last case has no -k and stops at its first 2.
const status_case status_cases[] = {
    {"bad_input_only", {"-k", "-e", "amp out 99; init"}, 2},
    {"bad_input_then_failure", {"-k", "-e", "amp out 99; init; init"}, 1},
    {"failure_then_bad_input", {"-k", "-e", "init; init; amp out 99"}, 1},
    {"unreachable_then_the_others",
     {"-k", "-e", "emu unplug; controls; emu replug; init; init; amp out 99"},
     3},
    {"across_sources", {"-k", "-e", "amp out 99", "-e", "init; init", "-e", "status"}, 1},
    {"all_succeed", {"-k", "-e", "init; status"}, 0},
    {"without_keep_going_the_first_failure_ends_it", {"-e", "amp out 99; init; init"}, 2},
};

// GoogleTest takes letters, digits and underscores in such names and wants them unique, which
// binds the name column of the table.
INSTANTIATE_TEST_SUITE_P(Runs, WorstStatus, ::testing::ValuesIn(status_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Keeping, EveryFileErrorNamesThePathAndTheReason)
{
    // The directory is what is missing, not just the file: reading and writing then both fail with
    // the same reason, whereas a save into an existing directory would simply create the file.
    const std::string missing = temp_path("no-such-dir") + "/file";
    const std::string not_json = temp_path("not-json.json");
    write_file(not_json, "{\n  \"controls\": [\n    nope\n");
    const std::string dir = temp_path("");
    struct file_case {
        std::vector<std::string> args;
        int status;
        std::string text;
        // Errors of the -f option are looked for on stderr, errors of a command itself on stdout.
        bool on_stderr;
    };
    const std::vector<file_case> cases = {
        {{"-f", missing}, 2, "c7ectl: error: -f: cannot read '" + missing +
                                 "': No such file or directory",
         true},
        {{"-f", dir}, 2, "c7ectl: error: -f: cannot read '" + dir + "': Is a directory", true},
        {{"controls", "--diff", missing}, 2,
         "controls --diff: cannot read '" + missing + "': No such file or directory", false},
        {{"controls", "--restore", not_json}, 2,
         "controls --restore: '" + not_json + "' is not a saved state: line 3, column", false},
        {{"controls", "--save", missing}, 2,
         "controls --save: cannot write '" + missing + "': No such file or directory", false},
        {{"trace", "--save", missing}, 2,
         "trace --save: cannot write '" + missing + "': No such file or directory", false},
        {{"plot", missing}, 2, "plot: cannot write '" + missing + "': No such file or directory",
         false},
    };
    for (const auto &c : cases) {
        const console_run run = run_console(c.args);
        EXPECT_EQ(run.status, c.status) << c.text << "\n" << run.out << run.err;
        EXPECT_TRUE(has(c.on_stderr ? run.err : run.out, c.text))
            << c.text << "\nstdout:\n"
            << run.out << "stderr:\n"
            << run.err;
    }
}

// The session's requests of several kinds; bench commands, reads and failures in between, which
// the script leaves out.
const std::string tuning_session =
    "init; init-done; enhancement music; status; eq out comp 0 peak 1000 6 1; "
    "eq out aux 2 lowshelf 120 -4 0.8; eq in0 comp 1 highpass 150; gain out -7.5; mute in0 on; "
    "amp out -3; mixer out 0=-6 1=-12; tone on 440 -30; tone off; loopback on; vad on; "
    "supp-freq 100 none; bg-noise in0 -50; levels in0; amp out 99; controls --diff /dev/null; "
    "controls set 'Headphone Playback Volume' 40,41; controls set SoftClipAlg1alpha "
    "0x00,0x60,0x00,0x00";

TEST(Keeping, TraceSaveReplaysOnAFreshCardToTheSameCells)
{
    const std::string script = temp_path("tuned.c7e");
    const std::string tuned = temp_path("tuned-card.json");
    const std::string replayed = temp_path("replayed-card.json");
    // The script is saved in a second -e of the same run, because it covers the requests of this
    // session; the cells are saved last as the reference for the replay.
    const console_run session =
        run_console({"-k", "-e", tuning_session, "-e",
                     "trace --save " + script + "; controls --save " + tuned});
    // amp out 99 and the diff of a file that is no state are refused; the rest succeeds.
    EXPECT_EQ(session.status, 2) << session.out << session.err;
    EXPECT_TRUE(has(session.out, "trace --save: 19 requests of this session written to " + script))
        << session.out;
    const std::string text = read_file(script);
    EXPECT_TRUE(text.starts_with("# c7ectl session")) << text;
    // On a kernel card the header names it, and so does the replay's command line.
    const std::string card = kernel_card() != nullptr ? kernel_card() : "";
    EXPECT_TRUE(has(text, card.empty() ? "\n# card: hw:emu (the emulated codec)\n"
                                       : "\n# card: hw:" + card + "\n"))
        << text;
    EXPECT_TRUE(has(text, "\n# saved: 20")) << text;
    EXPECT_TRUE(has(text, "\n# configuration: ")) << text;
    EXPECT_TRUE(has(text, "\n# replay on a fresh card: c7ectl " +
                              (card.empty() ? "" : "--card " + card + " ") + "-f FILE\n"))
        << text;
    // In the session a `status` stands between these two requests; finding them on neighbouring
    // lines shows that it was dropped and the order kept.
    EXPECT_TRUE(has(text, "\nenhancement music\neq out comp 0 peak 1000 6 1\n")) << text;
    // The name was typed in single quotes and comes out in double ones: the script holds a command
    // written anew, and a name with spaces must stay quoted to replay as one word.
    EXPECT_TRUE(has(text, "\ncontrols set \"Headphone Playback Volume\" 40,41\n")) << text;
    // The leading newline ties the match to the start of a line, so the same words inside a header
    // comment or a longer command do not count.
    for (const char *left_out : {"status", "amp out 99", "controls --diff", "trace"})
        EXPECT_FALSE(has(text, std::string("\n") + left_out)) << left_out << "\n" << text;

    // Sources run in the order given, so the cells are saved after the script. Without -k the
    // first line that fails would end the replay.
    const console_run replay = run_console({"-f", script, "-e", "controls --save " + replayed});
    EXPECT_EQ(replay.status, 0) << "every recorded command replays\n" << replay.out << replay.err;
    EXPECT_FALSE(has(replay.err, "error")) << replay.err;
    const std::string a = read_file(tuned);
    const std::string b = read_file(replayed);
    // Two empty texts would compare equal, so this check gives the comparison below its meaning.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b) << "the replayed card differs; script " << script;
}

TEST(Keeping, TraceSaveKeepsRestoredCellsAsCellWrites)
{
    SKIP_ON_KERNEL_CARD();
    const std::string base = temp_path("restore-script-base.json");
    edited_state state = fresh_state(base);
    ASSERT_NE(state.root, nullptr);
    state.set("Gain1940AlgNS6", "bytes", "00400000");
    state.set_values("Input Select", {1});
    const std::string file = state.write(temp_path("restore-script.json"));
    const std::string script = temp_path("restored.c7e");
    const std::string tuned = temp_path("restored-card.json");
    const std::string replayed = temp_path("restored-replayed.json");
    // The restore is one command of the session, but the script is to list the cells it wrote, so
    // that a replay needs no state file.
    const console_run session = run_console(
        {"-e", "init; controls --restore " + file + "; trace --save " + script +
                   "; controls --save " + tuned});
    ASSERT_EQ(session.status, 0) << session.out << session.err;
    const std::string text = read_file(script);
    EXPECT_TRUE(has(text, "\ncontrols set Gain1940AlgNS6 0x00,0x40,0x00,0x00\n")) << text;
    // The file held the index 1 and the script names the item, DMIC. The control's name is quoted
    // for its space, while Gain1940AlgNS6 above needs no quotes.
    EXPECT_TRUE(has(text, "\ncontrols set \"Input Select\" DMIC\n")) << text;
    const console_run replay = run_console({"-f", script, "-e", "controls --save " + replayed});
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    // The texts are compared whole, so a cell changed by the session but absent from the script
    // would show up here.
    EXPECT_EQ(read_file(tuned), read_file(replayed));
}

} // namespace
