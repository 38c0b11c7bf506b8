// SPDX-License-Identifier: MIT
// The HTTP side of `serve`, on libmicrohttpd.
#include "serve/http_server.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <iterator>

#include "serve/client.h"
#include "serve/json_util.h"
#include "support/parse.h"

namespace c7ectl {

struct http_server::request_context {
    http_plan plan;
    std::string body;
    bool parked = false;
    std::optional<http_reply> reply; // set by the answering thread
};

namespace {

http_reply error_reply(int status, const std::string &why)
{
    json_t *body = json_object();
    json_object_set_new(body, "error", json_text(why));
    json_ptr owner(body);
    return {status, json_dump(body), "application/json"};
}

// Headers a request may carry once: with two, the checks here read one and the next hop (or the
// library itself, for a length) may read the other, so that a request says two things.
constexpr const char *single_headers[] = {MHD_HTTP_HEADER_CONTENT_LENGTH, MHD_HTTP_HEADER_HOST,
                                          MHD_HTTP_HEADER_ORIGIN};

struct framing {
    unsigned int seen[std::size(single_headers)] = {};
    std::string codings; // every Transfer-Encoding, joined as one list
    bool coded = false;
};

MHD_Result note_header(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    auto &f = *static_cast<framing *>(cls);
    for (size_t i = 0; i < std::size(single_headers); ++i)
        if (strcasecmp(key, single_headers[i]) == 0)
            ++f.seen[i];
    if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
        if (f.coded)
            f.codings += ", ";
        f.codings += value != nullptr ? value : "";
        f.coded = true;
    }
    return MHD_YES;
}

// A refusal of the request's framing, answered at once: a header that may come once came
// again (400), or a body in a transfer coding other than chunked alone, the only one the
// library reads (501; without the answer the client would wait for its deadline).
std::optional<http_reply> framing_refusal(MHD_Connection *connection)
{
    framing f;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &note_header, &f);
    for (size_t i = 0; i < std::size(single_headers); ++i)
        if (f.seen[i] > 1)
            return error_reply(400, std::string("the header ") + single_headers[i] +
                                        " comes more than once");
    if (f.coded && strcasecmp(f.codings.c_str(), "chunked") != 0)
        return error_reply(501, "the transfer coding '" + f.codings +
                                    "' is not supported (only chunked)");
    return std::nullopt;
}

MHD_Result handle_trampoline(void *self, MHD_Connection *connection, const char *url,
                             const char *method, const char *, const char *upload_data,
                             size_t *upload_data_size, void **context)
{
    return static_cast<http_server *>(self)->handle(connection, url, method, upload_data,
                                                    upload_data_size, context) == MHD_YES
               ? MHD_YES
               : MHD_NO;
}

void completed_trampoline(void *self, MHD_Connection *connection, void **context,
                          MHD_RequestTerminationCode)
{
    static_cast<http_server *>(self)->completed(connection, context);
}

void connection_trampoline(void *self, MHD_Connection *connection, void **,
                           MHD_ConnectionNotificationCode code)
{
    static_cast<http_server *>(self)->connection_event(connection,
                                                       code == MHD_CONNECTION_NOTIFY_STARTED);
}

// The library's refusals of floods (connection limits, oversized headers) as log lines.
void log_line(void *, const char *format, va_list arguments)
{
    std::fputs("serve: ", stderr);
    std::vfprintf(stderr, format, arguments);
}

} // namespace

