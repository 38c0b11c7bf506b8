// SPDX-License-Identifier: MIT
// `c7ectl serve`: the routes, who may use them, and the server's life. libmicrohttpd holds the
// connections (http_server.cpp); the handlers hand every plug-in and card access to the worker
// (worker.cpp says why).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "commands/reload.h"
#include "host/library_config.h"
#include "serve/access_rules.h"
#include "serve/api.h"
#include "serve/check_view.h"
#include "serve/http_server.h"
#include "serve/listener.h"
#include "serve/page.h"
#include "serve/serve.h"
#include "serve/watch.h"
#include "serve/worker.h"
#include "vantrel/common.h"

namespace c7ectl {

namespace {

// Runs the tuning page's HTTP service from start to shutdown. serve() binds the socket, blocks the
// stop signals, starts the worker and has it start the library, then lets the HTTP server ask
// plan() about each request while it sleeps in sigwait. plan() has the access rules judge the
// request's headers and looks its path up in the route table; the outcome is a ready refusal or a
// handler to run with the body. The handlers share one tuning_api, which reaches the session
// through the worker. Shutdown goes in the order server, watch, library, worker.
struct route {
    const char *method;
    const char *path;
    // Needs what a change needs (access_rules::refuse_change): it writes the card, or starts
    // or moves the meter cycle, which does.
    bool changes_card;
    // Answered on the answering thread, since it waits for the worker.
    bool waits;
    // A plain function pointer, so a handler cannot capture anything: what it needs must come
    // through api or body.
    api_response (*answer)(tuning_api &api, const std::string &body);
    // Sent with status 200 only; plan() labels every other status as JSON.
    const char *content_type = "application/json";
};

// changes_card follows the effect and not the method: GET /api/levels is marked because polling it
// keeps the meter cycle running. A new route that writes the card must set it, or it passes with
// the general check alone.
const route routes[] = {
    {"GET", "/", false, false,
     [](tuning_api &, const std::string &) {
         return api_response{200, page_html()};
     },
     "text/html; charset=utf-8"},
    {"GET", "/api/state", false, true,
     [](tuning_api &api, const std::string &) { return api.state(); }},
    {"GET", "/api/facts", false, false,
     [](tuning_api &, const std::string &) { return tuning_api::facts(); }},
    {"GET", "/api/levels", true, false,
     [](tuning_api &api, const std::string &) { return api.levels(); }},
    {"POST", "/api/meters", true, false,
     [](tuning_api &api, const std::string &body) { return api.follow_meter(body); }},
    {"GET", "/api/dynamics", false, true,
     [](tuning_api &api, const std::string &) { return api.dynamics(); }},
    {"GET", "/api/trace", false, true,
     [](tuning_api &api, const std::string &) { return api.trace(); }},
    {"GET", "/api/check", false, false,
     [](tuning_api &api, const std::string &) { return api.check(); }},
    {"GET", "/api/export/script", false, true,
     [](tuning_api &api, const std::string &) { return api.export_script(); },
     "text/plain; charset=utf-8"},
    {"GET", "/api/export/config", false, true,
     [](tuning_api &api, const std::string &) { return api.export_config(); }},
    {"POST", "/api/enhancement", true, true,
     [](tuning_api &api, const std::string &body) { return api.select_enhancement(body); }},
    {"POST", "/api/band", true, true,
     [](tuning_api &api, const std::string &body) { return api.write_band(body); }},
    {"POST", "/api/reload", true, true,
     [](tuning_api &api, const std::string &body) { return api.reload(body); }},
    {"POST", "/api/snapshot", true, true,
     [](tuning_api &api, const std::string &body) { return api.save_snapshot(body); }},
    {"POST", "/api/snapshot/recall", true, true,
     [](tuning_api &api, const std::string &body) { return api.recall_snapshot(body); }},
    {"POST", "/api/load", true, true,
     [](tuning_api &api, const std::string &body) { return api.load(body); }},
    {"POST", "/api/request", true, true,
     [](tuning_api &api, const std::string &body) { return api.port_request(body); }},
    {"GET", "/api/ports", false, true,
     [](tuning_api &api, const std::string &) { return api.ports(); }},
    {"GET", "/api/schema", false, false,
     [](tuning_api &, const std::string &) { return tuning_api::schema(); }},
    {"POST", "/api/config", true, true,
     [](tuning_api &api, const std::string &body) { return api.edit_config(body); }},
    {"GET", "/api/export/fragment", false, true,
     [](tuning_api &api, const std::string &) { return api.export_fragment(); }},
};

// Always JSON, also for a path whose normal answer is HTML or plain text.
http_reply refused(int status, const std::string &why)
{
    const api_response answer = tuning_api::error(status, why);
    return {answer.status, answer.body, "application/json"};
}

// Collects what the access rules judge a request by. A missing Host, token or content type becomes
// an empty string, while Origin and Sec-Fetch-Site stay optional, so the rules can tell an absent
// header from an empty one.
request_marks marks_of(const http_request &req)
{
    request_marks m;
    m.host = req.header("Host").value_or("");
    m.origin = req.header("Origin");
    m.fetch_site = req.header("Sec-Fetch-Site");
    const auto in_header = req.header(access_rules::token_header);
    m.token_in_header = in_header.has_value();
    // The header wins whenever it is present, even if empty: the query's token is looked at only
    // without it.
    m.token = in_header ? *in_header : req.query("token").value_or("");
    // Goes by the method, not the length: a POST with an empty body still counts as having one.
    m.has_body = req.method() == "POST";
    m.content_type = req.header("Content-Type").value_or("");
    m.custom_header = req.header(access_rules::request_header).has_value();
    return m;
}

// Decides from the method, path, query and headers alone; the body reaches only the handler. A
// refusal fills the first member and leaves the handler empty, an accepted request does the
// reverse.
http_plan plan(const http_request &req, tuning_api &api, const access_rules &rules)
{
    const request_marks marks = marks_of(req);
    // Checked before the path is looked up, so a request without the right token gets 403 for an
    // unknown path too, not 404.
    if (std::string why = rules.refuse(marks.host, marks.origin, marks.token); !why.empty())
        return {refused(403, why), {}, false};
    // HEAD is answered as GET without the body.
    const std::string method = req.method() == "HEAD" ? "GET" : req.method();
    for (const route &r : routes) {
        if (method != r.method || req.path() != r.path)
            continue;
        // A second gate on top of the first: GET /api/state skips it, POST /api/band must pass
        // both.
        if (r.changes_card) {
            if (const refusal no = rules.refuse_change(marks); no.status != 0)
                return {refused(no.status, no.why), {}, false};
        }
        // The handler runs after plan() has returned, so it may hold references only to what
        // outlives the request: r lies in the static table, and api is destroyed after the server.
        return {std::nullopt,
                [&api, &r](const std::string &body) {
                    const api_response answer = r.answer(api, body);
                    return http_reply{answer.status, answer.body,
                                      answer.status == 200 ? r.content_type : "application/json",
                                      answer.headers};
                },
                r.waits};
    }
    // A known path with the wrong method ends here too: GET /api/band is a 404, not a 405.
    return {refused(404, "no such page"), {}, false};
}

// default-src 'none' closes whatever is not listed, so a new kind of resource in the page needs
// its own entry here. The page's script and style are inline, hence 'unsafe-inline' for both.
// no-store keeps the browser from showing old card state.
const http_headers every_answer = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    // Everything the page needs is inside it; it may talk to this server only.
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
     "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
};

// Initialises the library on the card as the framework would, then loads the configuration
// the page lists. On the worker thread.
int start_library(session &s)
{
    vl_vtable table;
    int ret = s.host.table_for(library_life::port(), table);
    // A table may be found and still lack an entry that is called below; that counts as
    // unsupported instead of calling through a null pointer.
    if (ret == VL_OK && (table.init == nullptr || table.init_complete == nullptr))
        ret = VL_ERR_NOT_SUPPORTED;
    if (ret != VL_OK)
        return ret;
    note_card_before_init(s);
    ret = s.life.init(table, s.card);
    std::printf("serve: init %s: %s\n", s.card.c_str(), vl_error_name(static_cast<vl_error>(ret)));
    if (ret != VL_OK)
        return ret;
    // Only after a successful init. The script lines follow both calls, so a failed start leaves
    // neither of them in the exported script.
    s.life.init_done(table);
    // The start of every script the page exports.
    s.script.add("init");
    s.script.add("init-done");
    return VL_OK;
}

void print_addresses(const listen_address &address, int port, const std::string &token)
{
    std::vector<std::string> shown;
    if (is_wildcard(address.host))
        shown = own_addresses(address, port);
    if (shown.empty())
        shown.push_back((address.ipv6 ? "[" + address.host + "]" : address.host) + ":" +
                        std::to_string(port));
    for (const auto &where : shown) {
        if (token.empty())
            std::printf("serve: open http://%s/\n", where.c_str());
        else
            std::printf("serve: open http://%s/?token=%s\n", where.c_str(), token.c_str());
    }
    if (!token.empty())
        std::printf("serve: token %s (every request must carry it: header %s or ?token=)\n",
                    token.c_str(), access_rules::token_header);
    // Output to a pipe or file is buffered, and serve() goes to sleep right after this: without
    // the flush the addresses could stay unseen until it stops.
    std::fflush(stdout);
}

} // namespace

