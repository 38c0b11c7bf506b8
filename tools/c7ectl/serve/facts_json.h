// SPDX-License-Identifier: MIT
// The parameter map's facts as JSON, for the page (GET /api/facts): the sample rate, the
// compressor curves and gain-table grid, the EQ bank cells and counts, the band slots, the level
// readbacks' floor (the meters' empty end) and the colours of the EQ curves.
#ifndef C7ECTL_SERVE_FACTS_JSON_H
#define C7ECTL_SERVE_FACTS_JSON_H

#include "serve/json_util.h"

namespace c7ectl {

// A new reference.
json_t *facts_json();

} // namespace c7ectl

#endif
