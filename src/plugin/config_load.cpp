// SPDX-License-Identifier: MIT
// Loading the configuration: the reading's lines go to the log, its enhancements to the list,
// its settings to DSP control. Whatever is missing falls back to built-in defaults; only the
// card's refusal of the hand-over fails it.
#include "common/log.h"
#include "config/config_host.h"
#include "config/config_reading.h"
#include "config/config_record.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

// Weak: resolved to the host's definition when the host has one, else null.
extern "C" __attribute__((weak)) void vc7e_host_config_file(const char *, int, int, const char *,
                                                            int, int);

namespace {

class library_sink final : public vc7e::config_sink {
  public:
    explicit library_sink(cu_list *list) : list_(list) {}

    void report(int priority, vc7e::config_event, const vc7e::config_where &, const char *format,
                va_list args) override
    {
        if (priority >= 0)
            lib_vlog(priority, format, args);
    }

    void file(const vc7e::config_file_outcome &outcome) override
    {
        if (vc7e_host_config_file != nullptr)
            vc7e_host_config_file(outcome.path, outcome.is_override ? 1 : 0,
                                  static_cast<int>(outcome.use), outcome.reason, outcome.line,
                                  outcome.column);
    }

    bool store(char *name, enhancement *record, size_t) override
    {
        return cu_list_add_key(list_, name, record);
    }

    bool holds(const char *name) override
    {
        void *value = nullptr;
        return list_ != nullptr && cu_list_get_key(list_, name, &value);
    }

  private:
    cu_list *list_;
};

} // namespace

extern "C" {

VC7E_API vl_error config_load(const char *default_path, const char *override_path)
{
    library_sink sink(config_enhancement_list());
    const vc7e::config_variant variant{dsp_def_get_has_limiter(), dsp_def_get_has_vad(),
                                       dsp_def_get_splitted_compressors()};
    vad_parameters vad{};
    (void)vc7e::config_read(default_path, override_path, variant, sink, &dsp_config.limiter, &vad);

    // A value the writers refuse stays a logged default, as the reading's own fallbacks do;
    // a write the card refused leaves the DSP without the configuration, and the
    // initialisation fails so that it is repeated.
    const vl_error limiter = dsp_set_limiter_settings(&dsp_config.limiter);
    const vl_error vad_set = dsp_def_get_has_vad() ? dsp_set_vad_parameters(&vad) : VL_OK;
    return limiter == VL_ERR_FAILED || vad_set == VL_ERR_FAILED ? VL_ERR_FAILED : VL_OK;
}

} // extern "C"
