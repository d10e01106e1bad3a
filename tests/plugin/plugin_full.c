/* The full plug-in library. It exports every entry point; most only record
 * their call ("custom_name(arguments)") and answer the control record's
 * operation result. Device information, the display area, time
 * synchronisation, the output frequencies and reconnect answer like a
 * device would. With a period set, its own thread calls every receiver once
 * per period, in a fixed order, with records whose every field carries its
 * own value (see plugin_records.h). */
#include "plugin_side.h" /* first: it asks for the POSIX and GNU declarations */

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include "plugin_records.h"

/* Until custom_initialize finds the test program's record, control points here, so every counter
   write has a target. */
static plugin_control_t fallback;
static plugin_control_t* control = &fallback;
/* Set by a successful custom_initialize; entry points compare against it to count wrong blocks,
   and emit_cycle calls through its receivers. */
static plug_block_t* started_block;
/* Reported by custom_get_display_area and replaced by custom_set_display_area only on PLUG_OK, so
   it persists between calls while the library stays loaded. */
static plug_display_area_t display_area = {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}};

static pthread_t emitter;
/* Lets stop_emitter do nothing when no thread was started, as when no period is set. */
static int emitter_started;
/* stop_requested is read and written only under stop_mutex; stop_cond is initialised per start in
   start_emitter with the monotonic clock. */
static pthread_mutex_t stop_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t stop_cond;
static int stop_requested;

/* ---- the receivers ---- */

static void note_answer(int receiver, int answer) {
    /* Atomic because the emitter thread writes while the test thread reads; any answer other than
       PLUG_OK counts as a refusal. */
    __atomic_store_n(&control->last_answers[receiver], answer, __ATOMIC_SEQ_CST);
    if (answer != PLUG_OK) __atomic_add_fetch(&control->refusals, 1, __ATOMIC_SEQ_CST);
}

/* Calls each receiver once, in PLUGIN_RECEIVER order, the order the tests check receipts in. Gives
   the refusals of this cycle as the counter after minus before: counter 4 before and one image
   refusal gives 1. */
static uint32_t emit_cycle(uint32_t sequence) {
    /* Only custom_initialize publishes emit, and only after storing started_block. */
    plug_block_t* b = started_block;
    void* t = b->tracker;
    const uint32_t refusals_before = __atomic_load_n(&control->refusals, __ATOMIC_SEQ_CST);
    /* One buffer serves the image, clean IR and diagnostics image in turn; each fill rewrites it,
       and it lives only for this cycle, so a receiver sees its pixels only during its call. */
    uint8_t pixels[PLUG_IMAGE_BYTES];

    plug_gaze_t gaze;
    plug_fill_gaze(&gaze, sequence);
    note_answer(PLUGIN_RECEIVER_GAZE, b->gaze(t, &gaze));

    plug_presence_t presence;
    plug_fill_presence(&presence, sequence);
    note_answer(PLUGIN_RECEIVER_PRESENCE, b->presence(t, &presence));

    plug_wearable_t wearable;
    plug_fill_wearable(&wearable, sequence);
    note_answer(PLUGIN_RECEIVER_WEARABLE, b->wearable(t, &wearable));

    plug_image_t image;
    plug_fill_image(&image, pixels, sequence);
    note_answer(PLUGIN_RECEIVER_IMAGE, b->image(t, &image, pixels));

    plug_clean_ir_t clean_ir;
    plug_fill_clean_ir(&clean_ir, pixels, sequence);
    note_answer(PLUGIN_RECEIVER_CLEAN_IR, b->clean_ir(t, &clean_ir, pixels));

    plug_notification_t notification;
    plug_fill_notification(&notification, sequence);
    note_answer(PLUGIN_RECEIVER_NOTIFICATION, b->notification(t, &notification));

    plug_timesync_t timesync;
    plug_fill_timesync(&timesync, sequence);
    /* The same receiver custom_timesync feeds with a real exchange. */
    note_answer(PLUGIN_RECEIVER_TIMESYNC, b->timesync(t, &timesync));

    plug_diagnostics_image_t diagnostics;
    plug_fill_diagnostics_image(&diagnostics, pixels, sequence);
    note_answer(PLUGIN_RECEIVER_DIAGNOSTICS_IMAGE, b->diagnostics_image(t, &diagnostics, pixels));

    plug_head_pose_t head_pose;
    plug_fill_head_pose(&head_pose, sequence);
    note_answer(PLUGIN_RECEIVER_HEAD_POSE, b->head_pose(t, &head_pose));

    /* Counted after all receivers; when every receiver refuses, refusals equal cycles_emitted
       times PLUGIN_RECEIVER_COUNT. */
    __atomic_add_fetch(&control->cycles_emitted, 1, __ATOMIC_SEQ_CST);
    /* Unsigned subtraction stays right even if the counter wraps between the reads. */
    return __atomic_load_n(&control->refusals, __ATOMIC_SEQ_CST) - refusals_before;
}

