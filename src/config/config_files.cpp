// SPDX-License-Identifier: MIT
// The two files: each must be a regular file within the bound and valid JSON; the override is
// merged over the default. Every outcome goes to the sink, so the check sees what the load did.
#include "config/config_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config_unpack.h"

namespace vc7e {

namespace {

// A missing path reads as a file that is not there; the log still gets a printable text.
const char *path_text(const char *path) { return path != nullptr ? path : "(null)"; }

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

class file_reading {
  public:
    file_reading(config_sink &sink, config_file_outcome &outcome) : sink_(sink), out_(outcome) {}

    void unreadable(int error)
    {
        char text[128];
        const char *reason = strerror_r(error, text, sizeof text);
        refuse(reason, "Failed to read configuration '%s': %s", out_.path, reason);
    }

    // `reason` is what the file's outcome says; the log line says it with the path.
    template <typename... Args> void refuse(const char *reason, const char *format, Args... args)
    {
        out_.use = config_file_use::refused;
        const size_t length = std::min(std::strlen(reason), sizeof out_.reason - 1);
        std::memcpy(out_.reason, reason, length);
        out_.reason[length] = '\0';
        config_emit(sink_, LOG_ERR, config_event::file_refused, {}, format, args...);
    }

    void parsed(const json_t *root) { sink_.parsed(out_, root); }

  private:
    config_sink &sink_;
    config_file_outcome &out_;
};

json_handle parse_file(int fd, file_reading &reading, config_file_outcome &out)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        reading.unreadable(errno);
        return json_handle{};
    }
    if (!S_ISREG(st.st_mode)) {
        reading.refuse("not a regular file",
                       "Failed to read configuration '%s': not a regular file", out.path);
        return json_handle{};
    }
    fd_reader reader{fd, 0, 0, static_cast<uint64_t>(st.st_size) > config_max_bytes};
    json_error_t error;
    json_handle root{reader.too_large ? nullptr
                                      : json_load_callback(read_bounded, &reader, 0, &error)};
    if (root) {
        out.use = config_file_use::used;
        reading.parsed(root.get());
        return root;
    }
    if (reader.error != 0) {
        reading.unreadable(reader.error);
    } else if (reader.too_large) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "larger than %zu bytes", config_max_bytes);
        reading.refuse(reason, "Failed to read configuration '%s': %s", out.path, reason);
    } else {
        out.line = error.line;
        out.column = error.column;
        char reason[sizeof error.text + 48];
        std::snprintf(reason, sizeof reason, "JSON syntax at line %d, column %d: %s", error.line,
                      error.column, error.text);
        reading.refuse(reason, "Failed to parse configuration '%s' at line %d, column %d: %s",
                       out.path, error.line, error.column, error.text);
    }
    return json_handle{};
}

// A missing file is no error (the fallbacks report it); one that exists but cannot be used
// is logged with the reason. Opened without blocking and taken only as a regular file, so a
// FIFO or a device at the path cannot stall the framework's initialisation.
json_handle load_file(config_sink &sink, config_file_outcome &out)
{
    if (out.path == nullptr)
        return json_handle{};
    file_reading reading(sink, out);
    const int fd = open(out.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            reading.unreadable(error);
        return json_handle{};
    }
    json_handle root = parse_file(fd, reading, out);
    close(fd);
    return root;
}

} // namespace

json_handle config_choose_root(const char *default_path, const char *override_path,
                               config_sink &sink)
{
    config_file_outcome base_file;
    base_file.path = default_path;
    config_file_outcome over_file;
    over_file.path = override_path;
    over_file.is_override = true;

    json_handle base = load_file(sink, base_file);
    json_handle over = load_file(sink, over_file);
    json_handle root;

    if (!base && !over) {
        config_emit(sink, LOG_WARNING, config_event::no_configuration, {},
                    "No configurations found at '%s' or '%s', using built-in defaults",
                    path_text(default_path), path_text(override_path));
        config_emit(sink, LOG_WARNING, config_event::no_configuration, {},
                    "Configuration missing, using defaults to ensure audio works");
    } else if (!over) {
        root = std::move(base);
    } else if (!base) {
        config_emit(sink, LOG_WARNING, config_event::override_alone, {},
                    "No default configuration present, using override configuration at '%s'",
                    path_text(override_path));
        root = std::move(over);
    } else {
        config_emit(sink, LOG_INFO, config_event::override_applied, {},
                    "Applying override configuration '%s' to default configuration '%s'",
                    path_text(override_path), path_text(default_path));
        if (json_object_update_recursive(base.get(), over.get()) != 0) {
            over_file.use = config_file_use::refused;
            std::snprintf(over_file.reason, sizeof over_file.reason,
                          "cannot be merged over the default (both must be objects)");
            config_emit(sink, LOG_WARNING, config_event::merge_failed, {},
                        "Failed to merge override configuration at '%s', using default "
                        "configuration at '%s'",
                        path_text(override_path), path_text(default_path));
        }
        root = std::move(base);
    }
    sink.file(base_file);
    sink.file(over_file);
    return root;
}

} // namespace vc7e
