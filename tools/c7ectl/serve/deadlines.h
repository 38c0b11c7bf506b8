// SPDX-License-Identifier: MIT
// The time a connection has to deliver a whole request (headers and body), counted from its
// opening or from the end of its previous request. The HTTP library's own timeout only counts
// silence, which a client trickling a header line every few seconds never leaves; a connection
// past its deadline is shut down here, and the library then closes it as it would any other.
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

    explicit request_deadlines(std::chrono::milliseconds allowed);
    ~request_deadlines();
    request_deadlines(const request_deadlines &) = delete;
    request_deadlines &operator=(const request_deadlines &) = delete;

    // `key` names the connection; `fd` is its socket, valid until forget(key) returns.
    void start(const void *key, int fd);
    // The request has arrived whole: no deadline while it is answered.
    void received(const void *key);
    // The answer is sent: the next request's time starts.
    void answered(const void *key);
    void forget(const void *key);

  private:
    struct entry {
        int fd = -1;
        clock::time_point deadline = clock::time_point::max();
    };
    void run();

    const std::chrono::milliseconds allowed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<const void *, entry> connections_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace c7ectl

#endif
