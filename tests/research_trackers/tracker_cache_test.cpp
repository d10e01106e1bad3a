// The tracker cache with the real engine and simulated eye trackers: one
// object per address, listing, waiting after initialisation, failing and
// recovering trackers, devices that move or answer under two addresses, and
// discovery feeding the cache.

#include <fstream>
#include <set>
#include <thread>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_eyetracker_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_trackers_internal.h"
#include "korvi_time.h"
#include "tracker_test_support.h"

namespace {

using TrackerCache = ResearchLayer;

// The device's identity request, which every connection check makes.
constexpr uint32_t kDeviceInfoRequest = 1420;

int32_t connected_count() {
    int32_t count = -1;
    EXPECT_EQ(korvi_nyr_find_all_eyetrackers(nullptr, 0, &count), KORVI_NYR_STATUS_OK);
    return count;
}

std::set<KorviNyrEyeTracker*> listed(int32_t capacity, int32_t* count) {
    std::vector<KorviNyrEyeTracker*> array(capacity > 0 ? capacity : 1, nullptr);
    EXPECT_EQ(korvi_nyr_find_all_eyetrackers(array.data(), capacity, count), KORVI_NYR_STATUS_OK);
    std::set<KorviNyrEyeTracker*> found;
    for (KorviNyrEyeTracker* eyetracker : array)
        if (eyetracker != nullptr) found.insert(eyetracker);
    return found;
}

}  // namespace

TEST_F(TrackerCache, OneObjectPerAddressWhateverItsTrailingSlashes) {
    struct row_t {
        const char* lookup;
        const char* key;
    };
    const row_t rows[] = {
        {"vam-tcp://127.0.30.10", "vam-tcp://127.0.30.10"},
        {"vam-tcp://127.0.30.10/", "vam-tcp://127.0.30.10"},
        {"vam-tcp://127.0.30.10///", "vam-tcp://127.0.30.10"},
        {"vam-tcp://127.0.30.10/x/", "vam-tcp://127.0.30.10/x"},
        {"///", ""},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.lookup);
        KorviNyrEyeTracker* eyetracker = eyetrackercache_create_or_get_by_address(row.lookup);
        ASSERT_NE(eyetracker, nullptr);
        EXPECT_EQ(property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS), row.key);
        EXPECT_EQ(eyetrackercache_create_or_get_by_address(row.key), eyetracker);
        EXPECT_EQ(eyetrackercache_contains(eyetracker), 1);
    }
}

TEST_F(TrackerCache, FindAllReportsEveryConnectedTrackerWhateverTheCapacity) {
    std::unique_ptr<sim::device> sims[3] = {start_sim("127.0.30.11"), start_sim("127.0.30.12"),
                                            start_sim("127.0.30.13")};
    std::set<KorviNyrEyeTracker*> all;
    for (auto& sim : sims) {
        ASSERT_TRUE(sim);
        KorviNyrEyeTracker* eyetracker = nullptr;
        ASSERT_EQ(korvi_nyr_get_eyetracker(sim->url().c_str(), &eyetracker), KORVI_NYR_STATUS_OK);
        all.insert(eyetracker);
    }
    // An unreachable tracker in the cache is not listed.
    eyetrackercache_create_or_get_by_address("vam-tcp://127.0.30.14");

    struct row_t {
        int32_t capacity;
        size_t copied;
    };
    const row_t rows[] = {{0, 0}, {1, 1}, {3, 3}, {5, 3}};
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.capacity);
        int32_t count = -1;
        std::set<KorviNyrEyeTracker*> found = listed(row.capacity, &count);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(found.size(), row.copied);
        for (KorviNyrEyeTracker* eyetracker : found) EXPECT_EQ(all.count(eyetracker), 1u);
    }
    int32_t count = -1;
    EXPECT_EQ(korvi_nyr_find_all_eyetrackers(nullptr, 2, &count), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(count, 3);
}

TEST_F(TrackerCache, FindAllSoonAfterInitialisationWaitsUntilTwoSecondsAfterIt) {
    restart_layer();
    const uint64_t started = korvi_nyr_initialization_time_ms();
    EXPECT_EQ(connected_count(), 0);
    EXPECT_GE(get_time_ms() - started, 2000u);
    // Later calls do not wait.
    const uint64_t again = get_time_ms();
    EXPECT_EQ(connected_count(), 0);
    EXPECT_LT(get_time_ms() - again, 1000u);
}

