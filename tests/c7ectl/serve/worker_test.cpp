// SPDX-License-Identifier: MIT
// The serve worker's queue: a setting's write superseded while it waits answers without running
// and the later one is made, last; reads go ahead of the writes waiting. Every step waits on
// the queue's own state (a held call, the count of calls waiting), never on a time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "serve/level_schedule.h"
#include "serve/worker.h"

namespace {

using namespace c7ectl;

// Holds the worker in a call until released, so that the calls made meanwhile queue up.
struct held_worker {
    session s;
    plugin_worker worker{s};
    std::promise<void> release;
    std::thread holder;
    std::vector<std::string> ran;

    held_worker()
    {
        std::promise<void> entered;
        auto inside = entered.get_future();
        auto until = release.get_future().share();
        holder = std::thread([this, &entered, until] {
            worker.call([&entered, until](session &) {
                entered.set_value();
                until.wait();
                return 0;
            });
        });
        inside.wait();
    }
    ~held_worker()
    {
        if (holder.joinable()) {
            release.set_value();
            holder.join();
        }
    }
    // Waits until `n` calls wait in the queue.
    void wait_queued(size_t n)
    {
        while (worker.queued() < n)
            std::this_thread::yield();
    }
    void go()
    {
        release.set_value();
        holder.join();
    }
};

// One call made while the worker is held: a write of a setting (`key`), a call of no key in
// the order they came (a selection, a snapshot), or a read.
struct queued {
    const char *key; // nullptr: no key
    const char *name;
    queue_lane lane = queue_lane::in_order;
    int supersedes = -1; // the index of the call it makes moot, or -1
};

struct queue_case {
    const char *what;
    std::vector<queued> calls;
    std::vector<std::string> answers;
    std::vector<std::string> ran;
};

TEST(WorkerQueue, ALaterWriteOfTheSameKeySupersedesTheOneWaitingUnlessAnotherKindIsBetween)
{
    const queue_case cases[] = {
        {"band A three times, band B between them: A's first two give way to its third, which "
         "runs last, where the record keeps it",
         {{"band A", "A1"}, {"band B", "B1"}, {"band A", "A2", queue_lane::in_order, 0},
          {"band A", "A3", queue_lane::in_order, 2}},
         {"A1 superseded", "B1 made", "A2 superseded", "A3 made"},
         {"B1", "A3"}},
        {"a selection between two writes of a band sees the first: neither gives way",
         {{"band A", "A1"}, {nullptr, "select"}, {"band A", "A2"}},
         {"A1 made", "select made", "A2 made"},
         {"A1", "select", "A2"}},
        {"a read between them goes first and stops nothing",
         {{"gain out", "G1"}, {nullptr, "state", queue_lane::read},
          {"gain out", "G2", queue_lane::in_order, 0}},
         {"G1 superseded", "state made", "G2 made"},
         {"state", "G2"}},
        {"two settings of one command and port apart: each keeps its own",
         {{"gain out", "G1"}, {"gain in", "I1"}, {"mute out", "M1"},
          {"gain out", "G2", queue_lane::in_order, 0}},
         {"G1 superseded", "I1 made", "M1 made", "G2 made"},
         {"I1", "M1", "G2"}},
    };
    for (const queue_case &c : cases) {
        SCOPED_TRACE(c.what);
        held_worker h;
        std::vector<std::future<std::string>> answers;
        for (const queued &q : c.calls) {
            const size_t before = h.worker.queued();
            answers.push_back(std::async(std::launch::async, [&h, q] {
                const std::string name = q.name;
                auto run = [&h, name](session &) {
                    h.ran.push_back(name);
                    return name + " made";
                };
                if (q.key != nullptr)
                    return h.worker.call_superseding(q.key, run, name + " superseded");
                return h.worker.call(run, q.lane);
            }));
            // A superseding call answers the one it makes moot; the count of calls waiting stays.
            if (q.supersedes >= 0) {
                answers[static_cast<size_t>(q.supersedes)].wait();
                continue;
            }
            // Else it joins the queue, and no call held in it may have been answered meanwhile.
            bool answered = false;
            while (h.worker.queued() < before + 1 && !answered) {
                for (size_t i = 0; i + 1 < answers.size(); ++i)
                    answered = answered || answers[i].wait_for(std::chrono::seconds(0)) ==
                                               std::future_status::ready;
            }
            if (answered) {
                ADD_FAILURE() << q.name << " made an earlier call moot";
                break;
            }
        }
        h.go();
        std::vector<std::string> got;
        for (auto &a : answers)
            got.push_back(a.get());
        EXPECT_EQ(got, c.answers);
        EXPECT_EQ(h.ran, c.ran);
    }
}

TEST(WorkerQueue, ReadsGoAheadOfTheWritesWaitingInTheOrderTheyCame)
{
    held_worker h;
    std::vector<std::future<int>> answers;
    const std::vector<std::pair<std::string, queue_lane>> calls = {
        {"write 1", queue_lane::in_order},
        {"write 2", queue_lane::in_order},
        {"read 1", queue_lane::read},
        {"read 2", queue_lane::read}};
    for (const auto &[name, lane] : calls) {
        const size_t before = h.worker.queued();
        answers.push_back(std::async(std::launch::async, [&h, name = name, lane = lane] {
            return h.worker.call(
                [&h, name](session &) {
                    h.ran.push_back(name);
                    return 0;
                },
                lane);
        }));
        h.wait_queued(before + 1);
    }
    h.go();
    for (auto &a : answers)
        a.get();
    EXPECT_EQ(h.ran, (std::vector<std::string>{"read 1", "read 2", "write 1", "write 2"}));
}

} // namespace

// When the plug-in's thread reads a meter against the requests: a table of moments.
TEST(LevelSchedule, RequestsFirstMetersNotStarvedNoSettlingReadJustAfterAWrite)
{
    using namespace std::chrono_literals;
    struct moment {
        const char *what;
        bool waiting, wanted, settles;
        std::chrono::milliseconds since_read, since_write;
        next_work expected;
    };
    const std::vector<moment> moments = {
        {"no page polls: requests only", true, false, true, 9000ms, 9000ms, next_work::request},
        {"no page polls, nothing waits", false, false, true, 9000ms, 9000ms, next_work::wait},
        {"a request waits, meters read lately", true, true, true, 100ms, 9000ms,
         next_work::request},
        {"a stream of requests: the meters' turn", true, true, true, 500ms, 0ms,
         next_work::meter_read},
        {"idle long after a write", false, true, true, 100ms, 1000ms, next_work::meter_read},
        {"just after a write: no settling read", false, true, true, 100ms, 999ms,
         next_work::wait},
        {"just after a write: a read that waits nothing", false, true, false, 100ms, 10ms,
         next_work::meter_read},
        {"writes every second for 5 s: the meters' turn", false, true, true, 5000ms, 10ms,
         next_work::meter_read},
    };
    for (const moment &m : moments) {
        schedule_state state;
        state.requests_waiting = m.waiting;
        state.meters_wanted = m.wanted;
        state.next_read_settles = m.settles;
        state.since_read = m.since_read;
        state.since_write = m.since_write;
        EXPECT_EQ(choose_next(state), m.expected) << m.what;
    }
}