std::optional<std::string> http_request::header(const char *name) const
{
    const char *value = MHD_lookup_connection_value(connection_, MHD_HEADER_KIND, name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> http_request::query(const char *name) const
{
    const char *value = MHD_lookup_connection_value(connection_, MHD_GET_ARGUMENT_KIND, name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

http_server::http_server(int listen_fd, const http_limits &limits, http_router router,
                         http_headers headers)
    : limits_(limits), router_(std::move(router)), headers_(std::move(headers)),
      deadlines_(limits.header_time, limits.request_time)
{
    for (size_t i = 0; i < answering_threads; ++i)
        answering_.emplace_back([this] { answer_parked(); });
    // poll, not the epoll that AUTO picks: with epoll, a stop after the quiesce could leave
    // the daemon's thread in epoll_wait for good (seen under load with idle connections open),
    // and MHD_stop_daemon waits on that thread.
    daemon_ = MHD_start_daemon(
        MHD_USE_POLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0, nullptr,
        nullptr, &handle_trampoline, this, MHD_OPTION_EXTERNAL_LOGGER, &log_line, nullptr,
        MHD_OPTION_LISTEN_SOCKET, listen_fd, MHD_OPTION_CONNECTION_LIMIT, limits_.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connections_per_client,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connection_memory, MHD_OPTION_NOTIFY_COMPLETED,
        &completed_trampoline, this, MHD_OPTION_NOTIFY_CONNECTION, &connection_trampoline, this,
        MHD_OPTION_END);
    if (daemon_ == nullptr) {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
}

http_server::~http_server() { stop(); }

void http_server::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // No new connections; the socket stays ours to close.
    if (daemon_ != nullptr)
        MHD_quiesce_daemon(daemon_);
    // The answering threads end once every parked connection is resumed, which the daemon
    // needs before it stops.
    for (auto &thread : answering_) {
        if (thread.joinable())
            thread.join();
    }
    if (daemon_ != nullptr)
        MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

void http_server::connection_event(MHD_Connection *connection, bool opened)
{
    if (!opened) {
        deadlines_.forget(connection);
        return;
    }
    const MHD_ConnectionInfo *info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr)
        return;
    // Answers go out at once: without this a kept-alive client's delayed ACK holds every
    // answer back ~40 ms.
    int yes = 1;
    setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    deadlines_.start(connection, info->connect_fd);
}

int http_server::send(MHD_Connection *connection, const http_reply &reply)
{
    MHD_Response *response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char *>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type.c_str());
    for (const auto &[name, value] : headers_)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    for (const auto &[name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned int>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

int http_server::handle(MHD_Connection *connection, const char *url, const char *method,
                        const char *upload_data, size_t *upload_data_size, void **context)
{
    auto *request = static_cast<request_context *>(*context);
    if (request == nullptr) {
        // The headers are in (bounded by the connection's memory); nothing of the body is read
        // before the router has had its say.
        request = new request_context;
        *context = request;
        deadlines_.headers_in(connection);
        // Answered before anything of the body is read, as every refusal here: the library then
        // closes the connection, so that what follows is never read as a next request.
        if (auto refusal = framing_refusal(connection)) {
            request->plan.refusal = std::move(refusal);
            return send(connection, *request->plan.refusal);
        }
        try {
            request->plan = router_(http_request(connection, method, url));
        } catch (const std::exception &e) {
            return send(connection, error_reply(500, e.what()));
        }
        const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        const auto declared = length != nullptr ? parse_int(length) : std::nullopt;
        if (!request->plan.refusal && declared &&
            *declared > static_cast<int64_t>(limits_.body_bytes))
            request->plan.refusal = error_reply(413, "the body is too large");
        if (request->plan.refusal)
            return send(connection, *request->plan.refusal);
        return MHD_YES;
    }
    if (request->plan.refusal)
        return MHD_NO; // refused before its body: that is not read
    if (request->reply)
        return send(connection, *request->reply);
    if (*upload_data_size != 0) {
        // Chunked bodies declare no length: counted as they come.
        if (request->body.size() + *upload_data_size > limits_.body_bytes) {
            // The library takes no answer in the middle of a body: the connection is closed.
            std::fprintf(stderr, "serve: %s %s: a body over %zu bytes, connection closed\n", method,
                         url, limits_.body_bytes);
            return MHD_NO;
        }
        request->body.append(upload_data, *upload_data_size);
        *upload_data_size = 0;
        return MHD_YES;
    }
    if (request->parked)
        return MHD_YES;
    deadlines_.received(connection);
    if (!request->plan.waits) {
        http_reply reply;
        try {
            reply = request->plan.answer(request->body);
        } catch (const std::exception &e) {
            reply = error_reply(500, e.what());
        }
        return send(connection, reply);
    }
    std::lock_guard lock(mutex_);
    if (stopping_)
        return send(connection, error_reply(503, "the server is stopping"));
    MHD_suspend_connection(connection);
    request->parked = true;
    parked_.emplace_back(connection, request);
    wake_.notify_all();
    return MHD_YES;
}

void http_server::completed(MHD_Connection *connection, void **context)
{
    delete static_cast<request_context *>(*context);
    *context = nullptr;
    deadlines_.answered(connection);
}

void http_server::answer_parked()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !parked_.empty(); });
        if (parked_.empty())
            return;
        auto [connection, request] = parked_.front();
        parked_.pop_front();
        const bool stopping = stopping_;
        lock.unlock();
        http_reply reply;
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const answering_for client(info != nullptr ? info->connect_fd : -1);
        try {
            reply = stopping ? error_reply(503, "the server is stopping")
                             : request->plan.answer(request->body);
        } catch (const std::exception &e) {
            reply = error_reply(500, e.what());
        }
        request->reply = std::move(reply);
        MHD_resume_connection(connection);
        lock.lock();
    }
}

} // namespace c7ectl
