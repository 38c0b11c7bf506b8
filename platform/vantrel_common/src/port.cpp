/* SPDX-License-Identifier: MIT */
/* Port queries, setters and constructors. */
#include "vantrel/common.h"

namespace {

constexpr int32_t no_index = -1;
constexpr int32_t direction_input = 0;
constexpr int32_t direction_output = 1;
constexpr int32_t direction_none = -1;

vl_port make_port(int32_t id, int32_t output_device, int32_t input_device, int32_t channel,
                  int32_t direction)
{
    vl_port port{};
    port.id = id;
    port.output_device = output_device;
    port.input_device = input_device;
    port.channel = channel;
    port.direction = direction;
    return port;
}

bool names_output(const vl_port &port) { return port.output_device >= 0; }
bool names_input(const vl_port &port) { return port.input_device >= 0; }

} // namespace

extern "C" {

VL_COMMON_API bool vl_port_has_state(const vl_port *port, int state)
{
    if (port == nullptr)
        return false;
    switch (state) {
    case VL_PORT_STATE_OUTPUT:
        return names_output(*port);
    case VL_PORT_STATE_INPUT:
        return names_input(*port);
    case VL_PORT_STATE_CHANNEL:
        return port->channel >= 0;
    case VL_PORT_STATE_DEVICE:
        return names_output(*port) || names_input(*port);
    case VL_PORT_STATE_NO_DEVICE:
        return !names_output(*port) && !names_input(*port);
    case VL_PORT_STATE_LEVEL_UP:
        return names_output(*port) != names_input(*port) && port->channel >= 0;
    default:
        return false;
    }
}

VL_COMMON_API int32_t vl_port_get_channel(const vl_port *port)
{
    return port == nullptr ? no_index : port->channel;
}

VL_COMMON_API int32_t vl_port_get_direction(const vl_port *port)
{
    return port == nullptr ? direction_none : port->direction;
}

VL_COMMON_API uint32_t vl_port_get_connection_type(const vl_port *port)
{
    return port == nullptr ? 0u : port->connection_type;
}

VL_COMMON_API bool vl_port_set_connection_type(vl_port *port, uint32_t type)
{
    if (port == nullptr)
        return false;
    port->connection_type = type;
    return true;
}

VL_COMMON_API uint32_t vl_port_get_signaling_type(const vl_port *port)
{
    return port == nullptr ? 0u : port->signaling_type;
}

VL_COMMON_API bool vl_port_set_signaling_type(vl_port *port, uint32_t type)
{
    if (port == nullptr)
        return false;
    port->signaling_type = type;
    return true;
}

VL_COMMON_API bool vl_port_level_up(const vl_port *port, vl_port *out)
{
    if (port == nullptr || out == nullptr)
        return false;
    if (!names_output(*port) && !names_input(*port))
        return false;
    *out = *port;
    out->channel = no_index;
    return true;
}

VL_COMMON_API int32_t vl_port_get_input(const vl_port *port)
{
    return port == nullptr ? no_index : port->input_device;
}

VL_COMMON_API int32_t vl_port_get_device(const vl_port *port)
{
    if (port == nullptr)
        return no_index;
    return names_output(*port) ? port->output_device : port->input_device;
}

VL_COMMON_API vl_port vl_port_device_output(int32_t id, int32_t device)
{
    return make_port(id, device, no_index, no_index, direction_output);
}

VL_COMMON_API vl_port vl_port_device_input(int32_t id, int32_t device)
{
    return make_port(id, no_index, device, no_index, direction_input);
}

VL_COMMON_API vl_port vl_port_device_output_channel(int32_t id, int32_t device, int32_t channel)
{
    return make_port(id, device, no_index, channel, direction_output);
}

VL_COMMON_API vl_port vl_port_device_input_channel(int32_t id, int32_t device, int32_t channel)
{
    return make_port(id, no_index, device, channel, direction_input);
}

VL_COMMON_API vl_port vl_port_none(int32_t id)
{
    return make_port(id, no_index, no_index, no_index, direction_none);
}

} // extern "C"
