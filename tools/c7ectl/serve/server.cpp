// SPDX-License-Identifier: MIT
// `c7ectl serve`: the HTTP side. cpp-httplib answers on its thread pool; the handlers check the
// request and hand every plug-in and card access to the worker (worker.cpp says why).
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "host/library_config.h"
#include "serve/access_rules.h"
#include "serve/api.h"
#include "serve/check_view.h"
#include "serve/page.h"
#include "serve/serve.h"
#include "serve/worker.h"
#include "vantrel/common.h"

namespace c7ectl {

namespace {

// Bodies of the page's requests are a few hundred bytes.
constexpr size_t max_body_bytes = 16 * 1024;
constexpr const char *token_header = "X-C7E-Token";

void send(httplib::Response &res, const api_response &answer)
{
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
}

void refuse(httplib::Response &res, int status, const std::string &why)
{
    send(res, tuning_api::error(status, why));
}

// Initialises the library on the card as the framework would, then loads the configuration
// the page lists. On the worker thread.
int start_library(session &s)
{
    vl_vtable table;
    int ret = s.host.table_for(library_life::port(), table);
    if (ret == VL_OK && (table.init == nullptr || table.init_complete == nullptr))
        ret = VL_ERR_NOT_SUPPORTED;
    if (ret != VL_OK)
        return ret;
    ret = s.life.init(table, s.card);
    std::printf("serve: init %s: %s\n", s.card.c_str(), vl_error_name(static_cast<vl_error>(ret)));
    if (ret != VL_OK)
        return ret;
    s.life.init_done(table);
    return VL_OK;
}

void routes(httplib::Server &server, tuning_api &api, const access_rules &rules)
{
    server.set_payload_max_length(max_body_bytes);
    server.set_pre_routing_handler([&rules](const httplib::Request &req, httplib::Response &res) {
        const std::string token = req.has_header(token_header) ? req.get_header_value(token_header)
                                                               : req.get_param_value("token");
        const std::string why =
            rules.refuse(req.get_header_value("Host"), req.get_header_value("Origin"), token);
        if (!why.empty()) {
            refuse(res, 403, why);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD" &&
            !access_rules::json_content_type(req.get_header_value("Content-Type"))) {
            refuse(res, 415, "changes need Content-Type: application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        // Everything the page needs is inside it; it may talk to this server only.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src "
                       "'unsafe-inline'; img-src data:; connect-src 'self'; "
                       "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty())
            return;
        const char *why = res.status == 404   ? "no such page"
                          : res.status == 413 ? "the body is too large"
                                              : "request refused";
        refuse(res, res.status, why);
    });
    server.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(page_html(), "text/html; charset=utf-8");
    });
    server.Get("/api/state", [&api](const httplib::Request &, httplib::Response &res) {
        send(res, api.state());
    });
    server.Get("/api/facts", [](const httplib::Request &, httplib::Response &res) {
        send(res, tuning_api::facts());
    });
    server.Get("/api/levels", [&api](const httplib::Request &, httplib::Response &res) {
        send(res, api.levels());
    });
    server.Get("/api/trace", [&api](const httplib::Request &, httplib::Response &res) {
        send(res, api.trace());
    });
    server.Get("/api/check", [&api](const httplib::Request &, httplib::Response &res) {
        send(res, api.check());
    });
    server.Post("/api/enhancement", [&api](const httplib::Request &req, httplib::Response &res) {
        send(res, api.select_enhancement(req.body));
    });
    server.Post("/api/band", [&api](const httplib::Request &req, httplib::Response &res) {
        send(res, api.write_band(req.body));
    });
}

} // namespace

int serve(session &s, const serve_options &o)
{
    const auto address = parse_listen(o.listen);
    if (!address) {
        std::fprintf(stderr, "c7ectl: error: --listen '%s' is not ADDR:PORT\n", o.listen.c_str());
        return status_usage;
    }
    // The loopback address is this machine's own; anywhere else the page must show the token.
    std::string token;
    try {
        if (!is_loopback(address->host))
            token = random_token();
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "c7ectl: error: no token for --listen %s: %s\n", o.listen.c_str(),
                     e.what());
        return status_setup;
    }

    // SIGINT and SIGTERM are taken by one thread with sigwait, blocked everywhere else (the
    // threads started below inherit the mask).
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    int status = status_ok;
    {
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
        tuning_api api(worker, worker.call([&](session &ss) {
            return check_configuration(ss, default_path, override_path);
        }));

        httplib::Server server;
        const std::string bind_host = address->host;
        int port = address->port;
        bool bound = false;
        if (port == 0) {
            port = server.bind_to_any_port(bind_host);
            bound = port > 0;
        } else {
            bound = server.bind_to_port(bind_host, port);
        }
        if (!bound) {
            std::fprintf(stderr, "c7ectl: error: cannot listen on %s\n", o.listen.c_str());
            status = status_setup;
        } else {
            access_rules rules(*address, port, token);
            routes(server, api, rules);
            const std::string shown = (address->ipv6 ? "[" + address->host + "]" : address->host) +
                                      ":" + std::to_string(port);
            if (token.empty())
                std::printf("serve: open http://%s/\n", shown.c_str());
            else
                std::printf("serve: open http://%s/?token=%s\nserve: token %s (every request "
                            "must carry it: header %s or ?token=)\n",
                            shown.c_str(), token.c_str(), token.c_str(), token_header);
            std::fflush(stdout);
            std::thread stopper([&server, &stop_signals] {
                int signal = 0;
                sigwait(&stop_signals, &signal);
                server.stop();
            });
            server.listen_after_bind();
            // A stop that came from elsewhere (listen failing) still ends the waiting thread.
            pthread_kill(stopper.native_handle(), SIGTERM);
            stopper.join();
            std::printf("serve: stopped\n");
        }
        worker.call([](session &ss) {
            ss.life.end(ss.host);
            return 0;
        });
    }
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    return status;
}

} // namespace c7ectl