/* ---- the library's own thread ---- */

static void deadline_after(struct timespec* deadline, uint32_t period_us) {
    /* Monotonic to match the clock start_emitter gives stop_cond; the wait compares the deadline
       against that clock. */
    clock_gettime(CLOCK_MONOTONIC, deadline);
    /* Adds the period as nanoseconds in 64 bits and carries whole seconds: tv_nsec 900000000 plus
       200000 us gives 1100000000 ns, carrying one second and leaving 100000000. */
    uint64_t ns = (uint64_t)deadline->tv_nsec + (uint64_t)period_us * 1000u;
    deadline->tv_sec += (time_t)(ns / 1000000000u);
    deadline->tv_nsec = (long)(ns % 1000000000u);
}

/* Waits one period first, so the first cycle comes a period after the start. */
static void* emitter_main(void* unused) {
    (void)unused;
    /* Counted by the thread itself, so threads_running rises only once it runs and falls as it
       leaves. */
    plugin_count(&control->threads_running);
    /* Pre-incremented before each emit, so cycles are numbered from 1, as expect_cycles checks. */
    uint32_t sequence = 0;
    pthread_mutex_lock(&stop_mutex);
    for (;;) {
        struct timespec deadline;
        /* Each deadline is taken after the previous cycle ends, so cycles are a period plus the
           cycle's own time apart; the period is read again every loop. */
        deadline_after(&deadline, control->period_us);
        int rc = 0;
        while (!stop_requested && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&stop_cond, &stop_mutex, &deadline);
        /* Checked before emitting, so a stop arriving as the deadline passes emits no further
           cycle. */
        if (stop_requested) break;
        /* The lock is dropped while emitting, so stop_emitter can set the flag without waiting for
           the cycle; the thread sees it at its next wait. */
        pthread_mutex_unlock(&stop_mutex);
        emit_cycle(++sequence);
        pthread_mutex_lock(&stop_mutex);
    }
    pthread_mutex_unlock(&stop_mutex);
    __atomic_sub_fetch(&control->threads_running, 1, __ATOMIC_SEQ_CST);
    return NULL;
}

/* The condition is made anew for every start with a monotonic clock, matching the deadlines
   deadline_after computes. */
static int start_emitter(void) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&stop_cond, &attributes);
    pthread_condattr_destroy(&attributes);
    /* Cleared before the thread starts, so a stop from an earlier run does not end the new thread
       at once. */
    stop_requested = 0;
    /* On failure emitter_started stays 0, so a later stop_emitter joins nothing. */
    if (pthread_create(&emitter, NULL, emitter_main, NULL) != 0) return PLUG_OPERATION_FAILED;
    emitter_started = 1;
    return PLUG_OK;
}

