// The stream modules on an engine device of a simulated eye tracker, with the
// subscription list, time conversion and tracker properties replaced by
// stand-ins (stream_stand_ins.h). A pump thread of the test delivers as the
// layer's stream pump does. Each test has its own 127.0.32.x address.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvi_api.h"
#include "korvi_device.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_streams.h"
#include "sim_device.h"
#include "stream_stand_ins.h"
#include "thread_count.h"

#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"

namespace {

const int kWaitMs = 30000;

bool wait_for(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class StreamModules : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gaze_data_stream_initialize(), 0);
        ASSERT_EQ(hmd_gaze_data_stream_initialize(), 0);
        ASSERT_EQ(time_synchronization_data_stream_initialize(), 0);
        ASSERT_EQ(external_signal_stream_initialize(), 0);
        ASSERT_EQ(notification_stream_initialize(), 0);
        ASSERT_EQ(eye_image_stream_initialize(), 0);
    }

    void TearDown() override {
        stand_ins::destroy_eyetracker(tracker);
        stop_pump();
        stand_ins::set_device(nullptr);
        if (device_ != nullptr) korvi_device_destroy(device_);
        if (api_ != nullptr) korvi_api_destroy(api_);
        fc_api_context = nullptr;
        device_ = nullptr;
        api_ = nullptr;
        EXPECT_EQ(eye_image_stream_terminate(), 0);
        EXPECT_EQ(notification_stream_terminate(), 0);
        EXPECT_EQ(external_signal_stream_terminate(), 0);
        EXPECT_EQ(time_synchronization_data_stream_terminate(), 0);
        EXPECT_EQ(hmd_gaze_data_stream_terminate(), 0);
        EXPECT_EQ(gaze_data_stream_terminate(), 0);
        EXPECT_EQ(stand_ins::order_checks_after_removal(), 0);
        sims_.clear();
    }

    // A simulated tracker with the plans given, an engine device on it and a
    // pump thread.
    sim::device& start(const std::string& address, const std::map<uint32_t, sim::stream_plan>& plans,
                       const std::function<void(sim::device_state&)>& setup = nullptr) {
        sim::options o;
        o.address = address;
        sims_.emplace_back(new sim::device(o));
        sim::device& sim = *sims_.back();
        for (const auto& p : plans) sim.set_stream(p.first, p.second);
        // The engine takes sync port events from a listed stream only.
        sim.with_state([](sim::device_state& state) {
            state.stream_types.push_back({sim::device_stream_id(10), 14, "sync port", "External signal"});
        });
        if (setup) sim.with_state(setup);
        EXPECT_TRUE(sim.start());
        EXPECT_EQ(korvi_api_create(&api_, nullptr, nullptr), KORVI_ERROR_NO_ERROR);
        fc_api_context = api_;
        EXPECT_EQ(korvi_device_create(api_, sim.url().c_str(), &device_), KORVI_ERROR_NO_ERROR);
        stand_ins::set_device(device_);
        stop_ = false;
        pump_ = std::thread([this] {
            korvi_device_t* devices[1] = {device_};
            while (!stop_) {
                korvi_wait_for_callbacks(nullptr, 1, devices);
                korvi_device_process_callbacks(device_);
            }
        });
        return sim;
    }

    void stop_pump() {
        stop_ = true;
        if (pump_.joinable()) pump_.join();
    }

    char tracker_storage_ = 0;
    KorviNyrEyeTracker* tracker = reinterpret_cast<KorviNyrEyeTracker*>(&tracker_storage_);
    korvi_api_t* api_ = nullptr;
    korvi_device_t* device_ = nullptr;
    std::vector<std::unique_ptr<sim::device>> sims_;
    std::atomic<bool> stop_{false};
    std::thread pump_;
};

sim::stream_plan at(uint32_t rate_hz) {
    sim::stream_plan plan;
    plan.rate_hz = rate_hz;
    return plan;
}

std::atomic<int> gaze_count{0};
void count_gaze(KorviNyrGazeData*, void*) { ++gaze_count; }

