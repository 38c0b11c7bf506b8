// SPDX-License-Identifier: MIT
// The one thread that owns the console session while `serve` runs.
//
// The plug-in is single-threaded by contract and so is the emulated codec's control API, while
// requests come from many connections at once. Every request hands its work to this thread
// through a queue and waits for the result (on the HTTP side's answering thread, its connection
// parked, so that nothing else waits behind it), and between requests this thread reads the
// level meters.
#include "serve/worker.h"

#include "serve/level_schedule.h"
#include "serve/trace.h"

namespace c7ectl {

namespace {

// How long the page's last poll keeps the level cycle going, and the pause between two level
// reads (requests are taken at once; the pause only spaces the reads: a meter followed alone
// waits no settling once its readback is in place, and is read again after this). When a read
// is due against the requests: serve/level_schedule.h.
constexpr auto poll_keeps_cycle = std::chrono::seconds(3);
constexpr auto level_pause = std::chrono::milliseconds(50);

} // namespace

plugin_worker::plugin_worker(session &s) : session_(s), thread_([this] { run(); }) {}

plugin_worker::~plugin_worker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void plugin_worker::enqueue(queued_call t, queue_lane lane)
{
    {
        std::lock_guard lock(mutex_);
        if (!t.key.empty()) {
            // The latest waiting call of the key gives way, and the later one joins the queue
            // at its end, as the record keeps it: last. A call of no key (a selection, a
            // reload, a snapshot) between them sees the earlier write, so none gives way
            // across it.
            for (auto at = tasks_.rbegin(); at != tasks_.rend() && (at->read || !at->key.empty());
                 ++at) {
                if (at->key == t.key) {
                    at->drop();
                    tasks_.erase(std::next(at).base());
                    break;
                }
            }
        }
        if (lane == queue_lane::read) {
            t.read = true;
            auto at = tasks_.begin();
            while (at != tasks_.end() && at->read)
                ++at;
            tasks_.insert(at, std::move(t));
        } else {
            tasks_.push_back(std::move(t));
        }
    }
    wake_.notify_all();
}

size_t plugin_worker::queued()
{
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

bool plugin_worker::busy()
{
    std::lock_guard lock(mutex_);
    return busy_;
}

meter_board plugin_worker::levels()
{
    {
        std::lock_guard lock(mutex_);
        last_poll_ = std::chrono::steady_clock::now();
    }
    return cycle_.board();
}

void plugin_worker::follow(int meter) { cycle_.set_focus(meter); }

void plugin_worker::run()
{
    auto last_step = std::chrono::steady_clock::now();
    auto last_write = last_step - std::chrono::hours(1);
    for (;;) {
        std::function<void()> next;
        bool next_writes = false;
        bool read_levels = false;
        next_work work = next_work::wait;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, level_pause, [this] { return stopping_ || !tasks_.empty(); });
            // Calls already queued still get their answer.
            if (stopping_ && tasks_.empty())
                return;
            const auto now = std::chrono::steady_clock::now();
            read_levels = now - last_poll_ < poll_keeps_cycle;
            schedule_state state;
            state.requests_waiting = !tasks_.empty();
            state.meters_wanted = read_levels && session_.life.initialised();
            state.next_read_settles = state.meters_wanted && cycle_.next_settles();
            state.since_read = now - last_step;
            state.since_write = now - last_write;
            work = choose_next(state);
            if (work == next_work::request) {
                next = std::move(tasks_.front().run);
                next_writes = !tasks_.front().read;
                tasks_.pop_front();
                busy_ = true;
            }
        }
        if (next) {
            next();
            std::lock_guard lock(mutex_);
            busy_ = false;
            if (next_writes)
                last_write = std::chrono::steady_clock::now();
            continue;
        }
        cycle_.set_running(read_levels);
        if (work == next_work::meter_read) {
            cycle_.step(session_);
            // The readback routing the cycle wrote is no action of the user's: keep it out of
            // the next action's trace.
            forget_writes(session_);
            // From the read's end: one that settled must not make the next one due at once,
            // ahead of the requests that waited for it.
            last_step = std::chrono::steady_clock::now();
        }
    }
}

} // namespace c7ectl