static void stop_emitter(void) {
    if (!emitter_started) return;
    /* The flag is set and signalled under the mutex, so the emitter sees it whether it is waiting
       or about to check; the join then waits out any cycle in progress, so no receiver runs after
       this returns. */
    pthread_mutex_lock(&stop_mutex);
    stop_requested = 1;
    pthread_cond_signal(&stop_cond);
    pthread_mutex_unlock(&stop_mutex);
    pthread_join(emitter, NULL);
    /* Destroyed only after the join, when no thread can still wait on it. */
    pthread_cond_destroy(&stop_cond);
    emitter_started = 0;
}

/* ---- lifecycle ---- */

PLUGIN_EXPORT int custom_initialize(plug_block_t* block) {
    /* Looks the test record up afresh on every initialize and counts the call even when initialize
       is told to fail. */
    control = plugin_find_control(&fallback);
    plugin_count(&control->initialize_calls);
    /* A refused initialize sets neither started_block nor emit, and starts no thread. */
    if (control->initialize_result != PLUG_OK) return control->initialize_result;
    started_block = block;
    /* Published whatever the period, so a test can emit on its own thread; with a period set, both
       threads may run cycles. */
    control->emit = emit_cycle;
    if (control->period_us > 0) return start_emitter();
    return PLUG_OK;
}

PLUGIN_EXPORT int custom_terminate(plug_block_t* block) {
    /* Whatever the block, the thread is stopped and emit cleared before terminate_result is
       returned, so no cycle runs once emit reads NULL. */
    plugin_count(&control->terminate_calls);
    if (block != started_block) __atomic_add_fetch(&control->wrong_blocks, 1, __ATOMIC_SEQ_CST);
    stop_emitter();
    control->emit = NULL;
    return control->terminate_result;
}

/* ---- entry points that only record their call ---- */

static int answer(plug_block_t* block, const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));

/* Shared by every recording entry point: counts a wrong block, writes "custom_name(arguments)"
   into last_call, counts the call and returns operation_result. Arguments get
   PLUGIN_CALL_TEXT_SIZE - 64 bytes, leaving room for the name and parentheses; both snprintf calls
   truncate rather than overrun. */
static int answer(plug_block_t* block, const char* name, const char* format, ...) {
    if (block != started_block) __atomic_add_fetch(&control->wrong_blocks, 1, __ATOMIC_SEQ_CST);
    char arguments[PLUGIN_CALL_TEXT_SIZE - 64];
    va_list list;
    va_start(list, format);
    vsnprintf(arguments, sizeof arguments, format, list);
    va_end(list);
    snprintf(control->last_call, sizeof control->last_call, "custom_%s(%s)", name, arguments);
    __atomic_add_fetch(&control->calls, 1, __ATOMIC_SEQ_CST);
    return control->operation_result;
}

/* Receivers travel as plain function pointers; printed as addresses. */
static const void* address_of(plug_any_receiver_t receiver) {
    /* C gives no conversion from a function pointer to a data pointer, so its bytes are copied
       into one to print with %p; this takes sizeof(void*) bytes of the function pointer. */
    const void* address;
    memcpy(&address, &receiver, sizeof address);
    return address;
}

/* Gives an entry point without parameters empty arguments, so last_call reads e.g.
   custom_gaze_start(). */
#define ENTRY0(name) \
    PLUGIN_EXPORT int custom_##name(plug_block_t* block) { return answer(block, #name, "%s", ""); }
/* Defines custom_<name> with the given parameter list, whose block must be named block, and
   forwards the rest to answer; pointers print as addresses, strings quoted, 64-bit sizes through
   unsigned long long for %llu. */
#define ENTRY(name, parameters, format, ...) \
    PLUGIN_EXPORT int custom_##name parameters { return answer(block, #name, format, __VA_ARGS__); }
/* RECEIVER goes into parameter lists and RECEIVER_ARGS into argument lists, so each enumerating
   entry point records the receiver address, then its user pointer. */
