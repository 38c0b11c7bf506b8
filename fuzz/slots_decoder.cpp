// SPDX-License-Identifier: MIT
// Turns a byte stream into a sequence of port-table slot calls with arbitrary arguments, and
// device faults on the emulated card between them.
#include "slots_decoder.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "vantrel/common.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_emu/emu.h"

extern "C" vl_error vl_vtable_export(const vl_port *port, vl_vtable *table);

namespace {

class reader {
  public:
    reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }

    uint8_t u8()
    {
        if (n_ == 0)
            return 0;
        --n_;
        return *p_++;
    }

    uint32_t raw32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | u8();
        return v;
    }

    uint64_t raw64() { return (uint64_t{raw32()} << 32) | raw32(); }

    // Mostly the values that break arithmetic, sometimes any bit pattern.
    double number()
    {
        static constexpr double specials[] = {
            std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            0.0,
            -0.0,
            1.0,
            -1.0,
            DBL_MAX,
            -DBL_MAX,
            DBL_MIN,
            5e-324,
            1e10,
            -1e10,
            1e19,
            -1e19,
            2147483648.0,
            -2147483649.0,
            9.3e18,
            -144.0,
            -144.0001,
            -96.0,
            -57.0,
            -57.0001,
            6.0,
            6.0001,
            12.0,
            24.0,
            24.0001,
            583.3333333333334,
            600.0,
            48000.0,
            0.5,
            16.0,
            -16.0,
        };
        const uint8_t s = u8();
        if (s < 160)
            return specials[s % std::size(specials)];
        if (s < 224)
            return static_cast<int16_t>(raw32() & 0xFFFF) / 16.0;
        double d;
        const uint64_t bits = raw64();
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    int32_t integer()
    {
        static constexpr int32_t specials[] = {
            INT32_MIN,
            INT32_MIN + 1,
            -100000,
            -2,
            -1,
            0,
            1,
            2,
            3,
            4,
            5,
            6,
            7,
            10,
            11,
            19,
            20,
            100,
            1000,
            23999,
            24000,
            24001,
            48000,
            100000,
            INT32_MAX - 1,
            INT32_MAX,
        };
        const uint8_t s = u8();
        if (s < 192)
            return specials[s % std::size(specials)];
        return static_cast<int32_t>(raw32());
    }

    uint32_t unsigned32() { return static_cast<uint32_t>(integer()); }

    size_t size()
    {
        static constexpr size_t specials[] = {
            0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 33, SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2 + 1,
        };
        const uint8_t s = u8();
        if (s < 200)
            return specials[s % std::size(specials)];
        return static_cast<size_t>(raw64());
    }

    bool flag() { return (u8() & 1) != 0; }

    std::string text()
    {
        static const char *const known[] = {"flat", "music", "voice", "movie",  "",
                                            "FLAT", "flat ", "emu",   "hw:emu", "nonexistent"};
        const uint8_t s = u8();
        if (s < 200)
            return known[s % std::size(known)];
        std::string t;
        const size_t n = u8() % 80;
        for (size_t i = 0; i < n; ++i)
            t.push_back(static_cast<char>(u8() | 1)); // no embedded NUL
        return t;
    }

  private:
    const uint8_t *p_;
    size_t n_;
};

vl_port pick_port(reader &in)
{
    const uint8_t s = in.u8();
    switch (s % 10) {
    case 0:
        return vl_port_device_output(0, 0);
    case 1:
        return vl_port_device_output_channel(0, 0, 0);
    case 2:
        return vl_port_device_input(0, 0);
    case 3:
        return vl_port_device_input_channel(0, 0, 0);
    case 4:
        return vl_port_device_input_channel(0, 0, 1);
    case 5:
        return vl_port_none(0);
    case 6:
        return vl_port_device_output_channel(0, 0, 1);
    case 7:
        return vl_port_device_input_channel(0, 0, in.integer());
    default: {
        vl_port port{};
        port.id = in.integer();
        port.output_device = in.integer();
        port.input_device = in.integer();
        port.channel = in.integer();
        port.direction = in.integer();
        port.connection_type = in.unsigned32();
        port.signaling_type = in.unsigned32();
        return port;
    }
    }
}

void inject_fault(reader &in)
{
    static constexpr int codes[] = {-EIO, -ENODEV, -EINVAL, -EBUSY, -ENOMEM};
    const int code = codes[in.u8() % std::size(codes)];
    const uint8_t kind = in.u8();
    const unsigned int n = 1U + in.u8() % 3U;
    switch (kind % 6) {
    case 0:
        emu_fail_access(1U + in.u8() % 64U, n, code);
        break;
    case 1:
        emu_fail_writes(nullptr, n, code);
        break;
    case 2:
        emu_fail_reads(nullptr, n, code);
        break;
    case 3:
        emu_unplug(-ENODEV);
        break;
    case 4:
        emu_replug();
        break;
    default:
        emu_clear_faults();
        break;
    }
}

volatile double g_sink;