TEST_F(TrackerCache, UnreachableTrackerReportsOnceAndIsRetriedUntilItAnswers) {
    const std::string url = "vam-tcp://127.0.30.20";
    KorviNyrEyeTracker* eyetracker = reinterpret_cast<KorviNyrEyeTracker*>(1);
    EXPECT_EQ(korvi_nyr_get_eyetracker(url.c_str(), &eyetracker), KORVI_NYR_STATUS_FC_CONNECTION_FAILED);
    EXPECT_EQ(eyetracker, nullptr);
    KorviNyrEyeTracker* cached = eyetrackercache_create_or_get_by_address(url.c_str());
    // Lookups restart the check; failures after the first are not logged again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(korvi_nyr_get_eyetracker(url.c_str(), &eyetracker), KORVI_NYR_STATUS_FC_CONNECTION_FAILED);
    ASSERT_TRUE(eventually([&] { return count_lines("Failed to connect to " + url) >= 1; }));
    EXPECT_EQ(count_lines("Failed to connect to " + url + " Error: KORVI_NYR_STATUS_FC_CONNECTION_FAILED"), 1u);

    auto sim = start_sim("127.0.30.20");
    ASSERT_TRUE(sim);
    // The periodic check (no lookup) connects it.
    ASSERT_TRUE(eventually([&] { return eyetracker_get_status(cached) == KORVI_NYR_STATUS_OK; }));
    EXPECT_EQ(connected_count(), 1);
    EXPECT_EQ(korvi_nyr_get_eyetracker(url.c_str(), &eyetracker), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(eyetracker, cached);
}

TEST_F(TrackerCache, LostAndRestoredAreReportedOnceEach) {
    auto sim = start_sim("127.0.30.21");
    ASSERT_TRUE(sim);
    KorviNyrEyeTracker* eyetracker = nullptr;
    ASSERT_EQ(korvi_nyr_get_eyetracker(sim->url().c_str(), &eyetracker), KORVI_NYR_STATUS_OK);
    record_notifications(eyetracker);

    sim->set_refuse_connections(true);
    sim->close_connections();
    ASSERT_TRUE(
        eventually([&] { return count_notifications(eyetracker, KORVI_NYR_NOTIFICATION_CONNECTION_LOST) == 1; }));
    // Several more failed checks, each restarted by a lookup.
    for (int i = 0; i < 3; ++i) {
        KorviNyrEyeTracker* again = nullptr;
        EXPECT_EQ(korvi_nyr_get_eyetracker(sim->url().c_str(), &again), KORVI_NYR_STATUS_FC_CONNECTION_FAILED);
    }

    sim->set_refuse_connections(false);
    ASSERT_TRUE(
        eventually([&] { return count_notifications(eyetracker, KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED) == 1; }));
    // Checks go on succeeding after the restoration.
    const size_t reads = sim->request_count(kDeviceInfoRequest);
    ASSERT_TRUE(sim->wait_for_requests(kDeviceInfoRequest, reads + 2, 30000));
    korvi_nyr_terminate();  // everything queued is delivered

    EXPECT_EQ(count_notifications(eyetracker, KORVI_NYR_NOTIFICATION_CONNECTION_LOST), 1u);
    EXPECT_EQ(count_notifications(eyetracker, KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED), 1u);
    EXPECT_EQ(count_lines("Connection to eye tracker lost " + sim->url() + " (SIM-21) Error: "), 1u);
    EXPECT_EQ(count_lines("Connection to eye tracker restored " + sim->url() + " (SIM-21)"), 1u);
    EXPECT_EQ(count_lines("Failed to connect"), 0u);
}

TEST_F(TrackerCache, DeviceMovingToAnotherAddressEndsAsOneObjectThere) {
    auto first = start_sim("127.0.30.22", "SIM-MOVING");
    ASSERT_TRUE(first);
    KorviNyrEyeTracker* moving = nullptr;
    ASSERT_EQ(korvi_nyr_get_eyetracker(first->url().c_str(), &moving), KORVI_NYR_STATUS_OK);
    const std::string old_url = first->url();
    first->stop();
    first.reset();
    ASSERT_TRUE(eventually([&] { return eyetracker_get_status(moving) != KORVI_NYR_STATUS_OK; }));

    auto second = start_sim("127.0.30.23", "SIM-MOVING");
    ASSERT_TRUE(second);
    KorviNyrEyeTracker* newcomer = eyetrackercache_create_or_get_by_address(second->url().c_str());
    ASSERT_NE(newcomer, moving);
    ASSERT_TRUE(eventually([&] { return eyetrackercache_contains(newcomer) == 0; }));
    ASSERT_TRUE(eventually([&] { return eyetracker_get_status(moving) == KORVI_NYR_STATUS_OK; }));
    EXPECT_EQ(property(moving, KORVI_NYR_PROPERTY_ADDRESS), second->url());
    int32_t count = 0;
    std::set<KorviNyrEyeTracker*> found = listed(4, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(found.count(moving), 1u);

    // The handle of the object taken out stays valid and answers its failure.
    ASSERT_TRUE(eventually([&] { return newcomer->shut_down.load(); }));
    EXPECT_EQ(property(newcomer, KORVI_NYR_PROPERTY_ADDRESS), second->url());
    EXPECT_EQ(eyetracker_call_no_context(
                  newcomer, [](void*) -> KorviNyrStatus { return KORVI_NYR_STATUS_OK; }, nullptr, 1),
              KORVI_NYR_STATUS_FC_CONNECTION_FAILED);
    EXPECT_EQ(eyetracker_get_status(newcomer), KORVI_NYR_STATUS_FC_CONNECTION_FAILED);
    // A lookup of the old address makes a fresh object there.
    KorviNyrEyeTracker* fresh = eyetrackercache_create_or_get_by_address(old_url.c_str());
    EXPECT_NE(fresh, moving);

    // Records naming the object taken out are still delivered at terminate,
    // before it is freed (the address sanitizer sees any late read).
    record_notifications(newcomer);
    report_errors_and_notifications(newcomer, 10, 204, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP,
                                    KORVI_NYR_NOTIFICATION_CONNECTION_LOST);
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(count_notifications(newcomer, KORVI_NYR_NOTIFICATION_CONNECTION_LOST), 10u);
}

TEST_F(TrackerCache, ConnectedDeviceAnsweringUnderTwoAddressesStaysWhereItIs) {
    auto first = start_sim("127.0.30.24", "SIM-TWICE");
    auto second = start_sim("127.0.30.25", "SIM-TWICE");
    ASSERT_TRUE(first && second);
    KorviNyrEyeTracker* eyetracker = nullptr;
    ASSERT_EQ(korvi_nyr_get_eyetracker(first->url().c_str(), &eyetracker), KORVI_NYR_STATUS_OK);
    const int first_connections = first->connections();

    // The first lookup of the second address makes an object whose check
    // finds the device already cached: it fails (it never reports success
    // before the identity was compared) and leaves the cache.
    KorviNyrEyeTracker* newcomer = reinterpret_cast<KorviNyrEyeTracker*>(1);
    EXPECT_EQ(korvi_nyr_get_eyetracker(second->url().c_str(), &newcomer), KORVI_NYR_STATUS_FC_CONNECTION_FAILED);
    EXPECT_EQ(newcomer, nullptr);
    // Later lookups, as discovery makes on every pass, hand out the connected object.
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_EQ(eyetrackercache_create_or_get_by_address(second->url().c_str()), eyetracker);
    KorviNyrEyeTracker* through_second = nullptr;
    EXPECT_EQ(korvi_nyr_get_eyetracker(second->url().c_str(), &through_second), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(through_second, eyetracker);

    // Two more checks of the connected object: still at its address, on the
    // connection it had (no reconnection), and alone in the list.
    const size_t reads = first->request_count(kDeviceInfoRequest);
    ASSERT_TRUE(first->wait_for_requests(kDeviceInfoRequest, reads + 2, 30000));
    EXPECT_EQ(property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS), first->url());
    EXPECT_EQ(eyetracker_get_status(eyetracker), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(first->connections(), first_connections);
    EXPECT_EQ(connected_count(), 1);
}

TEST_F(TrackerCache, DiscoveryFeedsTheCacheFromTheAddressFile) {
    auto sim = start_sim("127.0.30.26");
    ASSERT_TRUE(sim);
    restart_layer([&] {
        std::ofstream file("eyetrackers.txt");
        file << sim->url() << "\n";
    });
    const bool found_it = eventually([&] { return connected_count() == 1; });
    std::remove("eyetrackers.txt");
    ASSERT_TRUE(found_it);
    KorviNyrEyeTracker* found = nullptr;
    int32_t count = 0;
    ASSERT_EQ(korvi_nyr_find_all_eyetrackers(&found, 1, &count), KORVI_NYR_STATUS_OK);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(property(found, KORVI_NYR_PROPERTY_ADDRESS), sim->url());
    EXPECT_EQ(property(found, KORVI_NYR_PROPERTY_SERIAL_NUMBER), "SIM-26");
    ASSERT_TRUE(eventually([&] { return count_lines(" found and connected to " + sim->url() + " (SIM-26)") == 1; }))
        << [] {
               std::string all;
               for (const log_line_t& line : logged_lines()) all += line.text + "\n";
               return all;
           }();
}
