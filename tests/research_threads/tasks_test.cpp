// Task queue: order, periods, removal, waiting and destruction.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvi_tasks.h"
#include "korvi_time.h"
#include "test_gate.h"

namespace {

using std::chrono::milliseconds;

// Records the order in which tasks ran.
class run_log_t {
public:
    void add(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.push_back(name);
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }
    size_t count(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& each : names_) n += each == name;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> names_;
};

struct named_task_t {
    run_log_t* log;
    std::string name;
    test_gate_t* gate;  // optional: the callback waits here first
};

void run_named(void* data) {
    named_task_t* task = static_cast<named_task_t*>(data);
    if (task->gate != nullptr) task->gate->pass();
    task->log->add(task->name);
}

class TaskQueue : public ::testing::Test {
protected:
    void SetUp() override {
        queue_ = korvi_tasks_context_create();
        ASSERT_NE(queue_, nullptr);
    }
    void TearDown() override {
        korvi_tasks_context_destroy(queue_);
        for (korvi_tasks_task_t* task : handles_) korvi_tasks_task_release(queue_, task);
    }
    korvi_tasks_task_t* add(named_task_t* task, int32_t period_ms = 0) {
        korvi_tasks_task_t* handle = period_ms == 0 ? korvi_tasks_task_add(queue_, run_named, task)
                                                    : korvi_tasks_task_add_periodic(queue_, run_named, task, period_ms);
        if (handle != nullptr) handles_.push_back(handle);
        return handle;
    }

    korvi_tasks_context_t* queue_ = nullptr;
    std::vector<korvi_tasks_task_t*> handles_;  // released after the queue is gone
    run_log_t log_;
};

TEST(ResearchTasks, MissingOrInvalidArgumentsGiveNoTask) {
    korvi_tasks_context_t* queue = korvi_tasks_context_create();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(korvi_tasks_task_add(nullptr, run_named, nullptr), nullptr);
    EXPECT_EQ(korvi_tasks_task_add(queue, nullptr, nullptr), nullptr);
    EXPECT_EQ(korvi_tasks_task_add_periodic(nullptr, run_named, nullptr, 10), nullptr);
    EXPECT_EQ(korvi_tasks_task_add_periodic(queue, nullptr, nullptr, 10), nullptr);
    EXPECT_EQ(korvi_tasks_task_add_periodic(queue, run_named, nullptr, -1), nullptr);
    korvi_tasks_task_remove(nullptr, nullptr);
    korvi_tasks_task_remove(queue, nullptr);
    korvi_tasks_task_release(queue, nullptr);
    korvi_tasks_task_wait(nullptr);
    korvi_tasks_context_destroy(nullptr);
    korvi_tasks_context_destroy(queue);
}

TEST_F(TaskQueue, OneShotTasksRunOldestFirstAndBeforePeriodicTasks) {
    test_gate_t gate;
    named_task_t blocker{&log_, "blocker", &gate};
    named_task_t periodic{&log_, "periodic", nullptr};
    named_task_t a{&log_, "a", nullptr}, b{&log_, "b", nullptr}, c{&log_, "c", nullptr};
    ASSERT_NE(add(&blocker), nullptr);
    ASSERT_TRUE(gate.wait_arrived());
    // The periodic task is due at once and queued before the one-shots.
    ASSERT_NE(add(&periodic, 60000), nullptr);
    ASSERT_NE(add(&a), nullptr);
    ASSERT_NE(add(&b), nullptr);
    ASSERT_NE(add(&c), nullptr);
    gate.open();
    ASSERT_TRUE(eventually([&] { return log_.count("periodic") == 1; }));
    const std::vector<std::string> expected{"blocker", "a", "b", "c", "periodic"};
    EXPECT_EQ(log_.names(), expected);
}

struct timed_task_t {
    std::mutex mutex;
    std::vector<uint64_t> starts;
    int busy_ms = 0;
};

void record_start(void* data) {
    timed_task_t* task = static_cast<timed_task_t*>(data);
    {
        std::lock_guard<std::mutex> lock(task->mutex);
        task->starts.push_back(get_time_ms());
    }
    std::this_thread::sleep_for(milliseconds(task->busy_ms));
}

// The period runs from the start of one run to the start of the next, not from
// the end of a run.
TEST_F(TaskQueue, PeriodicTaskKeepsItsPeriodFromStartToStart) {
    timed_task_t timed;
    timed.busy_ms = 300;
    const uint64_t added = get_time_ms();
    korvi_tasks_task_t* task = korvi_tasks_task_add_periodic(queue_, record_start, &timed, 400);
    ASSERT_NE(task, nullptr);
    handles_.push_back(task);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(timed.mutex);
        return timed.starts.size() >= 4;
    }));
    korvi_tasks_task_remove(queue_, task);
    korvi_tasks_task_wait(task);
    std::lock_guard<std::mutex> lock(timed.mutex);
    EXPECT_LT(timed.starts[0] - added, 5000u) << "the first run is not immediate";
    // The worker reads its clock just before it calls the task, so a pause of
    // the worker in between may shorten one measured interval by a little.
    for (size_t i = 1; i < 4; ++i) EXPECT_GE(timed.starts[i] - timed.starts[i - 1], 380u) << i;
    // Start to start the three intervals take 1200 ms; measured from the end of
    // each run they would take 2100 ms.
    EXPECT_LT(timed.starts[3] - timed.starts[0], 1900u);
}

