// SPDX-License-Identifier: MIT
// The one thread that owns the console session while `serve` runs: every plug-in slot, every
// card read and every emulator call happens on it, in the order the requests came, and between
// requests it reads the level meters in a background cycle.
#ifndef C7ECTL_SERVE_WORKER_H
#define C7ECTL_SERVE_WORKER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "commands/session.h"
#include "serve/client.h"
#include "serve/meters.h"

namespace c7ectl {

// Where a call joins the queue: in the order calls came, or (reads that write nothing: the
// state, the dynamics, the trace) ahead of the writes waiting, behind the reads already there,
// so that a queue of slow writes holds a read for one write at most.
enum class queue_lane { in_order, read };

class plugin_worker {
  public:
    explicit plugin_worker(session &s);
    ~plugin_worker();
    plugin_worker(const plugin_worker &) = delete;
    plugin_worker &operator=(const plugin_worker &) = delete;

    // Runs fn(session) on the worker thread after the calls queued before it and returns its
    // result; the calling (HTTP) thread waits. A call made for a client that has left by the
    // time the worker takes it is not made: it throws client_gone (serve/client.h).
    template <class F>
    auto call(F fn, queue_lane lane = queue_lane::in_order) -> std::invoke_result_t<F, session &>
    {
        using result = std::invoke_result_t<F, session &>;
        auto task = std::make_shared<std::packaged_task<result()>>(
            [this, fn = std::move(fn), present = client_presence()]() mutable {
                if (present && !present())
                    throw client_gone();
                return fn(session_);
            });
        std::future<result> done = task->get_future();
        enqueue({{}, [task] { (*task)(); }, {}}, lane);
        return done.get();
    }

    // As call, for a write that a later one of the same `key` (serve/settings.h) supersedes:
    // while this one still waits in the queue, with no call of another kind than such writes
    // and reads behind it, it answers `superseded` without running and the later one is queued
    // (the card ends the same: the later write is made, after the others, as the record keeps
    // it). An empty key supersedes nothing.
    template <class F, class R> R call_superseding(std::string key, F fn, R superseded)
    {
        auto promise = std::make_shared<std::promise<R>>();
        std::future<R> done = promise->get_future();
        enqueue({std::move(key),
                 [this, promise, fn = std::move(fn), present = client_presence()]() mutable {
                     try {
                         if (present && !present())
                             throw client_gone();
                         promise->set_value(fn(session_));
                     } catch (...) {
                         promise->set_exception(std::current_exception());
                     }
                 },
                 [promise, superseded = std::move(superseded)] { promise->set_value(superseded); }},
                queue_lane::in_order);
        return done.get();
    }

    // Calls waiting in the queue (not the one running).
    size_t queued();
    // Whether a call is under way on the worker now (the meters' reads are none).
    bool busy();

    // The latest meter readings; a poll also keeps the level cycle running for a while.
    meter_board levels();
    // The meter the cycle reads alone (meter_cycle::meter_named), or -1: each in turn.
    void follow(int meter);

  private:
    struct queued_call {
        std::string key; // empty: superseded by nothing
        std::function<void()> run;
        std::function<void()> drop; // answers a superseded call
        bool read = false;
    };
    void enqueue(queued_call t, queue_lane lane);
    void run();

    session &session_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<queued_call> tasks_;
    bool stopping_ = false;
    bool busy_ = false;
    std::chrono::steady_clock::time_point last_poll_{};
    meter_cycle cycle_; // touched on the worker thread only, except its board (own lock)
    std::thread thread_;
};

} // namespace c7ectl

#endif
