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
#include <mutex>
#include <thread>
#include <type_traits>

#include "commands/session.h"
#include "serve/meters.h"

namespace c7ectl {

class plugin_worker {
  public:
    explicit plugin_worker(session &s);
    ~plugin_worker();
    plugin_worker(const plugin_worker &) = delete;
    plugin_worker &operator=(const plugin_worker &) = delete;

    // Runs fn(session) on the worker thread after the calls queued before it and returns its
    // result; the calling (HTTP) thread waits.
    template <class F> auto call(F fn) -> std::invoke_result_t<F, session &>
    {
        using result = std::invoke_result_t<F, session &>;
        auto task = std::make_shared<std::packaged_task<result()>>(
            [this, fn = std::move(fn)]() mutable { return fn(session_); });
        std::future<result> done = task->get_future();
        enqueue([task] { (*task)(); });
        return done.get();
    }

    // The latest meter readings; a poll also keeps the level cycle running for a while.
    meter_board levels();

  private:
    void enqueue(std::function<void()> task);
    void run();

    session &session_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point last_poll_{};
    meter_cycle cycle_; // touched on the worker thread only, except its board (own lock)
    std::thread thread_;
};

} // namespace c7ectl

#endif
