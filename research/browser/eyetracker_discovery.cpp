/*
 * Runs discovery on one background thread. Initialize picks either the rows given to the override
 * or the three real rows, stores them in loop_arguments, and starts browser_loop. That loop
 * creates each browser with found_eyetracker as its callback, polls every browser once per pass,
 * and waits on the stop signal between passes. Terminate signals the stop, joins the thread and
 * then frees the thread and the signal. All of this start and stop state is guarded by
 * state_mutex, while the URL sink is atomic so it can be changed while the loop runs.
 */
#include "eyetracker_discovery.h"

#include <atomic>

#include "filebrowser.h"
#include "flowcore_browser.h"
#include "korvi_threads.h"

namespace {

const char kAddressFile[] = "eyetrackers.txt";
constexpr int32_t kPollBudgetMs = 100;
constexpr int64_t kPassWaitMs = 500;
// Caps how many rows one thread uses: an override of 10 rows creates and polls only the first 8.
constexpr size_t kMaxBrowsers = 8;

browser_t* create_file_browser(browser_url_callback_t callback) { return filebrowser_create(callback, kAddressFile); }

const discovery_browser_row_t real_browsers[] = {
    {"file", create_file_browser, filebrowser_destroy},
    {"local", flowcore_browser_create, flowcore_browser_destroy},
    {"zeroconf", zeroconfbrowser_create, zeroconfbrowser_destroy},
};

// Atomic because any thread may set it while the discovery thread reads it for each URL.
std::atomic<browser_url_callback_t> url_sink{nullptr};

// Guards the thread, the signal and the choice of rows against a test that
// changes the rows while the host starts or stops discovery.
korvi_threads_plain_mutex state_mutex;
korvi_threads_t* discovery_thread KORVI_GUARDED_BY(state_mutex) = nullptr;
korvi_threads_cond_t* stop_signal KORVI_GUARDED_BY(state_mutex) = nullptr;
const discovery_browser_row_t* chosen_rows KORVI_GUARDED_BY(state_mutex) = nullptr;
size_t chosen_count KORVI_GUARDED_BY(state_mutex) = 0;

struct loop_arguments_t {
    const discovery_browser_row_t* rows;
    size_t count;
    korvi_threads_cond_t* stop;
};
// Static, so the pointer given to the thread stays valid for the thread's whole life. Initialize
// refills it only when no thread is running.
loop_arguments_t loop_arguments;

int browser_loop(void* argument) {
    const loop_arguments_t* arguments = static_cast<const loop_arguments_t*>(argument);
    const size_t count = arguments->count < kMaxBrowsers ? arguments->count : kMaxBrowsers;
    browser_t* browsers[kMaxBrowsers] = {};
    // A create that returns NULL, such as DNS-SD being unavailable, leaves a null slot that the
    // loop skips.
    for (size_t i = 0; i < count; ++i) browsers[i] = arguments->rows[i].create(found_eyetracker);

    for (;;) {
        for (size_t i = 0; i < count; ++i) {
            // Poll results are ignored, so a failing browser is simply polled again on the next
            // pass.
            if (browsers[i] != nullptr && browsers[i]->poll != nullptr) browsers[i]->poll(browsers[i], kPollBudgetMs);
        }
        // A nonzero result ends the loop. Otherwise the wait lasts up to 500 ms and another pass
        // starts.
        if (korvi_threads_cond_wait(arguments->stop, kPassWaitMs) != 0) break;
    }

    for (size_t i = 0; i < count; ++i) {
        // Browsers are destroyed on the discovery thread, and only those that were created.
        if (browsers[i] != nullptr) arguments->rows[i].destroy(browsers[i]);
    }
    return 0;
}

}  // namespace

void found_eyetracker(const char* url, const char* source_name) {
    browser_url_callback_t sink = url_sink.load();
    if (sink != nullptr) sink(url, source_name);
}

void discovery_set_url_sink(browser_url_callback_t sink) { url_sink.store(sink); }

KorviNyrStatus eyetrackerbrowser_initialize(void) {
    korvi_threads_plain_lock guard(state_mutex);
    if (discovery_thread != nullptr) return KORVI_NYR_STATUS_INVALID_OPERATION;
    stop_signal = korvi_threads_cond_create();
    if (stop_signal == nullptr) return KORVI_NYR_STATUS_INITIALIZE_FAILED;
    // With no override, the three real rows are used.
    loop_arguments.rows = chosen_rows != nullptr ? chosen_rows : real_browsers;
    loop_arguments.count = chosen_rows != nullptr ? chosen_count : sizeof real_browsers / sizeof real_browsers[0];
    loop_arguments.stop = stop_signal;
    discovery_thread = korvi_threads_create(browser_loop, &loop_arguments);
    if (discovery_thread == nullptr) {
        // Destroying the signal here means a failed start leaves nothing behind, so a later
        // initialize can try again.
        korvi_threads_cond_destroy(stop_signal);
        stop_signal = nullptr;
        return KORVI_NYR_STATUS_INITIALIZE_FAILED;
    }
    return KORVI_NYR_STATUS_OK;
}

void discovery_request_stop(void) {
    korvi_threads_plain_lock guard(state_mutex);
    // The thread ends after its current pass but is not joined; eyetrackerbrowser_terminate still
    // has to join it.
    korvi_threads_cond_signal(stop_signal);
}

KorviNyrStatus eyetrackerbrowser_terminate(void) {
    korvi_threads_plain_lock guard(state_mutex);
    if (discovery_thread == nullptr) return KORVI_NYR_STATUS_OK;
    korvi_threads_cond_signal(stop_signal);
    // The discovery thread never takes state_mutex, so joining while holding it only holds back
    // other callers until the thread ends.
    korvi_threads_join(discovery_thread);
    korvi_threads_release(discovery_thread);
    discovery_thread = nullptr;
    korvi_threads_cond_destroy(stop_signal);
    stop_signal = nullptr;
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus discovery_browsers_override(const discovery_browser_row_t* rows, size_t count) {
    korvi_threads_plain_lock guard(state_mutex);
    if (discovery_thread != nullptr) return KORVI_NYR_STATUS_INVALID_OPERATION;
    chosen_rows = rows;
    // Passing NULL rows sets the count to 0, so the next initialize falls back to the real rows.
    chosen_count = rows != nullptr ? count : 0;
    return KORVI_NYR_STATUS_OK;
}
