// SPDX-License-Identifier: MIT
// The tuning page (page.html), compiled into the console at build time.
#ifndef C7ECTL_SERVE_PAGE_H
#define C7ECTL_SERVE_PAGE_H

#include <string>

namespace c7ectl {

const std::string &page_html();

} // namespace c7ectl

#endif
