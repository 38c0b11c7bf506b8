// SPDX-License-Identifier: MIT
// The serve worker's queue: a band write superseded while it waits answers without running and
// the later one is made in its place; reads go ahead of the writes waiting. Every step waits on
// the queue's own state (a held call, the count of calls waiting), never on a time.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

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

TEST(WorkerQueue, ALaterWriteOfTheSameKeySupersedesTheOneWaiting)
{
    held_worker h;
    std::vector<std::future<std::string>> answers;
    // band A three times, band B once between them: A's first two give way to its third.
    struct write {
        const char *key;
        const char *name;
        int supersedes; // the index of the write it takes the place of, or -1
    };
    const write writes[] = {
        {"band A", "A1", -1}, {"band B", "B1", -1}, {"band A", "A2", 0}, {"band A", "A3", 2}};
    size_t waiting = 0;
    for (const write &w : writes) {
        const size_t before = h.worker.queued();
        answers.push_back(std::async(std::launch::async, [&h, w] {
            const std::string name = w.name;
            return h.worker.call_superseding(
                w.key,
                [&h, name](session &) {
                    h.ran.push_back(name);
                    return name + " made";
                },
                name + " superseded");
        }));
        // A superseding call answers the one it replaces; the count of calls waiting stays.
        if (w.supersedes >= 0) {
            answers[static_cast<size_t>(w.supersedes)].wait();
        } else {
            ++waiting;
            h.wait_queued(before + 1);
        }
    }
    EXPECT_EQ(h.worker.queued(), waiting);
    h.go();
    std::vector<std::string> got;
    for (auto &a : answers)
        got.push_back(a.get());
    EXPECT_EQ(got, (std::vector<std::string>{"A1 superseded", "B1 made", "A2 superseded",
                                              "A3 made"}));
    // A3 takes A1's place in the queue, ahead of B1.
    EXPECT_EQ(h.ran, (std::vector<std::string>{"A3", "B1"}));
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
