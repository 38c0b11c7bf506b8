// SPDX-License-Identifier: MIT
// The time a connection has to deliver a request, counted from its opening or from the end of
// its previous request: a short one for the headers, a longer one for the whole request with
// its body. The HTTP library's own timeout only counts silence, which a client trickling a
// header line every few seconds never leaves; a connection past its deadline is shut down
// here, and the library then closes it as it would any other. The headers' own deadline is
// what frees the slot of a client that never sends a whole request (or sits idle between
// requests) in little time, so that a crowd of them keeps no real client waiting long.
#ifndef C7ECTL_SERVE_DEADLINES_H
#define C7ECTL_SERVE_DEADLINES_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace c7ectl {

class request_deadlines {
  public:
    using clock = std::chrono::steady_clock;

    // `headers`: the time to deliver a request's headers; `whole`: headers and body. The
    // earlier of the two binds until the headers are in.
    request_deadlines(std::chrono::milliseconds headers, std::chrono::milliseconds whole);
    ~request_deadlines();
    request_deadlines(const request_deadlines &) = delete;
    request_deadlines &operator=(const request_deadlines &) = delete;

    // `key` names the connection; `fd` is its socket, valid until forget(key) returns.
    void start(const void *key, int fd);
    // The request's headers are in: its body has what is left of the whole request's time.
    void headers_in(const void *key);
    // The request has arrived whole: no deadline while it is answered.
    void received(const void *key);
    // The answer is sent: the next request's time starts.
    void answered(const void *key);
    void forget(const void *key);

  private:
    struct entry {
        int fd = -1;
        clock::time_point whole = clock::time_point::max();    // the whole request's
        clock::time_point deadline = clock::time_point::max(); // the one that binds now
    };
    void begin(entry &e) const;
    void run();

    const std::chrono::milliseconds headers_allowed_;
    const std::chrono::milliseconds whole_allowed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<const void *, entry> connections_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace c7ectl

#endif
