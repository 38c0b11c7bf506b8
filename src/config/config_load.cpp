// SPDX-License-Identifier: MIT
// Loading the configuration: the default file, the override merged over it, and the settings
// handed to DSP control. Never fails: whatever is missing falls back to built-in defaults.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "config/config_record.h"
#include "config/json_handle.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// A missing path reads as a file that is not there; the log still gets a printable text.
const char *path_text(const char *path) { return path != nullptr ? path : "(null)"; }

// The shipped file is a few KiB; anything near this bound is not a configuration.
constexpr size_t config_max_bytes = 1024 * 1024;

struct fd_reader {
    int fd;
    size_t total;
    int error;
    bool too_large;
};

// Jansson's read callback: bounded, so a file that grows while it is read is still refused.
size_t read_bounded(void *buffer, size_t size, void *data)
{
    auto *r = static_cast<fd_reader *>(data);
    const size_t room = config_max_bytes + 1 - r->total;
    for (;;) {
        const ssize_t n = read(r->fd, buffer, size < room ? size : room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r->error = errno;
            return static_cast<size_t>(-1);
        }
        r->total += static_cast<size_t>(n);
        if (r->total > config_max_bytes) {
            r->too_large = true;
            return static_cast<size_t>(-1);
        }
        return static_cast<size_t>(n);
    }
}

void log_unreadable(const char *path, int error)
{
    char text[128];
    lib_log(LOG_ERR, "Failed to read configuration '%s': %s", path,
            strerror_r(error, text, sizeof text));
}

json_handle parse_file(const char *path, int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        log_unreadable(path, errno);
        return json_handle{};
    }
    if (!S_ISREG(st.st_mode)) {
        lib_log(LOG_ERR, "Failed to read configuration '%s': not a regular file", path);
        return json_handle{};
    }
    fd_reader reader{fd, 0, 0, static_cast<uint64_t>(st.st_size) > config_max_bytes};
    json_error_t error;
    json_handle root{reader.too_large ? nullptr
                                      : json_load_callback(read_bounded, &reader, 0, &error)};
    if (root)
        return root;
    if (reader.error != 0)
        log_unreadable(path, reader.error);
    else if (reader.too_large)
        lib_log(LOG_ERR, "Failed to read configuration '%s': larger than %zu bytes", path,
                config_max_bytes);
    else
        lib_log(LOG_ERR, "Failed to parse configuration '%s' at line %d, column %d: %s", path,
                error.line, error.column, error.text);
    return json_handle{};
}

// A missing file is no error (the fallbacks report it); one that exists but cannot be used
// is logged with the reason. Opened without blocking and taken only as a regular file, so a
// FIFO or a device at the path cannot stall the framework's initialisation.
json_handle load_file(const char *path)
{
    if (path == nullptr)
        return json_handle{};
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            log_unreadable(path, error);
        return json_handle{};
    }
    json_handle root = parse_file(path, fd);
    close(fd);
    return root;
}

json_handle choose_root(const char *default_path, const char *override_path)
{
    json_handle base = load_file(default_path);
    json_handle over = load_file(override_path);

    if (!base && !over) {
        lib_log(LOG_WARNING, "No configurations found at '%s' or '%s', using built-in defaults",
                path_text(default_path), path_text(override_path));
        lib_log(LOG_WARNING, "Configuration missing, using defaults to ensure audio works");
        return json_handle{};
    }
    if (!over)
        return base;
    if (!base) {
        lib_log(LOG_WARNING,
                "No default configuration present, using override configuration at '%s'",
                path_text(override_path));
        return over;
    }
    lib_log(LOG_INFO, "Applying override configuration '%s' to default configuration '%s'",
            path_text(override_path), path_text(default_path));
    if (json_object_update_recursive(base.get(), over.get()) != 0)
        lib_log(
            LOG_WARNING,
            "Failed to merge override configuration at '%s', using default configuration at '%s'",
            path_text(override_path), path_text(default_path));
    return base;
}

} // namespace

extern "C" {

VC7E_API vl_error config_load(const char *default_path, const char *override_path)
{
    json_handle root = choose_root(default_path, override_path);
    cu_list *list = config_enhancement_list();

    config_read_limiter(root.get());
    vad_parameters vad{};
    if (dsp_def_get_has_vad())
        config_read_vad(root.get(), &vad);
    if (!config_read_enhancements(root.get(), list))
        lib_log(LOG_WARNING,
                "Failed to parse configuration, using defaults and hoping audio still works "
                "(error: '%s')",
                vl_strerror(VL_ERR_FAILED));

    // The results are the writers' business: the configuration is in force either way.
    (void)dsp_set_limiter_settings(&dsp_config.limiter);
    if (dsp_def_get_has_vad())
        (void)dsp_set_vad_parameters(&vad);
    return VL_OK;
}

} // extern "C"
