/* SPDX-License-Identifier: MIT */
/* The state file that shares the card between processes (VANTREL_EMU_STATE). Internal. */
#ifndef VANTREL_EMU_STATE_FILE_H
#define VANTREL_EMU_STATE_FILE_H

#include <cstddef>
#include <optional>
#include <utility>

#include "card.h"

namespace emu {

// Starts the card being made from the state file at `path`, when it holds one (called once,
// from inside state(), so it takes the record rather than asking for it).
void open_state_file(card_state &s, const char *path);

// Takes in what another process saved since this one last read or wrote the file (values of
// the controls both programs have); cheap when the file has not changed. A read takes no lock:
// every save replaces the file whole by a rename, so a reader sees one whole card or the other.
void refresh();

// A descriptor that becomes readable when another process may have saved the card (an inotify
// watch on the file's directory, made at first use), or -1 without a state file. A subscriber
// polls it beside its own, so that another process's write reaches it as a value event.
int watch_fd();
// Empties the watch and takes in what was saved: a value event for each control it changed.
void take_watched();

// One change of the card. Without a state file it does nothing. With one, the change is made
// under the file's lock on the file's latest values and saved before the lock is let go, so no
// other process's save falls between its read and its write; and a change that cannot be saved
// is put back, so the caller's error and the card agree. Changes nest (an API call that makes
// another): the outermost holds the lock.
class shared_change {
  public:
    // `take_in`: start from the file's values first (a change that replaces the whole program
    // needs none, and so also replaces a file that was refused).
    explicit shared_change(bool take_in = true);
    ~shared_change();
    shared_change(const shared_change &) = delete;
    shared_change &operator=(const shared_change &) = delete;

    // 0, or why no change can be made: the lock or the file's values could not be had.
    int status() const { return status_; }
    // What the change is about to alter, to put back if the save fails.
    void keep(const control &c);
    void keep_program();
    // Saves the card; on failure puts back what was kept and answers the negative errno.
    int save();

  private:
    bool shared_ = false;
    bool locked_ = false;
    int status_ = 0;
    std::optional<std::pair<size_t, control>> kept_;
    std::optional<program> kept_program_;
};

} // namespace emu

#endif
