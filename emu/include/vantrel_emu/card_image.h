// SPDX-License-Identifier: MIT
// The whole emulated card as one comparable value (C++ only, on top of the C API): tests and
// benchmarks compare the card before and after a run.
#ifndef VANTREL_EMU_CARD_IMAGE_H
#define VANTREL_EMU_CARD_IMAGE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vantrel_emu/emu.h"

namespace emu_image {

// Every control's values (the bytes of byte controls), by name.
using card_image = std::map<std::string, std::vector<long>>;

inline card_image card_snapshot()
{
    card_image image;
    for (size_t i = 0; i < emu_control_count(); ++i) {
        const char *name = emu_control_name(i);
        emu_control_info info{};
        if (emu_control_get_info(name, &info) != 0)
            continue;
        std::vector<long> values;
        if (info.type == EMU_TYPE_BYTES) {
            std::vector<uint8_t> bytes(info.count);
            emu_get_bytes(name, bytes.data(), bytes.size());
            values.assign(bytes.begin(), bytes.end());
        } else {
            values.resize(info.count);
            emu_get_values(name, values.data(), values.size());
        }
        image[name] = std::move(values);
    }
    return image;
}

} // namespace emu_image

#endif