// Returns status_usage for a malformed --listen, and status_setup when there is no token, socket
// or HTTP server. A library that does not start is only a warning, and the status stays status_ok.
int serve(session &s, const serve_options &o)
{
    const auto address = parse_listen(o.listen);
    if (!address) {
        std::fprintf(stderr, "c7ectl: error: --listen '%s' is not ADDR:PORT\n", o.listen.c_str());
        return status_usage;
    }
    // The loopback address is this machine's own; anywhere else the page must show the token.
    std::string token;
    // Without a random token a non-loopback address is not served at all, since an empty token
    // means that none is asked for.
    try {
        if (!is_loopback(address->host))
            token = random_token();
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "c7ectl: error: no token for --listen %s: %s\n", o.listen.c_str(),
                     e.what());
        return status_setup;
    }
    // Bound before the library starts, so that a second server on a taken port touches no card.
    listener socket(*address);
    if (socket.fd() < 0) {
        std::fprintf(stderr, "c7ectl: error: cannot listen on %s: %s\n", o.listen.c_str(),
                     socket.error().c_str());
        return status_setup;
    }

    // SIGINT and SIGTERM are taken here with sigwait, blocked everywhere else (the threads
    // started below inherit the mask).
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must come before the first thread is created: a thread that leaves these signals unblocked
    // could take SIGINT with its default action, ending the process without life.end.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    int status = status_ok;
    {
        // Declared first in this block, so destroyed last: api and server go before the thread
        // they hand work to, and that thread is joined before serve() returns the session to its
        // caller.
        plugin_worker worker(s);
        const int started = worker.call([](session &ss) { return start_library(ss); });
        if (started != VL_OK) {
            std::fprintf(stderr,
                         "c7ectl: warning: the library did not start on hw:%s; serving what the "
                         "card shows\n",
                         s.card.c_str());
        }
        // The pair the library started on (the console's --config and --config-override, or
        // the library's own paths); an override that is not there is none.
        std::string default_path = library_conf_path(false, plugin_conf_getter(false));
        std::string override_path = library_conf_path(true, plugin_conf_getter(true));
        if (access(override_path.c_str(), F_OK) != 0)
            override_path.clear();
        // The check runs on the worker thread. Capturing the two paths by reference is fine
        // because call() waits for the result.
        tuning_api api(worker, worker.call([&](session &ss) {
            return check_configuration(ss, default_path, override_path);
        }));

        // Takes the port really bound, which differs from the one asked for when --listen ends in
        // :0.
        const access_rules rules(*address, socket.port(), token);
        http_limits limits;
        limits.header_time = std::chrono::milliseconds(o.header_timeout_ms);
        limits.request_time = std::chrono::milliseconds(o.request_timeout_ms);
        // Requests may arrive as soon as this is constructed, so everything its callback refers to
        // is built above.
        http_server server(
            socket.fd(), limits,
            [&api, &rules](const http_request &req) { return plan(req, api, rules); },
            every_answer);
        if (!server.started()) {
            std::fprintf(stderr, "c7ectl: error: the HTTP server did not start on %s\n",
                         o.listen.c_str());
            status = status_setup;
        } else {
            // Lives to the end of this branch, where its destructor joins the watch thread; no
            // reload from it can therefore come after life.end below.
            std::optional<file_watch> watch;
            if (o.watch) {
                // Runs on the watch's own thread, once for each changed file: saving both files in
                // one burst reloads twice.
                watch.emplace(api.configuration_files(), [&api](const std::string &file) {
                    const api_response answer = api.reload_from("watch");
                    std::printf("serve: %s changed: %s\n", file.c_str(),
                                answer.status == 200 ? "reloaded" : answer.body.c_str());
                    std::fflush(stdout);
                });
                // A watch that fails is only reported; the page is served without it.
                if (!watch->error().empty())
                    std::fprintf(stderr, "c7ectl: warning: --watch: %s\n", watch->error().c_str());
                else
                    std::printf("serve: watching %s\n",
                                join_words(api.configuration_files()).c_str());
            }
            print_addresses(*address, socket.port(), token);
            int signal = 0;
            sigwait(&stop_signals, &signal);
            // Stopped before life.end, so that the library is not ended under a request still
            // being answered.
            server.stop();
            std::printf("serve: stopped\n");
        }
        // Reached also when the HTTP server did not start or the library's init failed. It goes
        // through the worker because the plug-in is single-threaded.
        worker.call([](session &ss) {
            ss.life.end(ss.host);
            return 0;
        });
    }
    // Unblocked only once the worker is gone: a second SIGINT during shutdown stays pending and
    // cannot cut life.end short.
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    return status;
}

} // namespace c7ectl
