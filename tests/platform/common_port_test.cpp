/* SPDX-License-Identifier: MIT */
/* Ports: constructors, state queries, widening, setters; the table initialiser; ranges. */
#include <gtest/gtest.h>

#include <cstring>

#include "vantrel/common.h"

namespace {

vl_port raw_port(int32_t output_device, int32_t input_device, int32_t channel)
{
    vl_port p{};
    p.output_device = output_device;
    p.input_device = input_device;
    p.channel = channel;
    return p;
}

struct state_case {
    const char *what;
    vl_port port;
    bool output, input, channel, device, no_device, level_up;
};

TEST(PortState, EachStateAgainstEveryKindOfPort)
{
    const state_case cases[] = {
        {"output device", raw_port(0, -1, -1), true, false, false, true, false, false},
        {"output channel", raw_port(0, -1, 0), true, false, true, true, false, true},
        {"input device", raw_port(-1, 0, -1), false, true, false, true, false, false},
        {"input channel 1", raw_port(-1, 0, 1), false, true, true, true, false, true},
        {"second output device", raw_port(1, -1, -1), true, false, false, true, false, false},
        {"no device", raw_port(-1, -1, -1), false, false, false, false, true, false},
        {"no device with channel", raw_port(-1, -1, 0), false, false, true, false, true, false},
        {"both devices", raw_port(0, 0, -1), true, true, false, true, false, false},
        {"both devices with channel", raw_port(0, 0, 1), true, true, true, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vl_port_has_state(&c.port, VL_PORT_STATE_OUTPUT), c.output);
        EXPECT_EQ(vl_port_has_state(&c.port, VL_PORT_STATE_INPUT), c.input);
        EXPECT_EQ(vl_port_has_state(&c.port, VL_PORT_STATE_CHANNEL), c.channel);
        EXPECT_EQ(vl_port_has_state(&c.port, VL_PORT_STATE_DEVICE), c.device);
        EXPECT_EQ(vl_port_has_state(&c.port, VL_PORT_STATE_NO_DEVICE), c.no_device);
        EXPECT_EQ(vl_port_has_state(&c.port, VL_PORT_STATE_LEVEL_UP), c.level_up);
        for (int unknown : {0, 7, -1, 100})
            EXPECT_FALSE(vl_port_has_state(&c.port, unknown)) << unknown;
    }
}

TEST(PortState, NullPortHasNoState)
{
    for (int state = 0; state <= 7; ++state)
        EXPECT_FALSE(vl_port_has_state(nullptr, state)) << state;
}

struct ctor_case {
    const char *what;
    vl_port port;
    int32_t id, output, input, channel, direction;
};

TEST(PortConstructors, FillEveryMember)
{
    const ctor_case cases[] = {
        {"output", vl_port_device_output(7, 0), 7, 0, -1, -1, 1},
        {"input", vl_port_device_input(8, 0), 8, -1, 0, -1, 0},
        {"output channel", vl_port_device_output_channel(9, 0, 0), 9, 0, -1, 0, 1},
        {"input channel", vl_port_device_input_channel(10, 1, 1), 10, -1, 1, 1, 0},
        {"none", vl_port_none(11), 11, -1, -1, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.port.id, c.id);
        EXPECT_EQ(c.port.output_device, c.output);
        EXPECT_EQ(c.port.input_device, c.input);
        EXPECT_EQ(c.port.channel, c.channel);
        EXPECT_EQ(c.port.direction, c.direction);
        EXPECT_EQ(c.port.connection_type, 0u);
        EXPECT_EQ(c.port.signaling_type, 0u);
        EXPECT_EQ(c.port.reserved, 0u);
        EXPECT_EQ(vl_port_get_direction(&c.port), c.direction);
        EXPECT_EQ(vl_port_get_channel(&c.port), c.channel);
        EXPECT_EQ(vl_port_get_input(&c.port), c.input);
    }
}

TEST(PortQueries, DevicePrefersOutputAndNullGivesMinusOne)
{
    const vl_port out = vl_port_device_output(0, 2);
    const vl_port in = vl_port_device_input(0, 3);
    const vl_port both = raw_port(4, 5, -1);
    const vl_port none = vl_port_none(0);
    EXPECT_EQ(vl_port_get_device(&out), 2);
    EXPECT_EQ(vl_port_get_device(&in), 3);
    EXPECT_EQ(vl_port_get_device(&both), 4);
    EXPECT_EQ(vl_port_get_device(&none), -1);
    EXPECT_EQ(vl_port_get_device(nullptr), -1);
    EXPECT_EQ(vl_port_get_input(nullptr), -1);
    EXPECT_EQ(vl_port_get_channel(nullptr), -1);
    EXPECT_EQ(vl_port_get_direction(nullptr), -1);
    EXPECT_EQ(vl_port_get_connection_type(nullptr), 0u);
    EXPECT_EQ(vl_port_get_signaling_type(nullptr), 0u);
}

TEST(PortSetters, StoreTheTypeAndRefuseOnlyNull)
{
    vl_port p = vl_port_device_input(0, 0);
    EXPECT_TRUE(vl_port_set_connection_type(&p, 3));
    EXPECT_TRUE(vl_port_set_signaling_type(&p, 0xffffffffu));
    EXPECT_EQ(vl_port_get_connection_type(&p), 3u);
    EXPECT_EQ(vl_port_get_signaling_type(&p), 0xffffffffu);
    EXPECT_FALSE(vl_port_set_connection_type(nullptr, 1));
    EXPECT_FALSE(vl_port_set_signaling_type(nullptr, 1));
}

TEST(PortLevelUp, WidensAChannelToItsDevice)
{
    vl_port channel = vl_port_device_input_channel(5, 0, 1);
    channel.connection_type = 2;
    vl_port out{};
    ASSERT_TRUE(vl_port_level_up(&channel, &out));
    vl_port expected = channel;
    expected.channel = -1;
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);

