/*
 * Keeps one gaze order record per subscription id in a singly linked list, so the pump thread can
 * drop gaze samples whose time stamps arrive out of order and the drops can be counted and logged
 * per tracker. Initialize creates the list's mutex and terminate frees the records and then the
 * mutex. Every other function takes that mutex for its list work. Records are pushed at the head
 * and unlinked under the lock, then freed after it is released. Dropped counts are read and
 * cleared per record, and report_dropped adds them to a process-wide total.
 */
#include <inttypes.h>

#include <atomic>
#include <new>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_timesync_model.h"
#include "korvi_nyr_trackers_internal.h"
#include "korvi_threads.h"

/* The gaze order records, newest first. The pump thread checks and updates a
 * record while the task thread may reset it after a lost connection: both
 * happen under the list's mutex. */

namespace {

// One subscription's order state: id is the lookup key, and eyetracker groups the records that
// reset and report_dropped handle together.
struct gaze_order_record_t {
    int32_t id;
    KorviNyrEyeTracker* eyetracker;
    // State that timesync_gaze_order_check reads and updates for each sample of this id.
    timesync_gaze_order_t order;
    gaze_order_record_t* next;
};

korvi_threads_mutex_t* gaze_time_stamps_mutex = nullptr;
gaze_order_record_t* gaze_time_stamps = nullptr;
// Sum of every count report_dropped has logged; atomic, so dropped_total reads it without the list
// mutex.
std::atomic<uint64_t> dropped_total{0};

// Linear search from the newest record; the caller must hold the mutex. With duplicate ids the
// most recently added record is found.
gaze_order_record_t* find_record(int32_t id) {
    for (gaze_order_record_t* record = gaze_time_stamps; record != nullptr; record = record->next)
        if (record->id == id) return record;
    return nullptr;
}

}  // namespace

KorviNyrStatus time_synchronization_gaze_time_stamps_initialize(void) {
    // A repeat call keeps the existing mutex and answers OK.
    if (gaze_time_stamps_mutex == nullptr) gaze_time_stamps_mutex = korvi_threads_mutex_create();
    return gaze_time_stamps_mutex != nullptr ? KORVI_NYR_STATUS_OK : KORVI_NYR_STATUS_INITIALIZE_FAILED;
}

void time_synchronization_gaze_time_stamps_terminate(void) {
    gaze_order_record_t* records;
    {
        // Detaches the whole list under the lock, then frees the records outside it.
        korvi_threads_scoped_lock lock(gaze_time_stamps_mutex);
        records = gaze_time_stamps;
        gaze_time_stamps = nullptr;
    }
    while (records != nullptr) {
        gaze_order_record_t* next = records->next;
        delete records;
        records = next;
    }
    // The mutex goes last, after the records it guarded.
    korvi_threads_mutex_destroy(gaze_time_stamps_mutex);
    gaze_time_stamps_mutex = nullptr;
}

void time_synchronization_gaze_time_stamps_add(int32_t id, KorviNyrEyeTracker* eyetracker) {
    // The {} initialiser value-initialises the record, order included, before the first check sees
    // it.
    gaze_order_record_t* record = new (std::nothrow) gaze_order_record_t{};
    if (record == nullptr) return;  // no order check for this subscription
    record->id = id;
    record->eyetracker = eyetracker;
    // The fields are set before locking; only the head push needs the lock.
    korvi_threads_scoped_lock lock(gaze_time_stamps_mutex);
    record->next = gaze_time_stamps;
    gaze_time_stamps = record;
}

void time_synchronization_gaze_time_stamps_remove(int32_t id) {
    gaze_order_record_t* found = nullptr;
    {
        korvi_threads_scoped_lock lock(gaze_time_stamps_mutex);
        // Walks links rather than nodes, so the head and inner records unlink the same way; only
        // the first match is removed.
        for (gaze_order_record_t** link = &gaze_time_stamps; *link != nullptr; link = &(*link)->next) {
            if ((*link)->id == id) {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    // Freed outside the lock; when no id matched, found is null and the delete does nothing.
    delete found;
}

int time_synchronization_gaze_time_stamps_are_in_wrong_order(int32_t id, int64_t device_time_stamp,
                                                             int64_t engine_system_time_stamp) {
    korvi_threads_scoped_lock lock(gaze_time_stamps_mutex);
    gaze_order_record_t* record = find_record(id);
    // An unknown id counts as in order, so its sample is delivered unchecked.
    if (record == nullptr) return 0;
    return timesync_gaze_order_check(&record->order, device_time_stamp, engine_system_time_stamp);
}

uint64_t time_synchronization_gaze_time_stamps_take_dropped(int32_t id) {
    korvi_threads_scoped_lock lock(gaze_time_stamps_mutex);
    gaze_order_record_t* record = find_record(id);
    return record != nullptr ? timesync_gaze_order_take_dropped(&record->order) : 0;
}

// Resets every record of that tracker, whatever its id.
void time_synchronization_gaze_time_stamps_reset(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(gaze_time_stamps_mutex);
    for (gaze_order_record_t* record = gaze_time_stamps; record != nullptr; record = record->next)
        if (record->eyetracker == eyetracker) timesync_gaze_order_reset(&record->order);
}

uint64_t time_synchronization_gaze_time_stamps_report_dropped(KorviNyrEyeTracker* eyetracker) {
    uint64_t dropped = 0;
    {
        korvi_threads_scoped_lock lock(gaze_time_stamps_mutex);
        for (gaze_order_record_t* record = gaze_time_stamps; record != nullptr; record = record->next)
            if (record->eyetracker == eyetracker) dropped += timesync_gaze_order_take_dropped(&record->order);
    }
    // Nothing is added to the total or logged when no record had drops.
    if (dropped == 0) return 0;
    dropped_total += dropped;
    char address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    char serial[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    // The properties are read after the list lock is released.
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS, address);
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial);
    // One line per call carries the summed count: two records with 3 and 4 drops log Dropped: 7
    // and add 7 to the total.
    log_message(3, "Gaze sample arrived in wrong order for tracker %s (%s) Dropped: %" PRIu64, address, serial,
                dropped);
    return dropped;
}

uint64_t time_synchronization_gaze_time_stamps_dropped_total(void) { return dropped_total.load(); }
