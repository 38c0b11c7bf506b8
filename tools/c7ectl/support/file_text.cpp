// SPDX-License-Identifier: MIT
// Whole files in and out, failures told with their errno.
#include "support/file_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace c7ectl {

namespace {

std::string reason(const char *verb, const std::string &path, int error)
{
    return std::string("cannot ") + verb + " '" + path + "': " + std::strerror(error);
}

} // namespace

std::optional<std::string> read_text_file(const std::string &path, std::string &why)
{
    FILE *in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        why = reason("read", path, errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, got);
    // A directory opens, then fails its first read with EISDIR.
    const int error = std::ferror(in) != 0 ? errno : 0;
    std::fclose(in);
    if (error != 0) {
        why = reason("read", path, error);
        return std::nullopt;
    }
    return text;
}

bool write_text_file(const std::string &path, const std::string &text, std::string &why)
{
    const std::string temp = path + ".tmp";
    FILE *out = std::fopen(temp.c_str(), "w");
    if (out == nullptr) {
        why = reason("write", path, errno);
        return false;
    }
    int error = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
        error = errno;
    if (std::fclose(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        std::remove(temp.c_str());
        why = reason("write", path, error);
        return false;
    }
    return true;
}

} // namespace c7ectl
