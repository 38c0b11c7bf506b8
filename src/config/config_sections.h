// SPDX-License-Identifier: MIT
// The readers of the document's sections; each fills its record with the schema's defaults
// first and reports what it could not use.
#ifndef VC7E_CONFIG_SECTIONS_H
#define VC7E_CONFIG_SECTIONS_H

#include <jansson.h>

#include "config/config_reading.h"

namespace vc7e {

void config_read_limiter(json_t *root, config_sink &sink, limiter_settings &limiter);
void config_read_vad(json_t *root, config_sink &sink, vad_parameters &vad);
// False when there are no enhancements or the last one processed could not be stored.
bool config_read_enhancements(json_t *root, const config_variant &variant, config_sink &sink);

} // namespace vc7e

#endif