void call_slot(reader &in, uint8_t op)
{
    const vl_port port = pick_port(in);
    vl_vtable t;
    std::memset(&t, 0, sizeof t);
    (void)vl_vtable_export(&port, &t);

    switch (op) {
    case 0:
        if (t.set_iir_band != nullptr) {
            const uint32_t block = in.unsigned32();
            const size_t bank = in.size();
            const size_t band = in.size();
            iir_coeffs c{in.number(), in.number(), in.number(), in.number(), in.number()};
            (void)t.set_iir_band(port, block, bank, band, in.flag() ? &c : nullptr);
        }
        break;
    case 1:
        if (t.set_enhancement != nullptr) {
            const std::string name = in.text();
            (void)t.set_enhancement(port, in.flag() ? name.c_str() : nullptr);
        }
        break;
    case 2:
        if (t.get_levels != nullptr) {
            double *levels = nullptr;
            size_t count = 0;
            const uint32_t kind = in.unsigned32();
            const bool processed = in.flag();
            const uint8_t ptrs = in.u8();
            const vl_error r = t.get_levels(port, kind, processed, (ptrs & 1) ? nullptr : &levels,
                                            (ptrs & 2) ? nullptr : &count);
            if (r == VL_OK && levels != nullptr)
                for (size_t i = 0; i < count; ++i)
                    g_sink = levels[i];
            std::free(levels);
        }
        break;
    case 3:
        if (t.set_vad != nullptr)
            (void)t.set_vad(port, in.integer());
        break;
    case 4:
        if (t.set_aec_gain_limit != nullptr) {
            const int32_t on = in.integer();
            (void)t.set_aec_gain_limit(port, on, in.number());
        }
        break;
    case 5:
        if (t.set_tone_gen != nullptr) {
            const int enable = in.integer();
            const int muted = in.integer();
            const int32_t hz = in.integer();
            (void)t.set_tone_gen(port, enable, muted, hz, in.number());
        }
        break;
    case 6:
        if (t.set_loopback_mode != nullptr)
            (void)t.set_loopback_mode(port, in.integer());
        break;
    case 7:
        if (t.set_mic_loopback_mode != nullptr)
            (void)t.set_mic_loopback_mode(port, in.unsigned32());
        break;
    case 8:
        if (t.set_amp_gain != nullptr)
            (void)t.set_amp_gain(port, in.number());
        break;
    case 9:
        if (t.set_xo_gain != nullptr) {
            const bool inverted = in.flag();
            (void)t.set_xo_gain(port, inverted, in.number());
        }
        break;
    case 10:
        if (t.set_xo_delay != nullptr)
            (void)t.set_xo_delay(port, in.number());
        break;
    case 11:
        if (t.print_debug != nullptr)
            (void)t.print_debug(port);
        break;
    case 12:
        if (t.set_mixer_mode != nullptr) {
            // Arrays always hold `count` elements when given; a NULL array may come with
            // any count.
            uint32_t channels[8];
            double gains[8];
            const uint8_t shape = in.u8();
            size_t count = shape % 9U;
            for (size_t i = 0; i < count; ++i) {
                channels[i] = in.unsigned32();
                gains[i] = in.number();
            }
            const bool no_channels = (shape & 0x10) != 0;
            const bool no_gains = (shape & 0x20) != 0;
            if ((no_channels || no_gains) && (shape & 0x40) != 0)
                count = in.size();
            (void)t.set_mixer_mode(port, no_channels ? nullptr : channels,
                                   no_gains ? nullptr : gains, count);
        }
        break;
    case 13:
        if (t.set_supp_freq_range != nullptr) {
            const int32_t low = in.integer();
            (void)t.set_supp_freq_range(port, low, in.integer());
        }
        break;
    case 14:
        if (t.set_bg_noise_ref != nullptr)
            (void)t.set_bg_noise_ref(port, in.number());
        break;
    case 15:
    case 16: {
        vl_gain_fn fn = t.gain_ops[op - 15];
        if (fn != nullptr) {
            vl_gain_request request{};
            request.kind = in.unsigned32() % 4U;
            if (request.kind == 1)
                request.value.muted = in.integer();
            else
                request.value.gain_db = in.number();
            (void)fn(port, in.flag() ? &request : nullptr);
        }
        break;
    }
    case 17:
    case 18: {
        vl_port_event_fn fn = op == 17 ? t.notify_input_type : t.set_two_way_communication;
        if (fn != nullptr) {
            vl_port_event event{in.unsigned32(), in.unsigned32(), in.unsigned32()};
            (void)fn(port, in.flag() ? &event : nullptr);
        }
        break;
    }
    case 19:
        if (t.init_complete != nullptr)
            t.init_complete(port);
        break;
    case 20:
        if (t.init != nullptr) {
            const std::string name = in.text();
            (void)t.init(port, in.flag() ? name.c_str() : nullptr);
        }
        break;
    default:
        break;
    }
}

} // namespace

size_t slots_run(const uint8_t *data, size_t size)
{
    reader in(data, size);
    size_t calls = 0;
    while (!in.empty()) {
        const uint8_t op = in.u8();
        if (op >= 0xF0) {
            inject_fault(in);
            continue;
        }
        if (op == 0xEF) {
            // The framework's teardown, after which every operation must still fail cleanly.
            dsp_free();
            continue;
        }
        call_slot(in, op % 21U);
        ++calls;
    }
    emu_clear_faults();
    emu_replug();
    return calls;
}
