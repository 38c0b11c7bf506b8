// SPDX-License-Identifier: MIT
// The library re-hosted on new files, with the session's requests made again.
#include "commands/reload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "card/card.h"
#include "card/card_json.h"
#include "host/library_config.h"
#include "support/parse.h"

namespace c7ectl {

void note_card_before_init(session &s)
{
    if (s.card_before_init)
        return;
    int alsa_error = 0;
    s.card_before_init = read_card(s.card, alsa_error);
}

namespace {

// The cells the old life changed, back as they were before it: the new life starts on the
// card a fresh start finds. Cells that cannot be written are left (their values were never
// the library's to change).
size_t put_back_card(session &s, const card_snapshot &now)
{
    size_t restored = 0;
    for (const auto &change : diff_snapshots(now, *s.card_before_init)) {
        if (change.after == nullptr || change.before == nullptr || !change.after->writable ||
            change.before->locked)
            continue;
        std::string failed;
        if (write_card(s.card, {change.after}, failed) == 0)
            ++restored;
    }
    return restored;
}

} // namespace

bool reload_makes_itself(const std::string &line)
{
    std::vector<std::vector<std::string>> commands;
    try {
        commands = split_line(line);
    } catch (const usage_error &) {
        return false;
    }
    for (const auto &words : commands) {
        if (words.empty())
            continue;
        const std::string &name = words.front();
        if (name == "init" || name == "init-done" || name == "free" || name == "config")
            return true;
    }
    return false;
}

namespace {

// Standard output sent nowhere while it lives (the library's log lines on stderr stay).
class quiet_output {
  public:
    explicit quiet_output(bool quiet)
    {
        if (!quiet)
            return;
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0)
            dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~quiet_output()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    quiet_output(const quiet_output &) = delete;
    quiet_output &operator=(const quiet_output &) = delete;

  private:
    int saved_ = -1;
};

} // namespace

reload_outcome reload_library(session &s, const std::string &path,
                              const std::string &override_path, bool quiet)
{
    reload_outcome out;
    int alsa_error = 0;
    const auto before = read_card(s.card, alsa_error);
    const bool living = s.life.living();
    const bool init_done = s.life.init_done_called();

    // The framework's end of a life, then a new image of the plug-in: its one-life state
    // goes with the old image.
    if (living) {
        vl_vtable table;
        if (s.host.table_for(library_life::port(), table) == VL_OK && table.free != nullptr)
            s.life.free(table);
    }
    set_config_pair(path, override_path);
    s.config_note.clear();
    forget_library_config();
    if (std::string why = s.host.reload(); !why.empty()) {
        out.status = status_setup;
        out.problem = why;
        return out;
    }
    if (s.card_before_init && before)
        out.cells_restored = put_back_card(s, *before);
    s.life = library_life{};
    s.init_result.reset();
    s.dsp_enabled = false;
    s.init_done = false;
    s.enhancement.clear();

    if (living) {
        const quiet_output silence(quiet);
        out.started = true;
        const bool traced = s.trace;
        s.trace = false;
        s.replaying = true;
        out.status = run_line(s, init_done ? "init; init-done" : "init", false);
        if (out.status == status_ok) {
            for (const auto &line : s.script.lines()) {
                if (line.starts_with("#") || reload_makes_itself(line))
                    continue;
                ++out.requests;
                const int status = run_line(s, line, true);
                if (status != status_ok) {
                    out.refused.push_back(line);
                    out.status = worse_status(out.status, status);
                }
            }
        }
        s.replaying = false;
        s.trace = traced;
    }
    out.library_files = describe_library_config(library_config());
    const auto after = read_card(s.card, alsa_error);
    if (before && after) {
        out.card_read = true;
        out.cells_changed = diff_snapshots(*before, *after).size();
    }
    return out;
}

} // namespace c7ectl