#define RECEIVER plug_any_receiver_t receiver, void *user
#define RECEIVER_ARGS address_of(receiver), user

/* custom_set_lowblinkmode(block, 3), for one, stores "custom_set_lowblinkmode(3)" and returns
   operation_result. */
ENTRY(get_device_properties, (plug_block_t * block, void* properties), "%p", properties)
ENTRY(get_device_status, (plug_block_t * block, void* status), "%p", status)
ENTRY(get_capabilities, (plug_block_t * block, void* capabilities), "%p", capabilities)
ENTRY(get_device_protocol_version, (plug_block_t * block, uint32_t* version), "%p", (void*)version)
ENTRY(enumerate_stream_types, (plug_block_t * block, RECEIVER), "%p,%p", RECEIVER_ARGS)
ENTRY(enumerate_stream_type_columns, (plug_block_t * block, uint32_t stream, RECEIVER), "%u,%p,%p", stream,
      RECEIVER_ARGS)
ENTRY0(gaze_start)
ENTRY0(gaze_stop)
ENTRY0(presence_start)
ENTRY0(presence_stop)
ENTRY0(image_start)
ENTRY0(image_stop)
ENTRY0(clean_ir_start)
ENTRY0(clean_ir_stop)
ENTRY0(wearable_start)
ENTRY0(wearable_stop)
ENTRY0(diagnostics_image_start)
ENTRY0(diagnostics_image_stop)
ENTRY0(digital_syncport_data_start)
ENTRY0(digital_syncport_data_stop)
ENTRY0(head_pose_start)
ENTRY0(head_pose_stop)
ENTRY0(stream_start)
ENTRY0(stream_stop)
ENTRY(get_track_box, (plug_block_t * block, void* box), "%p", box)
ENTRY(get_lens_configuration, (plug_block_t * block, void* lens), "%p", lens)
ENTRY(set_lens_configuration, (plug_block_t * block, const void* lens), "%p", lens)
ENTRY(lens_configuration_writable, (plug_block_t * block, uint32_t* writable), "%p", (void*)writable)
ENTRY0(calibration_start)
ENTRY(calibration_add_point, (plug_block_t * block, float x, float y), "%g,%g", x, y)
ENTRY(calibration_add_point_3d, (plug_block_t * block, float x, float y, float z), "%g,%g,%g", x, y, z)
ENTRY(calibration_remove_point, (plug_block_t * block, float x, float y), "%g,%g", x, y)
ENTRY(calibration_remove_point_3d, (plug_block_t * block, float x, float y, float z), "%g,%g,%g", x, y, z)
ENTRY0(calibration_clear)
ENTRY0(calibration_compute_and_apply)
ENTRY(calibration_compute_and_apply_per_eye, (plug_block_t * block, uint32_t* calibrated), "%p", (void*)calibrated)
ENTRY0(calibration_stop)
ENTRY(calibration_apply, (plug_block_t * block, const void* data, uint64_t size), "%p,%llu", data,
      (unsigned long long)size)