    const vl_port device = vl_port_device_output(0, 0);
    ASSERT_TRUE(vl_port_level_up(&device, &out));
    EXPECT_EQ(out.output_device, 0);
    EXPECT_EQ(out.channel, -1);
}

TEST(PortLevelUp, RefusesNoDeviceAndNullAndLeavesOutAlone)
{
    vl_port out = vl_port_device_output(42, 0);
    const vl_port none = vl_port_none(1);
    vl_port none_with_channel = none;
    none_with_channel.channel = 0;
    EXPECT_FALSE(vl_port_level_up(&none, &out));
    EXPECT_FALSE(vl_port_level_up(&none_with_channel, &out));
    EXPECT_FALSE(vl_port_level_up(nullptr, &out));
    EXPECT_FALSE(vl_port_level_up(&none, nullptr));
    EXPECT_EQ(out.id, 42);
}

TEST(VtableInit, ZeroesEveryByteAndStampsTheHeader)
{
    vl_vtable table;
    std::memset(&table, 0xa5, sizeof table);
    ASSERT_EQ(vl_init_vtable(&table), VL_OK);
    const uint64_t header = (uint64_t{VL_VTABLE_MAGIC} << 32) | sizeof(vl_vtable);
    EXPECT_EQ(table.header, header);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&table);
    for (size_t i = sizeof table.header; i < sizeof table; ++i)
        ASSERT_EQ(bytes[i], 0u) << "byte " << i;
    EXPECT_EQ(vl_init_vtable(nullptr), VL_ERR_INVALID);
}

TEST(Ranges, CarryKindAndLimits)
{
    const vl_range i = vl_range_int(-5, 17);
    EXPECT_EQ(i.kind, uint32_t{VL_RANGE_INT});
    EXPECT_EQ(i.min_int, -5);
    EXPECT_EQ(i.max_int, 17);
    EXPECT_EQ(i.min, 0.0);
    EXPECT_EQ(i.max, 0.0);
    EXPECT_EQ(i.step, 0.0);

    const vl_range d = vl_range_double(-144.0, 12.0);
    EXPECT_EQ(d.kind, uint32_t{VL_RANGE_DOUBLE});
    EXPECT_EQ(d.min, -144.0);
    EXPECT_EQ(d.max, 12.0);
    EXPECT_EQ(d.step, 0.0);
    EXPECT_EQ(d.min_int, 0);
    EXPECT_EQ(d.max_int, 0);

    const vl_range s = vl_range_double_with_step(-10.0, 10.0, 0.5);
    EXPECT_EQ(s.kind, uint32_t{VL_RANGE_DOUBLE_STEP});
    EXPECT_EQ(s.min, -10.0);
    EXPECT_EQ(s.max, 10.0);
    EXPECT_EQ(s.step, 0.5);
}

} // namespace
