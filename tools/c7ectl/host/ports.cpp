// SPDX-License-Identifier: MIT
// Port names on the command line.
#include "host/ports.h"

#include "support/parse.h"

namespace c7ectl {

namespace {
constexpr int32_t framework_id = 0;
constexpr int32_t device_index = 0;
constexpr int64_t max_channel = 64;
} // namespace

std::optional<vl_port> parse_port(std::string_view name)
{
    if (name == "none")
        return vl_port_none(framework_id);
    const bool output = name.starts_with("out");
    const bool input = name.starts_with("in");
    if (!output && !input)
        return std::nullopt;
    const std::string_view rest = name.substr(output ? 3 : 2);
    if (rest.empty())
        return output ? vl_port_device_output(framework_id, device_index)
                      : vl_port_device_input(framework_id, device_index);
    if (rest.front() < '0' || rest.front() > '9')
        return std::nullopt;
    const auto channel = parse_int(rest);
    if (!channel || *channel < 0 || *channel > max_channel)
        return std::nullopt;
    const auto ch = static_cast<int32_t>(*channel);
    return output ? vl_port_device_output_channel(framework_id, device_index, ch)
                  : vl_port_device_input_channel(framework_id, device_index, ch);
}

std::string port_name(const vl_port &port)
{
    std::string name;
    if (port.output_device >= 0)
        name = "out";
    else if (port.input_device >= 0)
        name = "in";
    else
        return "none";
    if (port.channel >= 0)
        name += std::to_string(port.channel);
    return name;
}

} // namespace c7ectl