ENTRY(calibration_retrieve, (plug_block_t * block, RECEIVER), "%p,%p", RECEIVER_ARGS)
ENTRY(set_output_frequency, (plug_block_t * block, float frequency), "%g", frequency)
ENTRY(get_output_frequency, (plug_block_t * block, float* frequency), "%p", (void*)frequency)
ENTRY(enumerate_frequencies, (plug_block_t * block, RECEIVER), "%p,%p", RECEIVER_ARGS)
ENTRY(get_frequencies, (plug_block_t * block, uint32_t* first, uint32_t* second), "%p,%p", (void*)first, (void*)second)
ENTRY(set_frequencies, (plug_block_t * block, uint32_t first, uint32_t second), "%u,%u", first, second)
ENTRY(get_device_name, (plug_block_t * block, char* name), "%p", (void*)name)
ENTRY(set_device_name, (plug_block_t * block, const char* name), "\"%s\"", name)
ENTRY(get_lowblinkmode, (plug_block_t * block, uint32_t* mode), "%p", (void*)mode)
ENTRY(set_lowblinkmode, (plug_block_t * block, uint32_t mode), "%u", mode)
ENTRY(get_illumination_mode, (plug_block_t * block, char* mode), "%p", (void*)mode)
ENTRY(set_illumination_mode, (plug_block_t * block, const char* mode), "\"%s\"", mode)
ENTRY(enumerate_illumination_modes, (plug_block_t * block, RECEIVER), "%p,%p", RECEIVER_ARGS)
ENTRY(get_face_type, (plug_block_t * block, char* face_type), "%p", (void*)face_type)
ENTRY(set_face_type, (plug_block_t * block, const char* face_type), "\"%s\"", face_type)
ENTRY(enumerate_face_types, (plug_block_t * block, RECEIVER), "%p,%p", RECEIVER_ARGS)
ENTRY(get_geometry_mounting, (plug_block_t * block, void* mounting), "%p", mounting)
ENTRY(enumerate_extensions, (plug_block_t * block, RECEIVER), "%p,%p", RECEIVER_ARGS)
ENTRY(enumerate_enabled_extensions, (plug_block_t * block, RECEIVER), "%p,%p", RECEIVER_ARGS)
ENTRY(enable_extension, (plug_block_t * block, uint32_t extension), "%u", extension)
ENTRY(send_custom_command, (plug_block_t * block, const void* data, uint64_t size, RECEIVER), "%p,%llu,%p,%p", data,
      (unsigned long long)size, RECEIVER_ARGS)
ENTRY(diagnostics_dump_images, (plug_block_t * block, int first, int second), "%d,%d", first, second)
ENTRY(diagnostics_get_data, (plug_block_t * block, int selector, RECEIVER), "%d,%p,%p", selector, RECEIVER_ARGS)
ENTRY0(process_data)
ENTRY0(power_save_activate)
ENTRY0(power_save_deactivate)
ENTRY0(remote_wake_activate)
ENTRY0(remote_wake_deactivate)
ENTRY0(pause_device)
ENTRY0(resume_device)
ENTRY(persistent_file_read, (plug_block_t * block, const char* name, RECEIVER), "\"%s\",%p,%p", name, RECEIVER_ARGS)
ENTRY(persistent_file_write, (plug_block_t * block, const char* name, const void* data, uint64_t size),
      "\"%s\",%p,%llu", name, data, (unsigned long long)size)
ENTRY(persistent_file_erase, (plug_block_t * block, const char* name), "\"%s\"", name)
ENTRY(get_combined_gaze_factor, (plug_block_t * block, uint32_t* eye), "%p", (void*)eye)
ENTRY(set_combined_gaze_factor, (plug_block_t * block, uint32_t eye), "%u", eye)

/* Exported as well, though the tracker answers these operations itself and
 * must never call them. */
ENTRY(calibration_start_ex, (plug_block_t * block, uint32_t eye), "%u", eye)
ENTRY(calibration_add_point_per_eye, (plug_block_t * block, float x, float y, uint32_t requested, uint32_t* collected),
      "%g,%g,%u,%p", x, y, requested, (void*)collected)
ENTRY(calibration_remove_point_per_eye, (plug_block_t * block, float x, float y, uint32_t eye), "%g,%g,%u", x, y, eye)
ENTRY(persistent_file_enumerate, (plug_block_t * block, RECEIVER), "%p,%p", RECEIVER_ARGS)
ENTRY(get_configuration_key, (plug_block_t * block, unsigned char* value, const char* key), "%p,\"%s\"", (void*)value,
      key)
ENTRY(acquire_transports, (plug_block_t * block, void* transports), "%p", transports)
ENTRY0(release_transports)
ENTRY(wait_for_data, (plug_block_t * block, uint64_t timeout_us, void* info, void* extra), "%llu,%p,%p",
      (unsigned long long)timeout_us, info, extra)

