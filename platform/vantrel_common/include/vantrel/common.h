/* SPDX-License-Identifier: MIT */
/* The framework's side of the plug-in boundary: ports, ranges, the operation table, texts. */
#ifndef VANTREL_COMMON_H
#define VANTREL_COMMON_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VL_COMMON_API __attribute__((visibility("default")))
#else
#define VL_COMMON_API
#endif

/* Result of every operation. Code 4 is reserved and never produced. ALSA access functions also
   pass up ALSA's negative error codes; in C++ the type is an int so that those stay defined. */
#ifdef __cplusplus
typedef enum vl_error : int {
#else
typedef enum vl_error {
#endif
    VL_OK = 0,
    VL_ERR_NOT_READY = 1,
    VL_ERR_FAILED = 2,
    VL_ERR_BAD_PORT = 3,
    VL_ERR_INVALID = 5,
    VL_ERR_VERSION = 6,
    VL_ERR_NOT_SUPPORTED = 7,
    VL_ERR_NOT_FOUND = 8,
    VL_ERR_BAD_CHANNEL = 9,
} vl_error;

/* One biquad: (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
typedef struct iir_coeffs {
    double b0;
    double b1;
    double b2;
    double a1;
    double a2;
} iir_coeffs;

/* A port: a device, one channel of it, or nothing. Passed by value to the slots. */
typedef struct vl_port {
    int32_t id;            /* the framework's own handle; unused by back-ends */
    int32_t output_device; /* negative: names no output device */
    int32_t input_device;  /* negative: names no input device */
    int32_t channel;       /* negative: the whole device */
    int32_t direction;     /* 0 input, 1 output */
    uint32_t connection_type;
    uint32_t signaling_type;
    uint32_t reserved;
} vl_port;

/* States asked with vl_port_has_state. */
enum vl_port_state {
    VL_PORT_STATE_OUTPUT = 1,    /* names an output device */
    VL_PORT_STATE_INPUT = 2,     /* names an input device */
    VL_PORT_STATE_CHANNEL = 3,   /* names a single channel */
    VL_PORT_STATE_DEVICE = 4,    /* names an input or an output device */
    VL_PORT_STATE_NO_DEVICE = 5, /* names neither device */
    VL_PORT_STATE_LEVEL_UP = 6,  /* names one channel of exactly one device, so
                                    vl_port_level_up can widen it */
};

enum vl_range_kind {
    VL_RANGE_INT = 0,
    VL_RANGE_DOUBLE = 1,
    VL_RANGE_DOUBLE_STEP = 2,
};

typedef struct vl_range {
    uint32_t kind; /* enum vl_range_kind; 0 with all fields 0 when unset */
    int32_t min_int;
    int32_t max_int;
    double min;
    double max;
    double step;
} vl_range;

/* A gain request: kind 0 carries a gain in dB, 1 a mute flag, anything else nothing. */
enum vl_gain_kind {
    VL_GAIN_KIND_GAIN = 0,
    VL_GAIN_KIND_MUTE = 1,
    VL_GAIN_KIND_REAPPLY = 2,
};

typedef struct vl_gain_request {
    uint32_t kind;
    union {
        double gain_db;
        int32_t muted;
    } value;
} vl_gain_request;

typedef struct vl_port_event {
    uint32_t source;
    uint32_t sequence;
    uint32_t value;
} vl_port_event;

/* Slot types. Every slot takes the port by value first. */
typedef vl_error (*vl_init_fn)(vl_port port, const char *device);
typedef void (*vl_init_complete_fn)(vl_port port);
typedef vl_error (*vl_set_iir_band_fn)(vl_port port, uint32_t block, size_t bank, size_t band,
                                       const iir_coeffs *coeffs);
typedef vl_error (*vl_set_enhancement_fn)(vl_port port, const char *name);
typedef vl_error (*vl_get_levels_fn)(vl_port port, uint32_t kind, bool processed, double **levels,
                                     size_t *count);
typedef vl_error (*vl_set_vad_fn)(vl_port port, int32_t on);
typedef vl_error (*vl_set_aec_gain_limit_fn)(vl_port port, int32_t enabled, double limit_db);
typedef vl_error (*vl_set_tone_gen_fn)(vl_port port, int enable, int muted, int32_t frequency_hz,
                                       double gain_db);
typedef vl_error (*vl_set_loopback_mode_fn)(vl_port port, int enable);
typedef vl_error (*vl_set_mic_loopback_mode_fn)(vl_port port, uint32_t enable);
typedef vl_error (*vl_set_amp_gain_fn)(vl_port port, double gain_db);
typedef vl_error (*vl_set_xo_gain_fn)(vl_port port, bool inverted, double gain_db);
typedef vl_error (*vl_set_xo_delay_fn)(vl_port port, double delay_ms);
typedef vl_error (*vl_print_debug_fn)(vl_port port);
typedef vl_error (*vl_set_mixer_mode_fn)(vl_port port, const uint32_t *channels,
                                         const double *gains_db, size_t count);
typedef vl_error (*vl_set_supp_freq_range_fn)(vl_port port, int32_t low_hz, int32_t high_hz);
typedef vl_error (*vl_set_bg_noise_ref_fn)(vl_port port, double ref_db);
typedef void (*vl_free_fn)(void);
typedef vl_error (*vl_gain_fn)(vl_port port, const vl_gain_request *request);
typedef vl_error (*vl_port_event_fn)(vl_port port, const vl_port_event *event);

#define VL_VTABLE_EQ_BANDS 7

/* The operation table of one port. vl_init_vtable zeroes it and stamps `header`. */
typedef struct vl_vtable {
    uint64_t header;
    const char *lib_name;
    uint32_t attr_u32;
    uint64_t attr_u64[2];
    size_t channels;
    vl_init_fn init;
    vl_init_complete_fn init_complete;
    vl_set_iir_band_fn set_iir_band;
    uint32_t sample_rate;
    size_t eq_bands[VL_VTABLE_EQ_BANDS];
    vl_set_enhancement_fn set_enhancement;
    vl_get_levels_fn get_levels;
    uint32_t levels_enabled;
    uint32_t levels_first_channel;
    uint32_t levels_output;
    vl_set_vad_fn set_vad;
    vl_set_aec_gain_limit_fn set_aec_gain_limit;
    vl_set_tone_gen_fn set_tone_gen;
    vl_range tone_frequency_range;
    vl_range tone_gain_range;
    uint32_t tone_enabled;
    void *framework_private[2];
    vl_set_loopback_mode_fn set_loopback_mode;
    vl_set_mic_loopback_mode_fn set_mic_loopback_mode;
    vl_set_amp_gain_fn set_amp_gain;
    vl_range amp_gain_range;
    size_t xo_count;
    vl_set_xo_gain_fn set_xo_gain;
    vl_range xo_gain_range;
    vl_set_xo_delay_fn set_xo_delay;
    uint32_t xo_delay_sample_rate;
    vl_range xo_delay_range;
    vl_print_debug_fn print_debug;
    vl_set_mixer_mode_fn set_mixer_mode;
    size_t mixer_count;
    vl_range mixer_gain_range;
    vl_set_supp_freq_range_fn set_supp_freq_range;
    vl_range supp_freq_range;
    vl_set_bg_noise_ref_fn set_bg_noise_ref;
    vl_range bg_noise_ref_range;
    vl_range stepped_range;
    size_t bank_count;
    vl_free_fn free;
    vl_gain_fn gain_ops[2];
    vl_port_event_fn notify_input_type;
    vl_port_event_fn set_two_way_communication;
} vl_vtable;

/* The value vl_init_vtable stores in `header`: a tag and the table's size. */
#define VL_VTABLE_MAGIC 0x564c5654u /* "VLVT" */

/* The back-end's entry point, looked up with dlsym by the framework. */
typedef vl_error (*vl_vtable_export_fn)(const vl_port *port, vl_vtable *table);

VL_COMMON_API vl_error vl_init_vtable(vl_vtable *table);

VL_COMMON_API bool vl_port_has_state(const vl_port *port, int state);
VL_COMMON_API int32_t vl_port_get_channel(const vl_port *port);
VL_COMMON_API int32_t vl_port_get_direction(const vl_port *port);
VL_COMMON_API uint32_t vl_port_get_connection_type(const vl_port *port);
VL_COMMON_API bool vl_port_set_connection_type(vl_port *port, uint32_t type);
VL_COMMON_API uint32_t vl_port_get_signaling_type(const vl_port *port);
VL_COMMON_API bool vl_port_set_signaling_type(vl_port *port, uint32_t type);
VL_COMMON_API bool vl_port_level_up(const vl_port *port, vl_port *out);
VL_COMMON_API int32_t vl_port_get_input(const vl_port *port);
VL_COMMON_API int32_t vl_port_get_device(const vl_port *port);

VL_COMMON_API vl_port vl_port_device_output(int32_t id, int32_t device);
VL_COMMON_API vl_port vl_port_device_input(int32_t id, int32_t device);
VL_COMMON_API vl_port vl_port_device_output_channel(int32_t id, int32_t device, int32_t channel);
VL_COMMON_API vl_port vl_port_device_input_channel(int32_t id, int32_t device, int32_t channel);
/* A port that names neither device (loopback and similar controls). */
VL_COMMON_API vl_port vl_port_none(int32_t id);

VL_COMMON_API vl_range vl_range_int(int32_t minimum, int32_t maximum);
VL_COMMON_API vl_range vl_range_double(double minimum, double maximum);
VL_COMMON_API vl_range vl_range_double_with_step(double minimum, double maximum, double step);

/* Static texts; never NULL. A negative code (an ALSA error passed up) gets the system's text
   for that error number. */
VL_COMMON_API const char *vl_strerror(vl_error error);
/* The C name of a code ("VL_ERR_INVALID"), for tools; never NULL. */
VL_COMMON_API const char *vl_error_name(vl_error error);
/* A heap text describing the port, freed by the caller with free; NULL for a NULL port or
   when out of memory. */
VL_COMMON_API char *vl_strport(const vl_port *port);
/* Static text for a channel index: "all" (negative), "left" (0), "right" (1), "unknown". */
VL_COMMON_API const char *vl_strchannel(int32_t channel);

#ifdef __cplusplus
}
#endif

#endif
