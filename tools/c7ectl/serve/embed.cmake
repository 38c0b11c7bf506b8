# Writes the page as a C++ byte array: cmake -DINPUT=page.html -DOUTPUT=page.cpp -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR bytes "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " body "${body}")
file(WRITE ${OUTPUT}.tmp
"// SPDX-License-Identifier: MIT
// Generated from page.html by embed.cmake: do not edit.
#include \"serve/page.h\"

namespace c7ectl {

namespace {
constexpr char page_bytes[${bytes}] = {
    ${body}
};
} // namespace

const std::string &page_html()
{
    static const std::string page(page_bytes, sizeof page_bytes);
    return page;
}

} // namespace c7ectl
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