// Unsubscribing while 1200 Hz gaze flows: the engine stream goes before the
// gaze order record, so no sample is checked against a removed record, and
// nothing arrives once the unsubscription has run.
TEST_F(StreamModules, GazeUnsubscribeWhileSamplesFlow) {
    sim::device& sim = start("127.0.32.1", {{1, at(1200)}});
    gaze_count = 0;
    for (int round = 0; round < 5; ++round) {
        const int before = gaze_count;
        ASSERT_EQ(korvi_nyr_subscribe_to_gaze_data(tracker, count_gaze, nullptr), 0);
        ASSERT_TRUE(wait_for([&] { return gaze_count >= before + 20; }));
        ASSERT_EQ(korvi_nyr_unsubscribe_from_gaze_data(tracker, count_gaze), 0);
        stand_ins::settle();
        EXPECT_EQ(stand_ins::order_records(), 0);
        const int after = gaze_count;
        const uint64_t sent = sim.samples_sent(1);
        // The device keeps sending for a while (the stop request may be on
        // its way); nothing more reaches the subscriber.
        sim.wait_for_samples_sent(1, sent + 30, 500);
        EXPECT_EQ(gaze_count, after);
    }
    EXPECT_EQ(stand_ins::order_checks_after_removal(), 0);
    EXPECT_EQ(stand_ins::items(), 0);
}

struct blocking_subscriber {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    std::atomic<int> calls{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> calls_after_destroy{0};
};

void blocking_callback(KorviNyrGazeData*, void* user_data) {
    auto* b = static_cast<blocking_subscriber*>(user_data);
    if (b->destroyed) ++b->calls_after_destroy;
    if (b->calls++ == 0) {
        std::unique_lock<std::mutex> lock(b->mutex);
        b->inside = true;
        b->changed.notify_all();
        b->changed.wait(lock, [&] { return b->release; });
    }
}

void identifying(void*, void*) {}
void destroy_subscriber(void* user_data) { ++static_cast<blocking_subscriber*>(user_data)->destroyed; }

// A _full subscription whose user data is in use by a running delivery: the
// destroy function waits for that delivery and runs once.
TEST_F(StreamModules, FullSubscriptionDestroyedOnceAfterRunningDelivery) {
    start("127.0.32.2", {{1, at(1200)}});
    blocking_subscriber b;
    const KorviNyrSubscriptionMetaData meta = {identifying, destroy_subscriber};
    const KorviNyrSubscriptionMetaData no_user_data = {identifying, destroy_subscriber};
    EXPECT_EQ(korvi_nyr_subscribe_to_gaze_data_full(tracker, blocking_callback, nullptr, &no_user_data), 10);
    ASSERT_EQ(korvi_nyr_subscribe_to_gaze_data_full(tracker, blocking_callback, &b, &meta), 0);
    {
        std::unique_lock<std::mutex> lock(b.mutex);
        ASSERT_TRUE(b.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return b.inside; }));
    }
    // The callback is not the key: nothing is removed.
    EXPECT_EQ(korvi_nyr_unsubscribe_from_gaze_data(tracker, blocking_callback), 0);
    EXPECT_EQ(gaze_data_stream_unsubscribe(tracker, reinterpret_cast<stream_callback_t>(identifying)), 0);
    EXPECT_EQ(b.destroyed, 0);  // the delivery still holds the user data
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        b.release = true;
        b.changed.notify_all();
    }
    ASSERT_TRUE(wait_for([&] { return b.destroyed == 1; }));
    stand_ins::settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_EQ(b.calls_after_destroy, 0);
}

