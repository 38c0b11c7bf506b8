// SPDX-License-Identifier: MIT
// docs/configuration.md's key tables against the library's schema: every key, type, unit,
// default and range as the schema has them, and no key the schema lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check/schema_text.h"

namespace {

using c7ectl::schema_row;

// Strips blanks only, not tabs. Text that is empty or all blanks has no first position, and substr
// would throw on it, so it is answered with an empty string first. For "  ms " first is 2 and last
// is 3, which gives the two characters "ms".
std::string trim(std::string text)
{
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The table rows of the document's key sections: "### `limiter`" and "### `vadParameters`"
// hold one table each, "### `enhancements`" the element's and then the compression's.
std::vector<schema_row> documented_rows()
{
    std::ifstream in(std::string(VC7E_SOURCE_DIR) + "/docs/configuration.md");
    std::vector<schema_row> rows;
    std::string section;
    // Starts at -1 because the first line of a section's first table raises it to 0.
    int table = -1;
    bool in_table = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("### `", 0) == 0) {
            // The name starts at index 5, after the opening backtick. In "### `limiter`" the
            // closing one is at 12, so 7 characters are taken.
            section = line.substr(5, line.find('`', 5) - 5);
            table = -1;
            continue;
        }
        // A level-two heading ends the key sections, so tables after it are skipped. "### " does
        // not match, as its third character is not a blank.
        if (line.rfind("## ", 0) == 0)
            section.clear();
        // Key rows open with a backtick in the first cell, which leaves out the header and the
        // dashes under it.
        const bool row = line.rfind("| `", 0) == 0;
        const bool table_line = line.rfind("|", 0) == 0;
        // Counts a table once, at its first line, where the previous line was outside a table.
        // This has to come before the row filter below, since that first line is the header.
        if (table_line && !in_table)
            ++table;
        in_table = table_line;
        if (!row || section.empty())
            continue;
        // An escaped bar is part of a cell.
        std::string text = line;
        // The placeholder byte keeps escaped bars from splitting a cell and is turned back into a
        // bar after the split.
        for (size_t at = text.find("\\|"); at != std::string::npos; at = text.find("\\|"))
            text.replace(at, 2, "\x01");
        std::vector<std::string> cells;
        // Without dropping the leading bar, the first cell would be empty and all columns would
        // shift by one.
        std::stringstream split(text.substr(1));
        std::string cell;
        while (std::getline(split, cell, '|')) {
            for (auto &c : cell)
                if (c == '\x01')
                    c = '|';
            cells.push_back(trim(cell));
        }
        if (cells.size() < 5)
            continue;
        std::string key = cells[0];
        // Only the key loses its backticks; the other four cells are compared as written.
        std::erase(key, '`');
        const std::string name = section == "enhancements" ? (table == 0 ? "enhancement"
                                                                         : "compression")
                                                           : section;
        rows.push_back({name, key, cells[1], cells[2], cells[3], cells[4]});
    }
    return rows;
}

std::string text_of(const schema_row &r)
{
    return r.table + " " + r.key + ": " + r.type + " | " + r.unit + " | " + r.default_value +
           " | " + r.range;
}

TEST(ConfigDocs, TheKeyTablesAreTheSchemas)
{
    const std::vector<schema_row> documented = documented_rows();
    ASSERT_FALSE(documented.empty());
    std::map<std::string, std::string> doc;
    // Indexed by table and key together, because the same key can occur in more than one table.
    for (const auto &r : documented)
        doc[r.table + " " + r.key] = text_of(r);
    std::map<std::string, std::string> schema;
    for (const auto &r : c7ectl::schema_rows())
        schema[r.table + " " + r.key] = text_of(r);
    // This direction finds missing and differing rows; the loop after it finds documented keys
    // that the schema lacks.
    for (const auto &[key, row] : schema) {
        const auto found = doc.find(key);
        if (found == doc.end()) {
            ADD_FAILURE() << "not in docs/configuration.md: " << row;
            continue;
        }
        EXPECT_EQ(found->second, row) << "docs/configuration.md differs from the schema";
    }
    for (const auto &[key, row] : doc)
        EXPECT_TRUE(schema.count(key) != 0) << "docs/configuration.md has a key the library "
                                               "does not read: "
                                            << row;
}

} // namespace
