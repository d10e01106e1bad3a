// The avahi body of the DNS-SD browser against a real avahi-daemon. Every test
// runs through avahi_netns.sh, in a namespace of its own with a private
// daemon on a veth pair (KORVI_VETH_ADDRESS), and may stop and start that
// daemon by its pid file.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "eyetracker_browser.h"
#include "eyetracker_discovery.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_time.h"
#include "sim_device.h"
#include "zeroconfbrowser_linux.h"

extern char** environ;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Everything the browser reported, in order.
std::mutex seen_mutex;
std::vector<std::pair<std::string, std::string>> seen;

void record(const char* url, const char* source) {
    std::lock_guard<std::mutex> guard(seen_mutex);
    seen.emplace_back(url, source);
}

std::set<std::string> seen_urls() {
    std::lock_guard<std::mutex> guard(seen_mutex);
    std::set<std::string> urls;
    for (const auto& entry : seen) urls.insert(entry.first);
    return urls;
}

bool seen_url(const std::string& url) { return seen_urls().count(url) != 0; }

pid_t daemon_pid() {
    std::ifstream file(env("KORVI_AVAHI_PID_FILE"));
    pid_t pid = 0;
    file >> pid;
    return pid;
}

void stop_daemon() {
    pid_t pid = daemon_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // The daemon removes its pid file on the way out.
    for (int i = 0; i < 300 && kill(pid, 0) == 0; ++i) usleep(20000);
    ASSERT_NE(kill(pid, 0), 0) << "avahi-daemon did not stop";
}

void start_daemon() {
    std::string command = "avahi-daemon --no-drop-root --no-chroot --no-rlimits -D -f " + env("KORVI_AVAHI_CONFIG");
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// The publisher test peer, killed when the object goes.
class publisher {
public:
    explicit publisher(std::vector<std::string> arguments) {
        std::string program = PUBLISHER_PATH;
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    }
    ~publisher() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

// Polls the browser as the discovery thread does until `done` holds or the
// time is up; the poll results go to *statuses.
template <typename Done>
bool poll_until(browser_t* browser, Done done, uint64_t timeout_ms, std::vector<KorviNyrStatus>* statuses = nullptr) {
    const uint64_t end = get_time_ms() + timeout_ms;
    while (get_time_ms() < end) {
        KorviNyrStatus status = browser->poll(browser, 100);
        if (statuses != nullptr) statuses->push_back(status);
        if (done()) return true;
    }
    return done();
}

// Makes the browser, waiting for a daemon that is still starting.
browser_t* create_browser() {
    const uint64_t end = get_time_ms() + 20000;
    browser_t* browser = nullptr;
    while (browser == nullptr && get_time_ms() < end) {
        browser = zeroconfbrowser_create(record);
        if (browser == nullptr) usleep(100000);
    }
    return browser;
}

class ZeroconfDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(env("KORVI_VETH_ADDRESS").empty()) << "run through avahi_netns.sh";
        std::lock_guard<std::mutex> guard(seen_mutex);
        seen.clear();
    }
    std::string veth_url() const { return "vam-tcp://" + env("KORVI_VETH_ADDRESS"); }
};

TEST_F(ZeroconfDaemon, PublishedServicesGiveTheirIpv4AddressesOnly) {
    sim::options o;
    o.address = env("KORVI_VETH_ADDRESS");
    sim::device tracker(o);
    ASSERT_TRUE(tracker.start());
    // One service of each type: on the daemon's own host, on a host with an
    // IPv4 record, and on a host with an IPv6 record only.
    publisher peer({"service",
                    "_korvi-transfer-protocol._tcp",
                    "ET main",
                    "4455",
                    "-",
                    "service",
                    "_vamserver._tcp",
                    "ET second",
                    "4455",
                    "second.local",
                    "address",
                    "second.local",
                    "10.77.0.9",
                    "service",
                    "_korvi-transfer._tcp",
                    "ET six",
                    "4455",
                    "six.local",
                    "address",
                    "six.local",
                    "fd00:77::6"});
    ASSERT_TRUE(peer.running());

    browser_t* browser = create_browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(poll_until(
        browser, [&] { return seen_url(veth_url()) && seen_url("vam-tcp://10.77.0.9"); }, 60000));
    // Let the last resolver finish, so the IPv6-only service had its chance.
    poll_until(
        browser, [] { return zeroconfbrowser_linux_pending_resolvers() == 0; }, 20000);
    zeroconfbrowser_destroy(browser);

    EXPECT_EQ(seen_urls(), (std::set<std::string>{veth_url(), "vam-tcp://10.77.0.9"}));
    {
        std::lock_guard<std::mutex> guard(seen_mutex);
        for (const auto& entry : seen) EXPECT_EQ(entry.second, "Zero configuration browser");
    }
    EXPECT_EQ(zeroconfbrowser_linux_pending_resolvers(), 0u);

    // The reported address leads to the simulated eye tracker.
    ASSERT_TRUE(seen_url(tracker.url())) << tracker.url();
}

