# Writes the page as a C++ byte array:
#   cmake -DINPUT=page.html -DOUTPUT=page.cpp -DSCRIPTS=a.js,b.js -P embed.cmake
# A line <script src="NAME.js"></script> is replaced by that file beside the page, inline: the
# page loads nothing else (its Content-Security-Policy allows inline scripts only). SCRIPTS are
# the scripts the build knows the page by (serve/CMakeLists.txt): a page that names another, or
# leaves one out, is refused, so that no script is embedded without the page being rebuilt when
# it changes.
cmake_minimum_required(VERSION 3.25)
file(READ ${INPUT} page)
get_filename_component(dir ${INPUT} DIRECTORY)
string(REPLACE "," ";" known "${SCRIPTS}")
string(REGEX MATCHALL "<script src=\"[A-Za-z0-9_]+\\.js\"></script>" includes "${page}")
set(named "")
foreach(include IN LISTS includes)
  string(REGEX REPLACE "<script src=\"([A-Za-z0-9_]+\\.js)\"></script>" "\\1" name "${include}")
  if(NOT name IN_LIST known)
    message(FATAL_ERROR "${INPUT} names ${name}, which is not among the page's scripts (${SCRIPTS})")
  endif()
  list(APPEND named ${name})
  file(READ ${dir}/${name} script)
  string(REPLACE "${include}" "<script>\n${script}</script>" page "${page}")
endforeach()
foreach(name IN LISTS known)
  if(NOT name IN_LIST named)
    message(FATAL_ERROR "${INPUT} does not name ${name}, one of the page's scripts")
  endif()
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