/* ---- entry points that answer like a device ---- */

PLUGIN_EXPORT int custom_get_device_info(plug_block_t* block, plug_device_info_t* info) {
    /* The call is recorded first and info filled whatever the result, so even a refused call gives
       the fixed identity strings; memset zeroes every byte past each string. */
    const int result = answer(block, "get_device_info", "%p", (void*)info);
    memset(info, 0, sizeof *info);
    snprintf(info->serial_number, sizeof info->serial_number, "%s", PLUG_SERIAL_NUMBER);
    snprintf(info->model, sizeof info->model, "%s", PLUG_MODEL);
    snprintf(info->generation, sizeof info->generation, "%s", PLUG_GENERATION);
    snprintf(info->firmware_version, sizeof info->firmware_version, "%s", PLUG_FIRMWARE_VERSION);
    return result;
}

PLUGIN_EXPORT int custom_get_display_area(plug_block_t* block, plug_display_area_t* area) {
    /* The area is copied out whatever the result; only the setter depends on it. */
    const int result = answer(block, "get_display_area", "%p", (void*)area);
    *area = display_area;
    return result;
}

PLUGIN_EXPORT int custom_set_display_area(plug_block_t* block, const plug_display_area_t* area) {
    const int result = answer(block, "set_display_area", "%p", (const void*)area);
    if (result == PLUG_OK) display_area = *area;
    return result;
}

PLUGIN_EXPORT int custom_display_area_writable(plug_block_t* block, uint32_t* writable) {
    /* Reports the area writable whatever the result. */
    const int result = answer(block, "display_area_writable", "%p", (void*)writable);
    *writable = 1;
    return result;
}

/* The device's clock runs PLUG_CLOCK_OFFSET_US ahead of the system's; the
 * exchange is reported through the time synchronisation receiver too. */
PLUGIN_EXPORT int custom_timesync(plug_block_t* block, plug_timesync_t* timesync) {
    /* Two monotonic reads bracket the exchange, and tracker_time is their midpoint plus the
       offset: request 1000 and response 1010 give 1005 + PLUG_CLOCK_OFFSET_US. */
    const int result = answer(block, "timesync", "%p", (void*)timesync);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t request = (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t response = (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
    timesync->system_request_time = request;
    timesync->system_response_time = response;
    timesync->tracker_time = request + (response - request) / 2 + PLUG_CLOCK_OFFSET_US;
    /* A refused call fills the record but does not pass it to the receiver; otherwise the
       receiver's answer becomes this entry point's answer. */
    if (result != PLUG_OK) return result;
    return block->timesync(block->tracker, timesync);
}

PLUGIN_EXPORT int custom_enumerate_output_frequencies(plug_block_t* block, plug_frequency_receiver_t receiver,
                                                      void* user) {
    const int result =
        answer(block, "enumerate_output_frequencies", "%p,%p", address_of((plug_any_receiver_t)receiver), user);
    static const float frequencies[] = {60.0f, 120.0f, 250.0f};
    /* The receiver hears all three frequencies, with user unchanged, whatever the result. */
    for (size_t i = 0; i < sizeof frequencies / sizeof frequencies[0]; ++i) receiver(frequencies[i], user);
    return result;
}

/* A reconnection: the device is reached again, then the tracker's
 * on-connected step runs, whose answer decides. */
PLUGIN_EXPORT int custom_reconnect(plug_block_t* block, plug_on_connected_t on_connected, void* user) {
    const int result = answer(block, "reconnect", "%p,%p", address_of((plug_any_receiver_t)on_connected), user);
    if (result != PLUG_OK) return result;
    /* on_connected gets the tracker from the block, not from the caller; a null one counts as
       connected. */
    return on_connected ? on_connected(block->tracker, user) : PLUG_OK;
}
