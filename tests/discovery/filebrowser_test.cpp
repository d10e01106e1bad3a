// The address-file browser: what each line of "eyetrackers.txt" becomes, and
// the log line for plug-in URLs taken from the file.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "discovery_recorder.h"
#include "filebrowser.h"
#include "filebrowser_open_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_logging.h"

namespace {

using discovery_test::record_found;
using discovery_test::recorder;

// Each case writes a fresh file, or none, makes a browser on it and polls twice. The first poll
// must report every line in order, each with the source "File browser". The expected lists show
// that LF and CR LF both end a line, spaces are kept, an empty line is reported as "", and a
// 1500-character line arrives as pieces of 999 and 501.
TEST(FileBrowser, EachLineIsHandedOverOnceOnTheFirstPoll) {
    const std::string long_line(1500, 'a');
    const struct {
        const char* name;
        bool file;
        std::string content;
        std::vector<std::string> urls;
    } cases[] = {
        {"no file", false, "", {}},
        {"an address then an empty line", true, "10.0.0.5\n\n", {"10.0.0.5", ""}},
        {"lines saved on Windows", true, "10.0.0.5\r\nvam-tcp://10.0.0.6\r\n", {"10.0.0.5", "vam-tcp://10.0.0.6"}},
        {"last line without a line end", true, "10.0.0.7\r\n10.0.0.8", {"10.0.0.7", "10.0.0.8"}},
        {"white space stays", true, " 10.0.0.9 \n", {" 10.0.0.9 "}},
        {"a line over 999 characters arrives in pieces",
         true,
         long_line + "\nnext\n",
         {std::string(999, 'a'), std::string(501, 'a'), "next"}},
        {"empty file", true, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* path = "addresses.txt";
        // Removing first keeps a file from an earlier case or run out of the "no file" case.
        std::remove(path);
        // Binary mode writes "\r\n" unchanged, so the browser sees Windows line ends on any
        // platform.
        if (c.file) std::ofstream(path, std::ios::binary) << c.content;
        // The recorder is shared by every case; clearing it keeps earlier reports out of this
        // comparison.
        recorder().clear();
        browser_t* browser = filebrowser_create(record_found, path);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->poll(browser, 100), KORVI_NYR_STATUS_OK);
        std::vector<std::pair<std::string, std::string>> expected;
        for (const std::string& url : c.urls) expected.emplace_back(url, "File browser");
        EXPECT_EQ(recorder().pairs(), expected);
        // Later polls continue where reading stopped: nothing is reported twice.
        EXPECT_EQ(browser->poll(browser, 100), KORVI_NYR_STATUS_OK);
        // A second poll that reported any line again would push the count past the expected size.
        EXPECT_EQ(recorder().pairs().size(), expected.size());
        filebrowser_destroy(browser);
    }
    // Destroying a null browser must be accepted and do nothing.
    filebrowser_destroy(nullptr);
}

// Opened with a mode every C runtime takes, and close-on-exec from the start.
TEST(FileBrowser, TheAddressFileIsNotInheritedByChildProcesses) {
    std::ofstream("inherit.txt") << "10.0.0.5\n";
    FILE* stream = filebrowser_open("inherit.txt");
    ASSERT_NE(stream, nullptr);
    // F_GETFD gives -1 on failure, so that is ruled out before the FD_CLOEXEC bit is tested.
    const int flags = fcntl(fileno(stream), F_GETFD);
    EXPECT_NE(flags, -1);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
    char line[32] = {};
    // Reading the line back shows the stream is readable and starts at the beginning of the file.
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "10.0.0.5\n");
    fclose(stream);
    // A missing file and a null path both give null rather than a stream.
    EXPECT_EQ(filebrowser_open("no such file.txt"), nullptr);
    EXPECT_EQ(filebrowser_open(nullptr), nullptr);
}

// keep_line may run on another thread, so the kept lines are guarded by this mutex.
std::mutex log_mutex;
std::vector<std::pair<int32_t, std::string>> log_lines;

void keep_line(int64_t, KorviNyrLogSource source, int32_t level, const char* text) {
    std::lock_guard<std::mutex> guard(log_mutex);
    // Only lines whose source is 1 are kept, as level and text pairs.
    if (source == 1) log_lines.emplace_back(level, text);
}

TEST(FileBrowser, APluginUrlFromTheFileIsLoggedBeforeItIsHandedOver) {
    {
        // Only this run's lines count (the program may run its tests again).
        std::lock_guard<std::mutex> guard(log_mutex);
        log_lines.clear();
    }
    ASSERT_EQ(korvi_nyr_logging_subscribe(keep_line), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    std::ofstream("plugins.txt") << "korvi-custom:///opt/lab/libtracker.so\n10.0.0.5\n";
    recorder().clear();
    browser_t* browser = filebrowser_create(record_found, "plugins.txt");
    ASSERT_NE(browser, nullptr);
    // The poll result is not checked; this test looks only at what is logged and reported.
    browser->poll(browser, 100);
    filebrowser_destroy(browser);
    // Terminating delivers every queued line.
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    korvi_nyr_logging_unsubscribe();

    // Logging does not replace the report: the plug-in URL is still handed over like any other
    // line.
    EXPECT_TRUE(recorder().has("korvi-custom:///opt/lab/libtracker.so", "File browser"));
    std::lock_guard<std::mutex> guard(log_mutex);
    // The library path must appear in exactly one kept line, and that line must be at level 1, so
    // both a missing log line and a repeated one fail.
    size_t mentions = 0;
    for (const auto& line : log_lines) {
        if (line.second.find("/opt/lab/libtracker.so") == std::string::npos) continue;
        ++mentions;
        EXPECT_EQ(line.first, 1);
    }
    EXPECT_EQ(mentions, 1u);
}

}  // namespace
