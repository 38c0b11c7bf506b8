// SPDX-License-Identifier: MIT
// The configuration record and its enhancement list.
#include "config/config_record.h"

#include "config/limiter_defaults.h"

#include <cstdlib>
#include <type_traits>

// The library is dlopen'd: the record must need no constructor or destructor.
static_assert(std::is_trivially_destructible_v<dsp_config_record>);
static_assert(std::is_trivially_default_constructible_v<dsp_config_record>);

extern "C" {

// The limiter starts at the built-in settings, so that a limiter update made before the
// configuration is loaded (the defaults run first) never writes a zero soft-clip setting and its
// infinite inverse.
constinit dsp_config_record dsp_config{nullptr, config_limiter_defaults()};

cu_list *config_enhancement_list(void)
{
    if (dsp_config.enhancements != nullptr)
        return dsp_config.enhancements;
    cu_list *list = cu_list_new();
    if (list == nullptr)
        return nullptr;
    cu_list_register_destroy_key_func(list, free);
    cu_list_register_destroy_value_func(list, free);
    dsp_config.enhancements = list;
    return list;
}

} // extern "C"
