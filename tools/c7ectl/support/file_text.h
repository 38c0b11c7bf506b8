// SPDX-License-Identifier: MIT
// Whole files in and out, with the reason of a failure in words: the path and strerror.
#ifndef C7ECTL_SUPPORT_FILE_TEXT_H
#define C7ECTL_SUPPORT_FILE_TEXT_H

#include <optional>
#include <string>

namespace c7ectl {

// The file's bytes, or nothing with `why` set to "cannot read 'PATH': REASON".
std::optional<std::string> read_text_file(const std::string &path, std::string &why);

// Writes `text` aside and renames it over `path`, so that an interrupted write leaves the old
// file whole. False with `why` set to "cannot write 'PATH': REASON".
bool write_text_file(const std::string &path, const std::string &text, std::string &why);

} // namespace c7ectl

#endif
