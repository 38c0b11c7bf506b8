// SPDX-License-Identifier: MIT
// The library's life as the framework leads it, the same in every mode of the console (its
// commands, the end of a session, serve): init on the output device's table, init-done, and at
// the end the one free the framework owes a library it initialised.
#ifndef C7ECTL_LIBRARY_LIFE_H
#define C7ECTL_LIBRARY_LIFE_H

#include <string>

#include "host/plugin_host.h"
#include "vantrel/common.h"

namespace c7ectl {

class library_life {
  public:
    // The port whose table starts and ends the library.
    static vl_port port() { return vl_port_device_output(0, 0); }

    // Each step calls the slot of a table the caller has asked for `port()` and found the slot
    // in (the console prints a refused table or a missing slot in its own words).
    int init(const vl_vtable &table, const std::string &card);
    void init_done(const vl_vtable &table);
    void free(const vl_vtable &table);

    // The end of a session: frees the library when init was called and nothing freed it since.
    void end(const plugin_host &host);

    bool initialised() const { return initialised_; }
    bool freed() const { return freed_; }
    // In its life now: initialised and not freed since.
    bool living() const { return initialised_ && !freed_; }
    bool init_done_called() const { return init_done_called_; }

  private:
    bool initialised_ = false; // init was called, whatever it answered
    bool freed_ = false;
    bool init_done_called_ = false;
};

} // namespace c7ectl

#endif
