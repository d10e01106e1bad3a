// Local stream sockets as socket files, and their enumeration, with the macOS
// bodies: every socket file lives in a temporary folder named in place of the
// system's run folder. TCP runs on this program's loopback address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "enumeration_internal.h"
#include "enumeration_socket_folder.h"
#include "standin_sockets.h"
#include "transport.h"
#include "transport_local_address.h"
#include "transport_socket_folder.h"

namespace {

// The loopback address the TCP test binds its listener to and connects the transport to.
constexpr const char* kTcpAddress = "127.0.8.1";

// Passed to transport_create with its size, and kept alive for as long as the transport it was
// given to.
struct alignas(8) storage_t {
    unsigned char bytes[TRANSPORT_STORAGE_SIZE];
};

// Discards every log line, so the transports under test print nothing.
void ignore_log(void*, transport_log_level_t, const char*) {}

transport_error_t create(transport_t** out, storage_t* storage, const std::string& url) {
    return transport_create(out, storage->bytes, sizeof(storage->bytes), url.c_str(), ignore_log, nullptr);
}

// A socket file bound by this test itself: listening, or left behind (stale).
int bind_socket_file(const std::string& path, bool keep_listening) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // sun_path must keep a terminating zero, so a path that fills it is refused before anything is
    // bound.
    if (path.size() >= sizeof(address.sun_path)) {
        close(fd);
        return -1;
    }
    memcpy(address.sun_path, path.c_str(), path.size());
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 ||
        (keep_listening && listen(fd, 4) != 0)) {
        close(fd);
        return -1;
    }
    if (!keep_listening) {
        close(fd);  // the file stays; nobody listens on it
        return 0;
    }
    return fd;
}

bool is_socket_file(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Each test gets its own socket folder; the default comes back afterwards.
class SocketFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the Xs in place, creating a folder only this test uses; the trailing
        // slash is added because the set-folder calls refuse a folder without one.
        char pattern[] = "/tmp/korvi-mac-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = std::string(pattern) + "/";
        // Both the transport and the enumeration are pointed at the folder, so listeners, clients
        // and enumeration all see the same files.
        ASSERT_EQ(transport_local_set_folder(folder_.c_str()), 0);
        ASSERT_EQ(enumeration_set_socket_folder(folder_.c_str()), 0);
        // Reset after the folder is set, so only the sockets the test makes are counted.
        standin_sockets::reset();
    }
    void TearDown() override {
        // Puts back /var/run/, the folder the tests without this fixture expect, before the
        // temporary folder is removed.
        transport_local_set_folder("/var/run/");
        enumeration_set_socket_folder("/var/run/");
        if (DIR* directory = opendir(folder_.c_str())) {
            while (struct dirent* entry = readdir(directory)) {
                // Removes every entry not starting with a dot, which skips . and ..; rmdir needs
                // an empty folder, so a test that makes a sub-folder removes it itself.
                if (entry->d_name[0] != '.') unlink((folder_ + entry->d_name).c_str());
            }
            closedir(directory);
        }
        rmdir(folder_.c_str());
    }
    std::string path(const std::string& name) const { return folder_ + name; }

    std::string folder_;
};

// A listening transport served on its own thread until stopped.
class served_listener_t {
public:
    explicit served_listener_t(const std::string& url) {
        // On failure listener_ stays null, and the destructor then skips disconnect and destroy.
        EXPECT_EQ(create(&listener_, &storage_, url), TRANSPORT_ERROR_NO_ERROR);
    }
    ~served_listener_t() {
        // Joins the serving thread before the listener is disconnected and destroyed, so the
        // thread never uses a destroyed transport.
        stop();
        if (listener_ != nullptr) {
            transport_disconnect(listener_);
            transport_destroy(listener_);
        }
    }
    transport_error_t listen() {
        const transport_error_t error = transport_listen(listener_, nullptr, nullptr, nullptr);
        if (error == TRANSPORT_ERROR_NO_ERROR) {
            // Started only once listening succeeds; each wait lasts at most 50 ms (the time-outs
            // here are in microseconds), so stop() is noticed within one wait, and each receive
            // lets the listener act on whatever is ready without the data being examined.
            thread_ = std::thread([this] {
                while (!stopping_) {
                    transport_t* set[1] = {listener_};
                    int ready = -1;
                    if (transport_wait(set, 1, 50000, &ready) == TRANSPORT_ERROR_NO_ERROR) {
                        uint64_t length = 0;
                        void* data = nullptr;
                        int client = -1;
                        transport_receive(listener_, &length, &data, &client);
                    }
                }
            });
        }
        return error;
    }
    void stop() {
        stopping_ = true;
        // After the first join the thread is no longer joinable, so the destructor's call after an
        // explicit stop() only sets the flag again.
        if (thread_.joinable()) thread_.join();
    }
    transport_t* get() const { return listener_; }

private:
    storage_t storage_;
    transport_t* listener_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

TEST(MacLocalAddress, NamesBecomeSocketFilesOfTheRunFolderOrAreRefused) {
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"rovidurevozadivo", true},
        {"KORVI-ET1", true},
        {std::string(94, 'n'), true},   // "/var/run/" + 94 = 103 path characters, the most
        {std::string(95, 'n'), false},  // would be cut to the name of another file
        {std::string(120, 'n'), false},
        {"KORVI-a/b", false},  // another folder
        {"../etc/KORVI-x", false},
        {"/KORVI-x", false},
        {"..", false},
        {".", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size() < 40 ? c.name : std::to_string(c.name.size()) + " characters");
        struct sockaddr_un address;
        // Filled with 0x5a first, so the check below shows that every byte after the name was
        // written as zero.
        memset(&address, 0x5a, sizeof(address));
        socklen_t length = 0;
        const int result = transport_local_address(c.name.c_str(), &address, &length);
        if (!c.accepted) {
            EXPECT_EQ(result, -1);
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(address.sun_family, AF_UNIX);
        // The length covers the whole 104-byte sun_path, not just the name, for every accepted
        // name.
        EXPECT_EQ(length, static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 104));
        EXPECT_EQ(std::string(address.sun_path), "/var/run/" + c.name);
        // 9 is the length of "/var/run/"; every byte from the end of the name up to 104 must be
        // zero.
        for (size_t i = 9 + c.name.size(); i < 104; ++i) EXPECT_EQ(address.sun_path[i], '\0') << i;
    }
}

