/*
 * Routes the research layer's log lines into the pending-warnings queue while logging is on.
 * enable_logging subscribes logging_callback and raises if logging is already enabled.
 * disable_logging unsubscribes, and does nothing when logging is off. host_logging_clean_up runs
 * from the exit hook and resets both the flag and the mutex. The callback formats each line and
 * queues it under logging_mutex, so the host thread raises it as a warning at its next call.
 */
#include "host_logging.h"

#include <inttypes.h>
#include <stdio.h>

#include <string>

#include "command_handlers.h"
#include "host_errors.h"
#include "korvi_nyr_logging.h"
#include "korvi_threads.h"
#include "pending_warnings.h"

namespace {

bool logging_enabled = false;
// Serialises the log warnings; created by the first EnableLogging.
korvi_threads_mutex_t* logging_mutex = nullptr;

}  // namespace

void logging_callback(int64_t system_time_stamp, KorviNyrLogSource source, int32_t level, const char* message) {
    if (message == nullptr) message = "";
    const char* format = "time stamp:%" PRId64 " source:%d level:%d msg:%s\n";
    // Runs on a research thread: nothing may be thrown back into it.
    try {
        // The first pass, with a null buffer, only measures: snprintf returns the length without
        // the NUL. For a 40-character line the string gets 41 bytes, and after writing it is cut
        // back to 40.
        int length = snprintf(nullptr, 0, format, system_time_stamp, source, level, message);
        // A negative length is a formatting failure; the line is dropped rather than queued.
        if (length < 0) return;
        std::string text(static_cast<size_t>(length) + 1, '\0');
        snprintf(&text[0], text.size(), format, system_time_stamp, source, level, message);
        text.resize(static_cast<size_t>(length));
        korvi_threads_mutex_lock(logging_mutex);
        pending_warnings_add("KORVI:LOG:warning", text.c_str());
        korvi_threads_mutex_unlock(logging_mutex);
    } catch (...) {
    }
}

void enable_logging(const mex_arguments_t*) {
    if (logging_enabled) error_message("EnableLogging", "error", "Logging is already enabled", 0);
    // Created only once. A later enable after a disable reuses it, and only clean-up destroys it.
    if (logging_mutex == nullptr) logging_mutex = korvi_threads_mutex_create();
    KorviNyrStatus status = korvi_nyr_logging_subscribe(logging_callback);
    if (status != KORVI_NYR_STATUS_OK) error_message("EnableLogging", "error", "", status);
    // Set only after the subscribe succeeded, so a failed EnableLogging can simply be called
    // again.
    logging_enabled = true;
}

void disable_logging(const mex_arguments_t*) {
    if (!logging_enabled) return;
    KorviNyrStatus status = korvi_nyr_logging_unsubscribe();
    if (status != KORVI_NYR_STATUS_OK) error_message("DisableLogging", "error", "", status);
    logging_enabled = false;
}

void host_logging_clean_up(void) {
    korvi_nyr_logging_unsubscribe();
    logging_enabled = false;
    korvi_threads_mutex_destroy(logging_mutex);
    logging_mutex = nullptr;
}