struct hmd_subscriber {
    std::atomic<int> samples{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> calls_after_destroy{0};
};

void on_hmd(KorviNyrHMDGazeData*, void* user_data) {
    auto* h = static_cast<hmd_subscriber*>(user_data);
    if (h->destroyed) ++h->calls_after_destroy;
    ++h->samples;
}
void hmd_key(void*, void*) {}
void destroy_hmd_subscriber(void* user_data) { ++static_cast<hmd_subscriber*>(user_data)->destroyed; }

// A _full head-mounted gaze subscription: samples of the wearable stream
// reach the callback with the user data; the identifying function is the key
// (the callback is not), and the destroy function runs once when it goes.
TEST_F(StreamModules, HeadMountedFullSubscription) {
    // The engine takes wearable samples from a listed stream only.
    start("127.0.32.8", {{6, at(200)}}, [](sim::device_state& state) {
        state.stream_types.push_back({sim::device_stream_id(6), 15, "wearable", "Wearable data"});
    });
    hmd_subscriber h;
    const KorviNyrSubscriptionMetaData meta = {hmd_key, destroy_hmd_subscriber};
    EXPECT_EQ(korvi_nyr_subscribe_to_hmd_gaze_data_full(tracker, on_hmd, nullptr, &meta), 10);
    ASSERT_EQ(korvi_nyr_subscribe_to_hmd_gaze_data_full(tracker, on_hmd, &h, &meta), 0);
    ASSERT_TRUE(wait_for([&] { return h.samples >= 5; }));
    EXPECT_EQ(korvi_nyr_unsubscribe_from_hmd_gaze_data(tracker, on_hmd), 0);
    stand_ins::settle();
    const int before = h.samples;
    ASSERT_TRUE(wait_for([&] { return h.samples >= before + 3; }));
    EXPECT_EQ(h.destroyed, 0);
    EXPECT_EQ(korvi_nyr_unsubscribe_from_hmd_gaze_data(tracker, reinterpret_cast<KorviNyrHMDGazeDataCallback>(hmd_key)),
              0);
    ASSERT_TRUE(wait_for([&] { return h.destroyed == 1; }));
    stand_ins::settle();
    const int after = h.samples;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(h.samples, after);
    EXPECT_EQ(h.destroyed, 1);
    EXPECT_EQ(h.calls_after_destroy, 0);
}

struct image_seen {
    std::mutex mutex;
    std::vector<KorviNyrEyeImage> plain;
    std::map<int64_t, std::set<const void*>> gif_pointers;  // by device time stamp
    std::vector<std::string> gif_heads;
    int gif_calls = 0;
    std::vector<uint8_t> first_pixels;
};

void on_plain_image(KorviNyrEyeImage* image, void* user_data) {
    auto* s = static_cast<image_seen*>(user_data);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->plain.empty()) {
        const uint8_t* p = static_cast<const uint8_t*>(image->image_data);
        s->first_pixels.assign(p, p + image->image_size);
    }
    s->plain.push_back(*image);
}

void on_gif(KorviNyrEyeImageGif* gif, void* user_data) {
    auto* s = static_cast<image_seen*>(user_data);
    std::lock_guard<std::mutex> lock(s->mutex);
    ++s->gif_calls;
    s->gif_pointers[gif->device_time_stamp].insert(gif->image_data);
    s->gif_heads.push_back(std::string(static_cast<const char*>(gif->image_data), 6));
}
void on_gif_too(KorviNyrEyeImageGif* gif, void* user_data) { on_gif(gif, user_data); }
void on_gif_never_subscribed(KorviNyrEyeImageGif*, void*) {}