struct remover_t {
    korvi_tasks_context_t* queue;
    korvi_tasks_task_t* self = nullptr;
    std::atomic<int> runs{0};
    int remove_on_run = 3;
};

void remove_itself(void* data) {
    remover_t* remover = static_cast<remover_t*>(data);
    if (++remover->runs == remover->remove_on_run) korvi_tasks_task_remove(remover->queue, remover->self);
}

TEST_F(TaskQueue, PeriodicTaskRemovedFromItsOwnCallbackEndsAfterThatRun) {
    remover_t remover;
    remover.queue = queue_;
    test_gate_t gate;
    named_task_t blocker{&log_, "blocker", &gate};
    ASSERT_NE(add(&blocker), nullptr);  // holds the worker until the handle is stored
    ASSERT_TRUE(gate.wait_arrived());
    remover.self = korvi_tasks_task_add_periodic(queue_, remove_itself, &remover, 5);
    ASSERT_NE(remover.self, nullptr);
    handles_.push_back(remover.self);
    gate.open();
    korvi_tasks_task_wait(remover.self);
    EXPECT_EQ(remover.runs, 3);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(remover.runs, 3);
}

TEST_F(TaskQueue, RemovingARunningTaskWaitsForItsCallback) {
    for (int32_t period : {0, 5}) {
        SCOPED_TRACE(period);
        test_gate_t gate;
        named_task_t task{&log_, "task" + std::to_string(period), &gate};
        korvi_tasks_task_t* handle = add(&task, period);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(gate.wait_arrived());
        korvi_tasks_task_remove(queue_, handle);
        std::atomic<bool> waited{false};
        std::thread waiter([&] {
            korvi_tasks_task_wait(handle);
            waited = true;
        });
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_FALSE(waited) << "wait returned while the callback still ran";
        gate.open();
        waiter.join();
        EXPECT_EQ(log_.count(task.name), 1u);
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_EQ(log_.count(task.name), 1u) << "a removed periodic task ran again";
    }
}

TEST_F(TaskQueue, RemovingAQueuedTaskDropsItWithoutRunning) {
    test_gate_t gate;
    named_task_t blocker{&log_, "blocker", &gate};
    named_task_t queued{&log_, "queued", nullptr};
    named_task_t later{&log_, "later", nullptr};
    ASSERT_NE(add(&blocker), nullptr);
    ASSERT_TRUE(gate.wait_arrived());
    korvi_tasks_task_t* handle = add(&queued);
    ASSERT_NE(handle, nullptr);
    korvi_tasks_task_remove(queue_, handle);
    korvi_tasks_task_wait(handle);            // returns at once: it left the queue
    korvi_tasks_task_remove(queue_, handle);  // no longer queued: ignored
    korvi_tasks_task_t* last = add(&later);
    ASSERT_NE(last, nullptr);
    gate.open();
    korvi_tasks_task_wait(last);
    const std::vector<std::string> expected{"blocker", "later"};
    EXPECT_EQ(log_.names(), expected);
}

struct slow_result_t {
    std::atomic<bool> finished{false};
};

void slow_result(void* data) {
    std::this_thread::sleep_for(milliseconds(50));
    static_cast<slow_result_t*>(data)->finished = true;
}