TEST(MacLocalAddress, FolderMustEndWithASlashAndLeaveRoomForANameAndItsTerminator) {
    EXPECT_EQ(transport_local_set_folder("/tmp"), -1);
    EXPECT_EQ(transport_local_set_folder(""), -1);
    EXPECT_EQ(transport_local_set_folder(nullptr), -1);
    // A slash, 102 characters and a slash make 104 bytes, leaving no room for a name and its
    // terminator.
    EXPECT_EQ(transport_local_set_folder(("/" + std::string(102, 'f') + "/").c_str()), -1);
    EXPECT_EQ(enumeration_set_socket_folder("/tmp"), -1);
    struct sockaddr_un address;
    socklen_t length = 0;
    // The folder is still /var/run/ after all the refusals above.
    ASSERT_EQ(transport_local_address("x", &address, &length), 0);
    EXPECT_STREQ(address.sun_path, "/var/run/x") << "a refused folder changes nothing";
}

TEST_F(SocketFolder, ClientReachesAListenerThroughItsSocketFileWhichListeningOpensAndDisconnectRemoves) {
    served_listener_t server("korvi-nrp://KORVI-svc");
    ASSERT_EQ(server.listen(), TRANSPORT_ERROR_NO_ERROR);
    ASSERT_TRUE(is_socket_file(path("KORVI-svc")));
    struct stat status;
    ASSERT_EQ(lstat(path("KORVI-svc").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0777u) << "every user of the machine may connect";

    storage_t storage;
    transport_t* client = nullptr;
    ASSERT_EQ(create(&client, &storage, "korvi-nrp://KORVI-svc"), TRANSPORT_ERROR_NO_ERROR);
    ASSERT_EQ(transport_connect(client, TRANSPORT_MODE_RESEARCH_1, 10000000u), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(transport_get_client_id(client), 2) << "the listener's client id for korvi-nrp://";
    transport_disconnect(client);
    transport_destroy(client);

    server.stop();
    transport_disconnect(server.get());
    EXPECT_FALSE(is_socket_file(path("KORVI-svc"))) << "a listener that is gone leaves no file behind";
    // Counts only sockets made since SetUp reset it; more than two shows that the check below
    // covered more than the listener and the client.
    EXPECT_GT(standin_sockets::made(), 2);
    EXPECT_EQ(standin_sockets::without_option(), 0) << "every socket suppresses the broken-pipe signal";
}

TEST_F(SocketFolder, ListenReplacesAStaleSocketFileButNoOtherFile) {
    ASSERT_EQ(bind_socket_file(path("KORVI-stale"), false), 0);
    ASSERT_TRUE(is_socket_file(path("KORVI-stale")));
    {
        // Ending the scope disconnects the listener, which removes the socket file it replaced.
        served_listener_t server("korvi-fcsp://KORVI-stale");
        EXPECT_EQ(server.listen(), TRANSPORT_ERROR_NO_ERROR);
    }
    const int file = open(path("KORVI-data").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    close(file);
    served_listener_t refused("korvi-fcsp://KORVI-data");
    // A regular file of the same name makes listening fail rather than being replaced.
    EXPECT_NE(refused.listen(), TRANSPORT_ERROR_NO_ERROR);
    struct stat status;
    ASSERT_EQ(lstat(path("KORVI-data").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "listening never removes a file that is not a socket";
}

TEST_F(SocketFolder, StaleOrMissingSocketFileFailsAtOnceWithConnectionFailed) {
    // Bound once and closed: the file stays, but nobody accepts connections on it.
    ASSERT_EQ(bind_socket_file(path("KORVI-stale"), false), 0);
    const struct {
        const char* url;
        transport_mode_t mode;
    } cases[] = {
        {"korvi-ktp://KORVI-stale", TRANSPORT_MODE_DEVICE_DATA},
        {"korvi-ktp://KORVI-missing", TRANSPORT_MODE_DEVICE_DATA},
        {"korvi-fcsp://rovidurevozadivo", TRANSPORT_MODE_SERVICES_COMMANDS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        storage_t storage;
        transport_t* client = nullptr;
        ASSERT_EQ(create(&client, &storage, c.url), TRANSPORT_ERROR_NO_ERROR);
        const auto start = std::chrono::steady_clock::now();
        // Retrying would take the whole 20 s time-out.
        EXPECT_EQ(transport_connect(client, c.mode, 20000000u), TRANSPORT_ERROR_CONNECTION_FAILED);
        // Ten seconds is half the time-out, so a connect that kept retrying until the time-out
        // would fail this check.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        transport_destroy(client);
    }
}

TEST_F(SocketFolder, RefusedNamesNeverReachTheSystem) {
    const int file = open(path("KORVI-data").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    close(file);
    // Both URLs use .. to name a path outside the folder; listening must fail with
    // TRANSPORT_ERROR_INTERNAL, and the regular file KORVI-data must still be there afterwards.
    for (const char* url : {"korvi-fcsp://../KORVI-data", "korvi-nrp://x/../KORVI-data"}) {
        SCOPED_TRACE(url);
        served_listener_t server(url);
        EXPECT_EQ(server.listen(), TRANSPORT_ERROR_INTERNAL);
    }
    EXPECT_TRUE(access(path("KORVI-data").c_str(), F_OK) == 0);
}

TEST_F(SocketFolder, NetworkSocketsSuppressTheBrokenPipeSignalToo) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    int on = 1;
    // SO_REUSEADDR lets the fixed port 4455 be bound again soon after an earlier run closed it.
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(4455);
    inet_pton(AF_INET, kTcpAddress, &address.sin_addr);
    ASSERT_EQ(bind(server, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(server, 4), 0);
    standin_sockets::reset();  // the test's own sockets do not count

    storage_t storage;
    transport_t* client = nullptr;
    ASSERT_EQ(create(&client, &storage, std::string("vam-tcp://") + kTcpAddress), TRANSPORT_ERROR_NO_ERROR);
    ASSERT_EQ(transport_connect(client, TRANSPORT_MODE_DEVICE_DATA, 5000000u), TRANSPORT_ERROR_NO_ERROR);
    // Exactly one socket: the one the client made to connect.
    EXPECT_EQ(standin_sockets::made(), 1);
    EXPECT_EQ(standin_sockets::without_option(), 0);
    transport_disconnect(client);
    transport_destroy(client);
    close(server);
}

void collect(const char* url, void* user) { static_cast<std::multiset<std::string>*>(user)->insert(url); }

TEST_F(SocketFolder, EnumerationReportsListeningKorviSocketFilesOnly) {
    int listening[3];
    listening[0] = bind_socket_file(path("KORVI-ET1"), true);
    listening[1] = bind_socket_file(path("KORVI-ET2"), true);
    listening[2] = bind_socket_file(path("fooKORVI-X"), true);  // "KORVI-" inside, not at the start
    for (int fd : listening) ASSERT_GE(fd, 0);
    ASSERT_EQ(bind_socket_file(path("KORVI-stale"), false), 0);
    // A regular file, and a name longer than any socket path, both starting with KORVI-, must be
    // passed over.
    for (const std::string& name : {std::string("KORVI-file"), "KORVI-" + std::string(200, 'L')}) {
        const int file = open(path(name).c_str(), O_CREAT | O_WRONLY, 0600);  // a long name sorts anywhere
        ASSERT_GE(file, 0) << name;
        close(file);
    }
    // A folder with the prefix is not a socket either; it is removed at the end, since TearDown
    // only unlinks.
    ASSERT_EQ(mkdir(path("KORVI-folder").c_str(), 0700), 0);

    std::multiset<std::string> found;
    int32_t count = 0;
    // Reset here, so the check below covers only the sockets the enumeration itself makes.
    standin_sockets::reset();
    EXPECT_EQ(enumerate_KORVIprefixed_pipe_urls(nullptr, collect, &found, &count), DISCOVERY_ERROR_NO_ERROR);
    EXPECT_EQ(found, (std::multiset<std::string>{"korvi-ktp://KORVI-ET1", "korvi-ktp://KORVI-ET2"}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(standin_sockets::without_option(), 0);
    for (int fd : listening) close(fd);
    rmdir(path("KORVI-folder").c_str());
}

TEST_F(SocketFolder, EnumerationOfAMissingFolderFindsNothing) {
    // Setting a folder that does not exist is accepted; enumerating it is not an error and reports
    // nothing.
    ASSERT_EQ(enumeration_set_socket_folder((folder_ + "absent/").c_str()), 0);
    std::multiset<std::string> found;
    int32_t count = 0;
    EXPECT_EQ(enumerate_KORVIprefixed_pipe_urls(nullptr, collect, &found, &count), DISCOVERY_ERROR_NO_ERROR);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(count, 0);
}

}  // namespace
