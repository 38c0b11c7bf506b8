// SPDX-License-Identifier: MIT
// Port names on the command line: out, out0, in, in0, in1, none (and any channel number, so
// that the plug-in's own refusal can be seen).
#ifndef C7ECTL_PORTS_H
#define C7ECTL_PORTS_H

#include <optional>
#include <string>
#include <string_view>

#include "vantrel/common.h"

namespace c7ectl {

std::optional<vl_port> parse_port(std::string_view name);
std::string port_name(const vl_port &port);

} // namespace c7ectl

#endif