// Image sizes in 64 bits; a GIF only for 8-bit images without padding,
// made once per image for every GIF subscriber.
TEST_F(StreamModules, EyeImageSizesAndGifPictures) {
    struct shape {
        uint32_t width, height, bits;
        int64_t size;
        int32_t padding;
        bool gif;
        uint32_t stored_bits;  // 0: packed
    } shapes[] = {
        {640, 480, 8, 307200, 0, true, 0}, {640, 480, 16, 614400, 0, false, 0},
        {3, 1, 12, 4, 1, false, 0},  // 36 bits sent in 5 bytes: 13 bits stored per pixel
        {64, 48, 4, 1536, 0, false, 0},    {640, 480, 8, 614400, 8, false, 16},  // 8-bit pixels in 16-bit words
    };
    int n = 0;
    for (const shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << "x" << s.bits);
        if (n > 0) {
            TearDown();
            SetUp();
        }
        sim::stream_plan plan = at(20);
        plan.image_width = s.width;
        plan.image_height = s.height;
        plan.image_bits = s.bits;
        plan.image_stored_bits = s.stored_bits;
        start("127.0.32." + std::to_string(10 + n++), {{9, plan}});
        image_seen seen;
        ASSERT_EQ(korvi_nyr_subscribe_to_eye_image_as_gif(tracker, on_gif, &seen), 0);
        ASSERT_EQ(korvi_nyr_subscribe_to_eye_image_as_gif(tracker, on_gif_too, &seen), 0);
        ASSERT_EQ(korvi_nyr_subscribe_to_eye_image(tracker, on_plain_image, &seen), 0);
        // A callback holds one kind per tracker: the second is ignored.
        ASSERT_EQ(korvi_nyr_subscribe_to_eye_image_as_gif(
                      tracker, reinterpret_cast<KorviNyrEyeImageGifCallback>(on_plain_image), &seen),
                  0);
        ASSERT_TRUE(wait_for([&] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            return seen.plain.size() >= 3;
        }));
        // Checked while the pump is stopped: the callbacks take the same mutex.
        stop_pump();
        std::lock_guard<std::mutex> lock(seen.mutex);
        const KorviNyrEyeImage& first = seen.plain.front();
        EXPECT_EQ(first.image_size, s.size);
        EXPECT_EQ(first.padding_per_pixel, s.padding);
        EXPECT_EQ(first.bits_per_pixel, int32_t(s.bits));
        EXPECT_EQ(first.width, int32_t(s.width));
        EXPECT_EQ(first.height, int32_t(s.height));
        // The simulator's pixel pattern.
        ASSERT_EQ(seen.first_pixels.size(), size_t(s.size));
        for (size_t i = 0; i < seen.first_pixels.size(); i += 997) EXPECT_EQ(seen.first_pixels[i], uint8_t(i * 7 + 3));
        if (s.gif) {
            // Newest first: the plain subscriber is called before the GIF ones,
            // so every image but the last has reached both.
            EXPECT_GE(seen.gif_calls, 2 * int(seen.plain.size() - 1));
            for (const auto& pointers : seen.gif_pointers) EXPECT_EQ(pointers.second.size(), 1u);
            for (const std::string& head : seen.gif_heads) EXPECT_EQ(head, "GIF87a");
        } else {
            EXPECT_EQ(seen.gif_calls, 0);
        }
    }
}

// Unsubscribing one GIF subscriber leaves the other and the plain one; the
// last GIF subscriber gone, no picture is made while plain images still flow.
TEST_F(StreamModules, EyeImageGifUnsubscribe) {
    sim::stream_plan plan = at(50);
    start("127.0.32.9", {{9, plan}});
    image_seen first, second, plain;
    ASSERT_EQ(korvi_nyr_subscribe_to_eye_image_as_gif(tracker, on_gif, &first), 0);
    ASSERT_EQ(korvi_nyr_subscribe_to_eye_image_as_gif(tracker, on_gif_too, &second), 0);
    ASSERT_EQ(korvi_nyr_subscribe_to_eye_image(tracker, on_plain_image, &plain), 0);
    auto gif_calls = [](image_seen& s) {
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.gif_calls;
    };
    auto plain_count = [&] {
        std::lock_guard<std::mutex> lock(plain.mutex);
        return plain.plain.size();
    };
    ASSERT_TRUE(wait_for([&] { return gif_calls(first) >= 2 && gif_calls(second) >= 2; }));

    // A callback that holds no subscription removes nothing.
    EXPECT_EQ(korvi_nyr_unsubscribe_from_eye_image_as_gif(tracker, on_gif_never_subscribed), 0);
    ASSERT_EQ(korvi_nyr_unsubscribe_from_eye_image_as_gif(tracker, on_gif), 0);
    stand_ins::settle();
    // A delivery already under way may still end in the subscription it had
    // taken: one pump thread delivers image by image, so once two more images
    // have reached the plain subscriber, that delivery is over.
    const auto past_deliveries_under_way = [&] {
        const size_t at = plain_count();
        return wait_for([&] { return plain_count() >= at + 2; });
    };
    ASSERT_TRUE(past_deliveries_under_way());
    const int first_after = gif_calls(first);
    const int second_at = gif_calls(second);
    ASSERT_TRUE(wait_for([&] { return gif_calls(second) >= second_at + 3; }));
    EXPECT_EQ(gif_calls(first), first_after);
    const size_t plain_at = plain_count();
    ASSERT_TRUE(wait_for([&] { return plain_count() >= plain_at + 3; }));

    ASSERT_EQ(korvi_nyr_unsubscribe_from_eye_image_as_gif(tracker, on_gif_too), 0);
    stand_ins::settle();
    ASSERT_TRUE(past_deliveries_under_way());
    const int second_after = gif_calls(second);
    const size_t plain_later = plain_count();
    ASSERT_TRUE(wait_for([&] { return plain_count() >= plain_later + 3; }));
    EXPECT_EQ(gif_calls(first), first_after);
    EXPECT_EQ(gif_calls(second), second_after);
    ASSERT_EQ(korvi_nyr_unsubscribe_from_eye_image(tracker, on_plain_image), 0);
    stand_ins::settle();
}

