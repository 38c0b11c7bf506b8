// SPDX-License-Identifier: MIT
// The HTTP side of `serve`, on libmicrohttpd: one event thread holds every connection (so a slow
// client costs a socket and a little memory, never a thread), bounds what a client may send and
// for how long, refuses headers whose framing two readers could take two ways, and hands each
// request to a router once its headers are in, before any body is read. Answers that wait for the
// plug-in are made on answering threads (a few) while the connection is parked, so that nothing
// else waits behind them.
#ifndef C7ECTL_SERVE_HTTP_SERVER_H
#define C7ECTL_SERVE_HTTP_SERVER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serve/deadlines.h"

struct MHD_Connection;
struct MHD_Daemon;

namespace c7ectl {

using http_headers = std::vector<std::pair<std::string, std::string>>;

struct http_reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    http_headers headers{}; // this answer's own, beside the server's
};

struct http_limits {
    size_t body_bytes = 16 * 1024;        // the page's bodies are a few hundred bytes
    size_t connection_memory = 32 * 1024; // per connection; bounds the request's headers
    // In all: room for a real client beside 256 slow ones from eight addresses (each held to
    // its per-client share), within the 1024 descriptors a process is usually allowed.
    unsigned int connections = 512;
    unsigned int connections_per_client = 32;
    std::chrono::milliseconds header_time{2000};   // to deliver a request's headers
    std::chrono::milliseconds request_time{10000}; // to deliver a whole request
};

// A request whose headers have arrived.
class http_request {
  public:
    http_request(MHD_Connection *connection, std::string method, std::string path)
        : connection_(connection), method_(std::move(method)), path_(std::move(path))
    {
    }
    const std::string &method() const { return method_; }
    const std::string &path() const { return path_; }
    std::optional<std::string> header(const char *name) const;
    std::optional<std::string> query(const char *name) const;

  private:
    MHD_Connection *connection_;
    std::string method_;
    std::string path_;
};

// The router's word on a request once its headers are in: refused at once, or answered once its
// body is in, here or (waits) on the answering thread.
struct http_plan {
    std::optional<http_reply> refusal;
    std::function<http_reply(const std::string &body)> answer;
    bool waits = false;
};
using http_router = std::function<http_plan(const http_request &)>;

class http_server {
  public:
    // Serves on `listen_fd` (bound and listening; stays the caller's). `headers` go on every
    // answer of ours. Check started() and error().
    http_server(int listen_fd, const http_limits &limits, http_router router, http_headers headers);
    ~http_server();
    http_server(const http_server &) = delete;
    http_server &operator=(const http_server &) = delete;

    bool started() const { return daemon_ != nullptr; }
    // Answers every parked request (those not begun with 503), then closes every connection.
    void stop();

    // Callbacks of libmicrohttpd (public for the C trampolines only).
    struct request_context;
    int handle(MHD_Connection *connection, const char *url, const char *method,
               const char *upload_data, size_t *upload_data_size, void **context);
    void completed(MHD_Connection *connection, void **context);
    void connection_event(MHD_Connection *connection, bool opened);

  private:
    int send(MHD_Connection *connection, const http_reply &reply);
    void answer_parked();

    const http_limits limits_;
    const http_router router_;
    const http_headers headers_;
    request_deadlines deadlines_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<MHD_Connection *, request_context *>> parked_;
    bool stopping_ = false;
    // Several, so that requests reach the plug-in's queue together: there a write of a
    // setting that a later one supersedes gives way, and a read goes ahead of the writes.
    static constexpr size_t answering_threads = 16;
    std::vector<std::thread> answering_;
    MHD_Daemon *daemon_ = nullptr;
};

} // namespace c7ectl

#endif