TEST_F(TaskQueue, WaitOnAOneShotTaskReturnsAfterItsCallback) {
    // Also from several waiters at once, as a synchronous call and a remover may.
    slow_result_t result;
    korvi_tasks_task_t* task = korvi_tasks_task_add(queue_, slow_result, &result);
    ASSERT_NE(task, nullptr);
    handles_.push_back(task);
    std::atomic<int> saw_finished{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            korvi_tasks_task_wait(task);
            saw_finished += result.finished ? 1 : 0;
        });
    }
    korvi_tasks_task_wait(task);
    EXPECT_TRUE(result.finished);
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(saw_finished, 3);
    korvi_tasks_task_wait(task);  // a later wait returns at once
}

void add_follow_up(void* data);

struct chain_t {
    korvi_tasks_context_t* queue;
    run_log_t* log;
    int left;
};

void add_follow_up(void* data) {
    chain_t* chain = static_cast<chain_t*>(data);
    run_log_t* log = chain->log;
    if (--chain->left > 0) {
        korvi_tasks_task_t* next = korvi_tasks_task_add(chain->queue, add_follow_up, chain);
        korvi_tasks_task_release(chain->queue, next);  // the queue keeps its own reference
    }
    // Logged last: the test returns, and the chain on its stack goes, once it
    // has counted every link.
    log->add("link");
}

TEST_F(TaskQueue, CallbacksMayAddTasksToTheirOwnQueueAndReleasedTasksStillRun) {
    chain_t chain{queue_, &log_, 5};
    korvi_tasks_task_t* first = korvi_tasks_task_add(queue_, add_follow_up, &chain);
    ASSERT_NE(first, nullptr);
    korvi_tasks_task_release(queue_, first);
    EXPECT_TRUE(eventually([&] { return log_.count("link") == 5; }));
}

struct overrunning_t {
    std::atomic<int> runs{0};
    int busy_ms = 0;
};

void overrun(void* data) {
    overrunning_t* task = static_cast<overrunning_t*>(data);
    ++task->runs;
    std::this_thread::sleep_for(milliseconds(task->busy_ms));
}

// A periodic task that takes longer than its period neither starves the other
// periodic tasks nor keeps the queue from being destroyed.
TEST(ResearchTasks, OverrunningPeriodicTaskDoesNotStarveOthersOrBlockDestroy) {
    korvi_tasks_context_t* queue = korvi_tasks_context_create();
    ASSERT_NE(queue, nullptr);
    overrunning_t slow, quick;
    slow.busy_ms = 20;
    korvi_tasks_task_t* slow_task = korvi_tasks_task_add_periodic(queue, overrun, &slow, 5);
    korvi_tasks_task_t* quick_task = korvi_tasks_task_add_periodic(queue, overrun, &quick, 5);
    ASSERT_NE(slow_task, nullptr);
    ASSERT_NE(quick_task, nullptr);
    EXPECT_TRUE(eventually([&] { return quick.runs >= 5 && slow.runs >= 5; }));
    korvi_tasks_context_destroy(queue);  // the test's time-out catches a hang
    korvi_tasks_task_release(queue, slow_task);
    korvi_tasks_task_release(queue, quick_task);
}