struct signal_seen {
    std::mutex mutex;
    std::vector<uint32_t> change_types;
};

void on_signal(KorviNyrExternalSignalData* data, void* user_data) {
    auto* s = static_cast<signal_seen*>(user_data);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->change_types.push_back(data->change_type);
}

size_t signal_count(signal_seen& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.change_types.size();
}

// Change types 1, then 0, then 2 for the first event after a restored
// connection, also when the queued connection-restored notification arrives
// after that event; and the notification subscription the module holds.
TEST_F(StreamModules, ExternalSignalChangeTypesAcrossReconnection) {
    start("127.0.32.3", {{10, at(200)}});
    signal_seen seen;
    ASSERT_EQ(korvi_nyr_subscribe_to_external_signal_data(tracker, on_signal, &seen), 0);
    stand_ins::settle();
    EXPECT_EQ(stand_ins::items(), 2);  // external signal and the notifications it follows
    EXPECT_EQ(stand_ins::internal_entries(), 1);
    ASSERT_TRUE(wait_for([&] { return signal_count(seen) >= 5; }));

    // What a restored connection does: the hook on the task thread, events,
    // and only then the queued notification.
    const size_t before_restore = signal_count(seen);
    external_signal_stream_connection_restored(tracker);
    const size_t at_restore = signal_count(seen);
    ASSERT_TRUE(wait_for([&] { return signal_count(seen) >= at_restore + 3; }));
    stand_ins::report_layer_notification(tracker, KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED);
    const size_t at_notification = signal_count(seen);
    ASSERT_TRUE(wait_for([&] { return signal_count(seen) >= at_notification + 3; }));
    // Without the hook the notification alone marks the next event.
    const size_t before_second = signal_count(seen);
    stand_ins::report_layer_notification(tracker, KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED);
    const size_t at_second = signal_count(seen);
    ASSERT_TRUE(wait_for([&] { return signal_count(seen) >= at_second + 3; }));
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        const std::vector<uint32_t>& types = seen.change_types;
        // The mark goes to the first event delivered after the hook or the
        // notification: one the delivery thread had taken before them may
        // still be on its way to the callback when the test counts, and the
        // marked one may already be in when it counts.
        auto marked_from = [&](size_t from) {
            while (from < types.size() && types[from] != 2) ++from;
            return from;
        };
        const size_t restored = marked_from(before_restore);
        const size_t second = marked_from(before_second);
        EXPECT_LE(restored, at_restore + 1);
        EXPECT_LE(second, at_second + 1);
        std::vector<uint32_t> expected(types.size(), 0);
        expected[0] = 1;
        if (restored < types.size()) expected[restored] = 2;
        if (second < types.size()) expected[second] = 2;
        EXPECT_EQ(types, expected);
    }
    ASSERT_EQ(korvi_nyr_unsubscribe_from_external_signal_data(tracker, on_signal), 0);
    stand_ins::settle();
    EXPECT_EQ(stand_ins::items(), 0);
    EXPECT_EQ(stand_ins::internal_entries(), 0);
}