TEST_F(ZeroconfDaemon, WithoutTheDaemonCreationFailsAndTheOtherBrowsersGoOn) {
    stop_daemon();
    EXPECT_EQ(zeroconfbrowser_create(record), nullptr);
    zeroconfbrowser_destroy(nullptr);

    // The discovery thread leaves the DNS-SD browser out and polls the others.
    {
        std::ofstream file("eyetrackers.txt");
        file << "10.0.0.5\n";
    }
    discovery_set_url_sink(record);
    ASSERT_EQ(eyetrackerbrowser_initialize(), KORVI_NYR_STATUS_OK);
    const uint64_t end = get_time_ms() + 30000;
    while (!seen_url("10.0.0.5") && get_time_ms() < end) usleep(20000);
    EXPECT_EQ(eyetrackerbrowser_terminate(), KORVI_NYR_STATUS_OK);
    discovery_set_url_sink(nullptr);
    EXPECT_TRUE(seen_url("10.0.0.5"));
    start_daemon();
}

TEST_F(ZeroconfDaemon, SurvivesADaemonRestartAndFindsTheServiceAgain) {
    publisher peer({"service", "_vamserver._tcp", "ET restart", "4455", "-"});
    ASSERT_TRUE(peer.running());
    browser_t* browser = create_browser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(poll_until(
        browser, [&] { return seen_url(veth_url()); }, 60000));

    stop_daemon();
    std::vector<KorviNyrStatus> statuses;
    EXPECT_TRUE(poll_until(
        browser, [] { return zeroconfbrowser_linux_connected() == 0; }, 30000, &statuses));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED),
              statuses.end());
    // Polls without a daemon fail and go on.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(browser->poll(browser, 100), KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED);

    {
        std::lock_guard<std::mutex> guard(seen_mutex);
        seen.clear();
    }
    start_daemon();
    EXPECT_TRUE(poll_until(
        browser, [&] { return seen_url(veth_url()); }, 90000));
    EXPECT_EQ(zeroconfbrowser_linux_connected(), 1);
    zeroconfbrowser_destroy(browser);
}

TEST_F(ZeroconfDaemon, AServiceThatNeverResolvesKeepsTheResolversBounded) {
    // No address record for the host: every resolver of it fails.
    publisher peer({"service", "_korvi-transfer._tcp", "ET nowhere", "4455", "nowhere.local", "service",
                    "_vamserver._tcp", "ET here", "4455", "-"});
    ASSERT_TRUE(peer.running());
    browser_t* browser = create_browser();
    ASSERT_NE(browser, nullptr);

    // Over 60 s the queries go out six times; one resolver at most per service.
    size_t most = 0;
    const uint64_t end = get_time_ms() + 60000;
    while (get_time_ms() < end) {
        browser->poll(browser, 100);
        most = std::max(most, zeroconfbrowser_linux_pending_resolvers());
    }
    EXPECT_LE(most, 2u);
    EXPECT_GE(most, 1u) << "the unresolvable service was never seen";
    EXPECT_TRUE(seen_url(veth_url()));
    zeroconfbrowser_destroy(browser);
    EXPECT_EQ(zeroconfbrowser_linux_pending_resolvers(), 0u);
}

}  // namespace