// Destroying a queue runs every one-shot task queued before it, drops the
// periodic tasks that are not due, wakes their waiters, and leaves the
// caller's handles valid until they are released.
TEST(ResearchTasks, DestroyRunsQueuedTasksAndReleasesTheRest) {
    run_log_t log;
    korvi_tasks_context_t* queue = korvi_tasks_context_create();
    ASSERT_NE(queue, nullptr);
    test_gate_t gate;
    named_task_t periodic{&log, "periodic", nullptr};
    named_task_t blocker{&log, "blocker", &gate};
    named_task_t a{&log, "a", nullptr}, b{&log, "b", nullptr}, c{&log, "c", nullptr};
    named_task_t queue_owned{&log, "queue-owned", nullptr};
    korvi_tasks_task_t* periodic_task = korvi_tasks_task_add_periodic(queue, run_named, &periodic, 3600000);
    ASSERT_NE(periodic_task, nullptr);
    ASSERT_TRUE(eventually([&] { return log.count("periodic") == 1; }));
    // One periodic task that only the queue holds, freed with it.
    korvi_tasks_task_t* owned_by_queue = korvi_tasks_task_add_periodic(queue, run_named, &queue_owned, 3600000);
    ASSERT_NE(owned_by_queue, nullptr);
    korvi_tasks_task_release(queue, owned_by_queue);
    ASSERT_TRUE(eventually([&] { return log.count("queue-owned") == 1; }));
    korvi_tasks_task_t* handles[4] = {
        korvi_tasks_task_add(queue, run_named, &blocker), korvi_tasks_task_add(queue, run_named, &a),
        korvi_tasks_task_add(queue, run_named, &b), korvi_tasks_task_add(queue, run_named, &c)};
    for (auto* handle : handles) ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(gate.wait_arrived());

    std::atomic<bool> periodic_waited{false};
    std::thread periodic_waiter([&] {
        korvi_tasks_task_wait(periodic_task);
        periodic_waited = true;
    });
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        korvi_tasks_context_destroy(queue);
        destroyed = true;
    });
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(destroyed) << "destroy did not wait for the running task";
    gate.open();
    destroyer.join();
    periodic_waiter.join();
    EXPECT_TRUE(periodic_waited);

    const std::vector<std::string> expected{"periodic", "queue-owned", "blocker", "a", "b", "c"};
    EXPECT_EQ(log.names(), expected);
    for (auto* handle : handles) korvi_tasks_task_wait(handle);
    korvi_tasks_task_wait(periodic_task);
    // The queue is gone; the handles are still released exactly once each.
    for (auto* handle : handles) korvi_tasks_task_release(queue, handle);
    korvi_tasks_task_release(queue, periodic_task);
}

// Several threads add, remove, wait for and release tasks at once.
TEST(ResearchTasks, ConcurrentUseFromSeveralThreads) {
    korvi_tasks_context_t* queue = korvi_tasks_context_create();
    ASSERT_NE(queue, nullptr);
    std::atomic<int> runs{0};
    auto count = [](void* data) { ++*static_cast<std::atomic<int>*>(data); };
    std::vector<std::thread> users;
    for (int user = 0; user < 3; ++user) {
        users.emplace_back([&, user] {
            for (int i = 0; i < 100; ++i) {
                korvi_tasks_task_t* task = (i % 4 == 3) ? korvi_tasks_task_add_periodic(queue, count, &runs, 1)
                                                        : korvi_tasks_task_add(queue, count, &runs);
                ASSERT_NE(task, nullptr);
                if (i % 4 != 0 || user == 0) korvi_tasks_task_remove(queue, task);
                if (i % 2 == 0 || i % 4 == 3) korvi_tasks_task_wait(task);
                korvi_tasks_task_release(queue, task);
            }
        });
    }
    for (auto& user : users) user.join();
    korvi_tasks_context_destroy(queue);
    EXPECT_GT(runs, 0);
}

}  // namespace

namespace {

struct owned_data_t {
    std::atomic<int>* ran;
    std::atomic<int>* discarded;
};

void run_owned(void* data) {
    owned_data_t* owned = static_cast<owned_data_t*>(data);
    ++*owned->ran;
    delete owned;
}

void discard_owned(void* data) {
    owned_data_t* owned = static_cast<owned_data_t*>(data);
    ++*owned->discarded;
    delete owned;
}

}  // namespace

// A task that owns its data frees it when it runs; the discard function is
// for tasks the queue drops without running, and a task that ran is never
// discarded, also when the queue goes right after it. Under the address
// sanitizer a double or missing free fails the test.
TEST(ResearchTasks, DiscardableTasksFreeTheirDataExactlyOnce) {
    std::atomic<int> ran{0}, discarded{0};
    for (int round = 0; round < 20; ++round) {
        korvi_tasks_context_t* queue = korvi_tasks_context_create();
        ASSERT_NE(queue, nullptr);
        for (int i = 0; i < 5; ++i) {
            korvi_tasks_task_t* task =
                korvi_tasks_task_add_discardable(queue, run_owned, new owned_data_t{&ran, &discarded}, discard_owned);
            ASSERT_NE(task, nullptr);
            korvi_tasks_task_release(queue, task);
        }
        korvi_tasks_context_destroy(queue);
    }
    EXPECT_EQ(ran + discarded, 100);
    EXPECT_EQ(discarded, 0) << "tasks queued before the destroy all run";
    EXPECT_EQ(korvi_tasks_task_add_discardable(nullptr, run_owned, nullptr, discard_owned), nullptr);
}