// A tracker object destroyed while external signal streams: the free
// functions drop everything directly and queue nothing.
TEST_F(StreamModules, ExternalSignalFreedWithTrackerQueuesNothing) {
    start("127.0.32.4", {{10, at(200)}});
    signal_seen seen;
    ASSERT_EQ(korvi_nyr_subscribe_to_external_signal_data(tracker, on_signal, &seen), 0);
    ASSERT_TRUE(wait_for([&] { return signal_count(seen) >= 3; }));
    stand_ins::destroy_eyetracker(tracker);
    // The stand-in task thread would run anything queued: nothing is.
    stand_ins::settle();
    EXPECT_EQ(stand_ins::items(), 0);
    EXPECT_EQ(stand_ins::internal_entries(), 0);
    const size_t after = signal_count(seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(signal_count(seen), after);
}

std::atomic<int> packages{0};
void on_package(KorviNyrTimeSynchronizationData* package, void*) {
    EXPECT_EQ(package->device_time_stamp, 42);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++packages;
}

// Delivery threads: none without a subscriber; counted, and terminate waits
// for the running ones.
TEST_F(StreamModules, TimeSynchronizationDeliveryThreads) {
    start("127.0.32.5", {});
    const KorviNyrTimeSynchronizationData package = {41, 42, 43};
    stand_ins::store_package(tracker, package);
    EXPECT_EQ(time_synchronization_data_deliveries_running(), 0);
    packages = 0;
    ASSERT_EQ(korvi_nyr_subscribe_to_time_synchronization_data(tracker, on_package, nullptr), 0);
    stand_ins::settle();
    for (int i = 0; i < 20; ++i) stand_ins::store_package(tracker, package);
    stand_ins::destroy_eyetracker(tracker);
    // Terminating waits for every delivery thread still running.
    EXPECT_EQ(time_synchronization_data_stream_terminate(), 0);
    EXPECT_EQ(time_synchronization_data_deliveries_running(), 0);
    EXPECT_LE(packages, 20);
    ASSERT_EQ(time_synchronization_data_stream_initialize(), 0);
}

// A subscriber whose delivery thread still runs code at its end after the
// module's delivery function has returned (a thread-exit destructor here; the
// module's own way out through the thread start in a real unload).
std::atomic<bool> exit_code_done{false};
std::atomic<int> delivery_thread_id{0};
struct thread_end_code {
    ~thread_end_code() {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        exit_code_done = true;
    }
};
void on_package_with_thread_end_code(KorviNyrTimeSynchronizationData*, void*) {
    static thread_local thread_end_code at_end;
    (void)&at_end;
    delivery_thread_id = current_thread_id();
}

bool thread_listed(int id) { return thread_ids().count(id) != 0; }

// Terminate right after a delivery returns: it has joined the delivery thread,
// which has ended, with no code of it left to run.
TEST_F(StreamModules, TerminateAfterADeliveryLeavesNoDeliveryThread) {
    start("127.0.32.7", {});
    exit_code_done = false;
    delivery_thread_id = 0;
    ASSERT_EQ(korvi_nyr_subscribe_to_time_synchronization_data(tracker, on_package_with_thread_end_code, nullptr), 0);
    stand_ins::settle();
    stand_ins::store_package(tracker, {41, 42, 43});
    ASSERT_TRUE(wait_for([] { return delivery_thread_id != 0; }));
    const int id = delivery_thread_id;
    stand_ins::destroy_eyetracker(tracker);
    EXPECT_EQ(time_synchronization_data_stream_terminate(), 0);
    EXPECT_TRUE(exit_code_done);
    EXPECT_EQ(time_synchronization_data_deliveries_running(), 0);
    // A joined thread can stay listed for the moment the kernel takes to end
    // it; far less than the two seconds its end code would keep it.
    EXPECT_TRUE(wait_for([&] { return !thread_listed(id); }, 500)) << "delivery thread " << id << " still exists";
    ASSERT_EQ(time_synchronization_data_stream_initialize(), 0);
    // Whatever happened above, the thread's end code is over before the next test.
    wait_for([] { return exit_code_done.load(); }, 5000);
}

struct notification_seen {
    std::mutex mutex;
    std::vector<KorviNyrNotification> kinds;
};

void on_notification(KorviNyrNotification* n, void* user_data) {
    auto* s = static_cast<notification_seen*>(user_data);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->kinds.push_back(*n);
}

// Layer-made notifications reach the subscribers with a time stamp, also
// when the engine subscription failed; the internal entry goes with the last
// subscriber.
TEST_F(StreamModules, LayerNotificationsReachSubscribers) {
    start("127.0.32.6", {});
    notification_seen seen;
    stand_ins::set_device(nullptr);  // the engine side cannot be reached
    ASSERT_EQ(korvi_nyr_subscribe_to_notifications(tracker, on_notification, &seen), 0);
    stand_ins::settle();
    // The item waits for a device; the stand-in adds it once one is set.
    stand_ins::set_device(device_);
    notification_stream_unsubscribe(tracker, on_notification);
    stand_ins::settle();
    ASSERT_EQ(korvi_nyr_subscribe_to_notifications(tracker, on_notification, &seen), 0);
    stand_ins::settle();
    ASSERT_EQ(stand_ins::internal_entries(), 1);
    stand_ins::report_layer_notification(tracker, KORVI_NYR_NOTIFICATION_CONNECTION_LOST);
    stand_ins::report_layer_notification(tracker, KORVI_NYR_NOTIFICATION_UNKNOWN);
    stand_ins::report_layer_notification(tracker, KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED);
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        ASSERT_EQ(seen.kinds.size(), 2u);
        EXPECT_EQ(seen.kinds[0].type, KORVI_NYR_NOTIFICATION_CONNECTION_LOST);
        EXPECT_EQ(seen.kinds[1].type, KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED);
        EXPECT_GT(seen.kinds[0].system_time_stamp, 0);
    }
    ASSERT_EQ(korvi_nyr_unsubscribe_from_notifications(tracker, on_notification), 0);
    stand_ins::settle();
    EXPECT_EQ(stand_ins::internal_entries(), 0);
}

