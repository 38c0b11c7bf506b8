# Writes the page as a C++ byte array: cmake -DINPUT=page.html -DOUTPUT=page.cpp -P embed.cmake
# A line <script src="NAME.js"></script> is replaced by that file beside the page, inline: the
# page loads nothing else (its Content-Security-Policy allows inline scripts only).
file(READ ${INPUT} page)
get_filename_component(dir ${INPUT} DIRECTORY)
string(REGEX MATCHALL "<script src=\"[A-Za-z0-9_]+\\.js\"></script>" includes "${page}")
foreach(include IN LISTS includes)
  string(REGEX REPLACE "<script src=\"([A-Za-z0-9_]+\\.js)\"></script>" "\\1" name "${include}")
  file(READ ${dir}/${name} script)
  string(REPLACE "${include}" "<script>\n${script}</script>" page "${page}")
endforeach()
file(WRITE ${OUTPUT}.html "${page}")
file(READ ${OUTPUT}.html hex HEX)
file(REMOVE ${OUTPUT}.html)
string(LENGTH "${hex}" length)
math(EXPR bytes "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " body "${body}")
file(WRITE ${OUTPUT}.tmp
"// SPDX-License-Identifier: MIT
// Generated from page.html (and the scripts it names) by embed.cmake: do not edit.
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
