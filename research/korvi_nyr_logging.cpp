/*
 * Carries log lines from the layer, the engine and the firmware-upgrade library to one registered
 * logger. Each line is copied into a heap record stamped with its source, level and the system
 * clock, then queued on the layer's internal queue; deliver_log_line runs later on the task
 * thread, reads whichever logger is registered at that moment and calls it. Registration goes
 * through set_logger under the registration mutex, and delivery holds the logger-call mutex across
 * the callback, so a thread holding that mutex, such as the caller of korvi_nyr_forget_logger,
 * knows no callback is in progress.
 */
#include "korvi_nyr_logging.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "korvi_nyr_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_logging_internal.h"

namespace {

// Read and written under the registration mutex; atomic as well because the
// mutex does not exist before initialisation, when subscribing already works.
std::atomic<KorviNyrLoggingCallback> registered_logger{nullptr};

// A queued line that owns its text; both allocations are released by free_log_line, which is also
// handed to the queue alongside deliver_log_line.
struct pending_log_line {
    int64_t system_time_stamp;
    int32_t source;
    int32_t level;
    char* text;
};

// Accepts null and frees the text before the record that points to it.
void free_log_line(void* data) {
    auto* line = static_cast<pending_log_line*>(data);
    if (line == nullptr) return;
    free(line->text);
    free(line);
}

// Runs on the layer-wide task thread.
void deliver_log_line(void* data) {
    auto* line = static_cast<pending_log_line*>(data);
    korvi_threads_mutex_t* call_mutex = korvi_nyr_logger_call_mutex();
    korvi_threads_mutex_t* registration_mutex = korvi_nyr_logger_registration_mutex();
    // The call mutex is taken before the registration mutex, and the registration mutex is
    // released before the callback, so set_logger is never held up for the length of a callback.
    korvi_threads_mutex_lock(call_mutex);
    korvi_threads_mutex_lock(registration_mutex);
    KorviNyrLoggingCallback logger = registered_logger.load();
    korvi_threads_mutex_unlock(registration_mutex);
    if (logger != nullptr) logger(line->system_time_stamp, line->source, line->level, line->text);
    korvi_threads_mutex_unlock(call_mutex);
    // The record is freed after delivery whether or not a logger was registered.
    free_log_line(line);
}

void queue_log_line(int32_t source, int32_t level, const char* text) {
    // Any allocation failure drops the line silently; a null text is queued as an empty line.
    auto* line = static_cast<pending_log_line*>(calloc(1, sizeof(pending_log_line)));
    if (line == nullptr) return;
    if (text == nullptr) text = "";
    size_t length = strlen(text);
    line->text = static_cast<char*>(malloc(length + 1));
    if (line->text == nullptr) {
        free(line);
        return;
    }
    memcpy(line->text, text, length + 1);
    line->source = source;
    line->level = level;
    // The time stamp is taken when the line is queued, not when it is delivered; a clock failure
    // stamps 0.
    if (korvi_nyr_read_system_clock(&line->system_time_stamp) != KORVI_NYR_STATUS_OK) line->system_time_stamp = 0;
    korvi_nyr_internal_queue(deliver_log_line, line, free_log_line);
}

// Null always clears the logger. A non-null logger is stored only when none is registered;
// otherwise the status is INVALID_OPERATION, even when the same logger is registered again,
// because the exchange expects null.
KorviNyrStatus set_logger(KorviNyrLoggingCallback logger) {
    korvi_threads_mutex_t* registration_mutex = korvi_nyr_logger_registration_mutex();
    korvi_threads_mutex_lock(registration_mutex);
    KorviNyrStatus status = KORVI_NYR_STATUS_OK;
    KorviNyrLoggingCallback expected = nullptr;
    if (logger == nullptr)
        registered_logger.store(nullptr);
    else if (!registered_logger.compare_exchange_strong(expected, logger))
        status = KORVI_NYR_STATUS_INVALID_OPERATION;
    korvi_threads_mutex_unlock(registration_mutex);
    return status;
}

}  // namespace

const korvi_custom_log_t korvi_nyr_flow_core_log = {nullptr, flow_core_log_callback};

KorviNyrStatus korvi_nyr_logging_subscribe(KorviNyrLoggingCallback logger) {
    if (logger == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    return set_logger(logger);
}

KorviNyrStatus korvi_nyr_logging_unsubscribe(void) {
    // Clearing cannot fail, so the status of set_logger is not looked at.
    set_logger(nullptr);
    return KORVI_NYR_STATUS_OK;
}

void log_message(int32_t level, const char* format, ...) {
    char text[KORVI_NYR_LOG_LINE_SIZE];
    text[0] = '\0';
    if (format != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        // vsnprintf truncates to KORVI_NYR_LOG_LINE_SIZE - 1 characters; a null format queues an
        // empty line.
        vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
    }
    queue_log_line(KORVI_NYR_LOG_SOURCE_SDK, level, text);
}

void flow_core_log_callback(void*, korvi_log_level_t level, const char* text) {
    queue_log_line(KORVI_NYR_LOG_SOURCE_FLOW_CORE, level, text);
}

// Every firmware-upgrade line gets level 2.
void fwupgrade_log_callback(void*, const char* text) { queue_log_line(KORVI_NYR_LOG_SOURCE_FIRMWARE_UPGRADE, 2, text); }

// Clears the logger whoever registered it, without the compare step that set_logger uses.
void korvi_nyr_forget_logger(void) {
    korvi_threads_mutex_t* registration_mutex = korvi_nyr_logger_registration_mutex();
    korvi_threads_mutex_lock(registration_mutex);
    registered_logger.store(nullptr);
    korvi_threads_mutex_unlock(registration_mutex);
}