// Entry points: 16 before initialisation, 10 for a missing tracker or callback.
TEST_F(StreamModules, EntryPointChecks) {
    struct entry {
        const char* name;
        std::function<KorviNyrStatus(KorviNyrEyeTracker*, bool)> call;  // tracker, with a callback
    } entries[] = {
        {"gaze", [](KorviNyrEyeTracker* t,
                    bool c) { return korvi_nyr_subscribe_to_gaze_data(t, c ? count_gaze : nullptr, nullptr); }},
        {"gaze off", [](KorviNyrEyeTracker* t,
                        bool c) { return korvi_nyr_unsubscribe_from_gaze_data(t, c ? count_gaze : nullptr); }},
        {"hmd",
         [](KorviNyrEyeTracker* t, bool c) {
             return korvi_nyr_subscribe_to_hmd_gaze_data(
                 t, c ? reinterpret_cast<KorviNyrHMDGazeDataCallback>(count_gaze) : nullptr, nullptr);
         }},
        {"image", [](KorviNyrEyeTracker* t,
                     bool c) { return korvi_nyr_subscribe_to_eye_image(t, c ? on_plain_image : nullptr, nullptr); }},
        {"gif", [](KorviNyrEyeTracker* t,
                   bool c) { return korvi_nyr_subscribe_to_eye_image_as_gif(t, c ? on_gif : nullptr, nullptr); }},
        {"gif off", [](KorviNyrEyeTracker* t,
                       bool c) { return korvi_nyr_unsubscribe_from_eye_image_as_gif(t, c ? on_gif : nullptr); }},
        {"hmd full",
         [](KorviNyrEyeTracker* t, bool c) {
             return korvi_nyr_subscribe_to_hmd_gaze_data_full(t, c ? on_hmd : nullptr, nullptr, nullptr);
         }},
        {"signal",
         [](KorviNyrEyeTracker* t, bool c) {
             return korvi_nyr_subscribe_to_external_signal_data(t, c ? on_signal : nullptr, nullptr);
         }},
        {"time sync",
         [](KorviNyrEyeTracker* t, bool c) {
             return korvi_nyr_subscribe_to_time_synchronization_data(t, c ? on_package : nullptr, nullptr);
         }},
        {"notifications",
         [](KorviNyrEyeTracker* t, bool c) {
             return korvi_nyr_subscribe_to_notifications(t, c ? on_notification : nullptr, nullptr);
         }},
    };
    for (const entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.call(nullptr, true), 10);
        EXPECT_EQ(e.call(tracker, false), 10);
        stand_ins::set_initialized(false);
        EXPECT_EQ(e.call(tracker, true), 16);
        stand_ins::set_initialized(true);
    }
    EXPECT_EQ(stand_ins::items(), 0);
}

}  // namespace
