// Time synchronisation model: package ring, least-squares line, schedule,
// blend after refits, gaze order check.

#include "korvi_nyr_timesync_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Differences of time stamps from the device wrap instead of overflowing: a
// nonsense stamp gives a nonsense value, never undefined behaviour.
int64_t difference(int64_t a, int64_t b) {
    // Subtracts as uint64, where wrapping is defined, then reads the bits back as int64:
    // difference(INT64_MIN, 1) gives INT64_MAX rather than overflowing.
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// (request + response) / 2, truncating toward zero; both are system clock
// readings, so the sum only wraps for nonsense values.
int64_t midpoint(const KorviNyrTimeSynchronizationData& p) {
    // The sum is formed as uint64 but divided as int64, so the division truncates toward zero:
    // request 1000 and response 1003 give 2003 / 2 = 1001.
    return static_cast<int64_t>(static_cast<uint64_t>(p.system_request_time_stamp) +
                                static_cast<uint64_t>(p.system_response_time_stamp)) /
           2;
}

// trunc(value) when it is a finite number within int64.
bool truncate_to_int64(double value, int64_t* result) {
    // A NaN fails both comparisons and is rejected. -2^63 is exactly representable and fits, while
    // 2^63 is one past INT64_MAX, hence the strict bound.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
    *result = static_cast<int64_t>(value);
    return true;
}

// A slot whose device time stamp is 0 counts as unused. timesync_model_init zeroes the ring, so
// every slot starts out empty.
bool is_empty(const KorviNyrTimeSynchronizationData& p) { return p.device_time_stamp == 0; }

// The ring size is kept within [2, KORVI_NYR_TIMESYNC_MAX_PACKAGES] whatever the options hold, so
// indexing stays inside the arrays and remember_round_trip's modulo never divides by 0. A setting
// of 1 gives 2.
uint64_t package_count(const timesync_model_t* model) {
    uint64_t n = model->options.num_packages;
    if (n < 2) n = 2;
    if (n > KORVI_NYR_TIMESYNC_MAX_PACKAGES) n = KORVI_NYR_TIMESYNC_MAX_PACKAGES;
    return n;
}

uint64_t initial_interval(const timesync_options_t& o) {
    return static_cast<uint64_t>(o.initial_time_synchronization_interval);
}

// Called after write_position was advanced for the new package. With the defaults (100, 10000,
// multiplier 2, 10 packages), the first nine stores keep 100 ms. The tenth brings write_position
// to 10 and doubles it to 200. From then on each store grows it further: 400, 800, 1600, 3200,
// 6400, then 12800 is capped to 10000.
void grow_interval(timesync_model_t* model, uint64_t count) {
    const timesync_options_t& o = model->options;
    const uint64_t final_interval = static_cast<uint64_t>(o.final_time_synchronization_interval);
    if (model->interval_ms >= final_interval) return;
    if (model->write_position < count && model->interval_ms <= initial_interval(o)) return;
    // A multiplier of 1 or less, or NaN, would never grow the interval, so the interval jumps
    // straight to the final one.
    if (o.interval_increase_multiplier > 1.0) {
        double grown = std::trunc(static_cast<double>(model->interval_ms) * o.interval_increase_multiplier);
        model->interval_ms =
            grown < static_cast<double>(final_interval) ? static_cast<uint64_t>(grown) : final_interval;
    } else {
        model->interval_ms = final_interval;
    }
}

int64_t round_trip(const KorviNyrTimeSynchronizationData& p) {
    return difference(p.system_response_time_stamp, p.system_request_time_stamp);
}

// Keeps the last count round trips in a ring, accepted or not. The position is pulled back inside
// count before the write, and recent_count saturates at count.
void remember_round_trip(timesync_model_t* model, int64_t trip, uint64_t count) {
    if (model->recent_position >= count) model->recent_position = 0;
    model->recent_round_trips[model->recent_position] = trip;
    model->recent_position = (model->recent_position + 1) % count;
    if (model->recent_count < count) ++model->recent_count;
}

// Least squares over the filled slots whose round trips are within the limit
// (all filled slots when none is), the first of them as the origin (a point
// at 0, 0). With every round trip within the limit that is slot 0 and every
// filled slot, as the ring was always fitted.
void refit(timesync_model_t* model, uint64_t count) {
    // The ring is written from slot 0 in order and never emptied, so the filled slots are a prefix
    // and the scan stops at the first empty one.
    const KorviNyrTimeSynchronizationData* slots = model->packages;
    uint64_t filled = 0;
    while (filled < count && !is_empty(slots[filled])) ++filled;
    int64_t limit = timesync_model_round_trip_limit(model);
    uint64_t origin = 0;
    while (origin < filled && round_trip(slots[origin]) > limit) ++origin;
    if (origin == filled) {
        origin = 0;
        limit = INT64_MAX;
    }
    // Both axes are measured from the origin package so the doubles hold small numbers and the
    // squared sums keep their precision.
    const int64_t mid0 = midpoint(slots[origin]);
    const int64_t device0 = slots[origin].device_time_stamp;
    double sx = 0, sxx = 0, sxy = 0, sy = 0;
    // The origin is counted as the point (0, 0), which adds nothing to the sums.
    uint64_t used = 1;
    for (uint64_t k = origin + 1; k < filled; ++k) {
        if (round_trip(slots[k]) > limit) continue;
        const double x = static_cast<double>(difference(slots[k].device_time_stamp, device0));
        const double y = static_cast<double>(difference(midpoint(slots[k]), mid0));
        sx += x;
        sxx += x * x;
        sxy += x * y;
        sy += y;
        ++used;
    }
    const double n = static_cast<double>(used);
    // These are the closed-form least-squares formulas. For (0, 0) and (1000, 1010): n = 2, sx =
    // 1000, sxx = 1e6, sxy = 1.01e6, sy = 1010, d = 1e6, giving slope 1.01 and intercept 0.
    const double d = n * sxx - sx * sx;
    timesync_line_t& line = model->current;
    if (d != 0) {  // a NaN counts as not 0
        line.system_origin = mid0;
        line.device_origin = device0;
        line.slope = (n * sxy - sx * sy) / d;
        line.intercept = (sy * sxx - sx * sxy) / d;
    } else {  // one package, or every device time stamp equal: an offset only
        line.system_origin = 0;
        line.device_origin = 0;
        line.slope = 1.0;
        line.intercept = static_cast<double>(difference(mid0, device0));
    }
}

}  // namespace

extern "C" {

void timesync_options_default(timesync_options_t* options) {
    if (options == nullptr) return;
    options->num_initial_synchronizations = 2;
    options->initial_time_synchronization_interval = 100;
    options->final_time_synchronization_interval = 10000;
    options->interval_increase_multiplier = 2.0;
    options->num_calls_per_sync = 3;
    options->num_packages = 10;
    options->disable_time_sync = 0;
}

// Returns OK for any known name, even when the value does not parse or num_packages is out of [2,
// max]; in those cases the field keeps its old value. Only an unknown name gives
// INVALID_PARAMETER.
KorviNyrStatus timesync_options_set(timesync_options_t* options, const char* name, const char* value) {
    if (options == nullptr || name == nullptr || value == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    struct int_option_t {
        const char* name;
        int32_t* field;
    };
    const int_option_t int_options[] = {
        {"num_initial_synchronizations", &options->num_initial_synchronizations},
        {"initial_time_synchronization_interval", &options->initial_time_synchronization_interval},
        {"final_time_synchronization_interval", &options->final_time_synchronization_interval},
        {"num_calls_per_sync", &options->num_calls_per_sync},
        {"disable_time_sync", &options->disable_time_sync},
    };
    for (const int_option_t& o : int_options) {
        if (std::strcmp(name, o.name) != 0) continue;
        int parsed = 0;
        if (std::sscanf(value, "%d", &parsed) == 1) *o.field = parsed;
        return KORVI_NYR_STATUS_OK;
    }
    if (std::strcmp(name, "num_packages") == 0) {
        int parsed = 0;
        if (std::sscanf(value, "%d", &parsed) == 1 && parsed >= 2 && parsed <= KORVI_NYR_TIMESYNC_MAX_PACKAGES) {
            options->num_packages = static_cast<uint64_t>(parsed);
        }
        return KORVI_NYR_STATUS_OK;
    }
    if (std::strcmp(name, "interval_increase_multiplier") == 0) {
        double parsed = 0;
        if (std::sscanf(value, "%lf", &parsed) == 1) options->interval_increase_multiplier = parsed;
        return KORVI_NYR_STATUS_OK;
    }
    return KORVI_NYR_STATUS_INVALID_PARAMETER;
}

// Zeroing the whole model empties the ring, clears both lines and sets last_synchronization_ms to
// 0, so the first synchronisation is due at once.
void timesync_model_init(timesync_model_t* model, const timesync_options_t* options) {
    if (model == nullptr) return;
    std::memset(model, 0, sizeof *model);
    if (options != nullptr)
        model->options = *options;
    else
        timesync_options_default(&model->options);
    model->interval_ms = initial_interval(model->options);
}

// Keeps the options and the left_out count across the reset. Everything else starts afresh, so the
// next synchronisation is due immediately.
void timesync_model_reset(timesync_model_t* model) {
    if (model == nullptr) return;
    const timesync_options_t options = model->options;
    const uint64_t left_out = model->left_out;
    timesync_model_init(model, &options);
    model->left_out = left_out;
}

// Computes system_origin + trunc((device - device_origin) * slope + intercept). With origins 5000
// and 2000, slope 1 and intercept 3, device 2500 gives 500 + 3 = 503, so 5503. A non-finite or
// out-of-range offset, or an overflowing sum, yields the fallback.
int64_t timesync_line_apply(const timesync_line_t* line, int64_t device_time_stamp, int64_t fallback) {
    if (line == nullptr) return fallback;
    const double offset =
        static_cast<double>(difference(device_time_stamp, line->device_origin)) * line->slope + line->intercept;
    int64_t truncated = 0;
    int64_t result = 0;
    if (!truncate_to_int64(offset, &truncated) || __builtin_add_overflow(line->system_origin, truncated, &result)) {
        return fallback;
    }
    return result;
}

// The limit is the smallest remembered round trip times TIMESYNC_FIT_ROUND_TRIP_FACTOR, never
// below the floor. It is INT64_MAX when nothing has been remembered yet, so the first package
// always passes.
int64_t timesync_model_round_trip_limit(const timesync_model_t* model) {
    if (model == nullptr || model->recent_count == 0) return INT64_MAX;
    int64_t best = model->recent_round_trips[0];
    for (uint64_t i = 1; i < model->recent_count; ++i) best = std::min(best, model->recent_round_trips[i]);
    if (best <= 0) return TIMESYNC_FIT_ROUND_TRIP_FLOOR_US;  // only nonsense clock readings
    int64_t limit = 0;
    if (__builtin_mul_overflow(best, static_cast<int64_t>(TIMESYNC_FIT_ROUND_TRIP_FACTOR), &limit)) limit = INT64_MAX;
    return std::max<int64_t>(limit, TIMESYNC_FIT_ROUND_TRIP_FLOOR_US);
}

// The round trip is remembered before the check, so a package that sets a new minimum tightens the
// limit it is tested against. A rejected package only counts in left_out: it is not stored and
// does not grow the interval.
int timesync_model_add_package(timesync_model_t* model, const KorviNyrTimeSynchronizationData* package) {
    if (model == nullptr || package == nullptr) return 0;
    const uint64_t count = package_count(model);
    remember_round_trip(model, round_trip(*package), count);
    if (round_trip(*package) > timesync_model_round_trip_limit(model)) {
        ++model->left_out;
        return 0;
    }
    model->packages[model->write_position] = *package;
    ++model->write_position;
    grow_interval(model, count);
    if (model->write_position >= count) model->write_position = 0;
    // The old line is saved before the refit so timesync_model_convert can blend from it. The copy
    // includes last_exchange_device_time, which timesync_model_synchronize wrote into current.
    model->previous = model->current;
    refit(model, count);
    return 1;
}

// Stamps at or before the last exchange's device time use the line from before the refit. For
// stamps after it, the result fades linearly to the new line over half the interval, in
// microseconds. With interval 200 ms the fade is 100000, so t = b + 25000 blends 25 % new with 75
// % old.
int64_t timesync_model_convert(const timesync_model_t* model, int64_t device_time_stamp,
                               int64_t engine_system_time_stamp) {
    if (model == nullptr || model->options.disable_time_sync != 0) return engine_system_time_stamp;
    // Until two packages are stored, no conversion is made.
    if (is_empty(model->packages[0]) || is_empty(model->packages[1])) return engine_system_time_stamp;
    const double fade = static_cast<double>(model->interval_ms) * 1000.0 / 2.0;
    const int64_t b = model->previous.last_exchange_device_time;
    const int64_t t = device_time_stamp;
    if (t <= b) return timesync_line_apply(&model->previous, t, engine_system_time_stamp);
    if (static_cast<double>(b) + fade > static_cast<double>(t)) {
        const double x = static_cast<double>(difference(t, b)) / fade;
        const double now = static_cast<double>(timesync_line_apply(&model->current, t, engine_system_time_stamp));
        const double before = static_cast<double>(timesync_line_apply(&model->previous, t, engine_system_time_stamp));
        int64_t blended = 0;
        return truncate_to_int64(now * x + (1 - x) * before, &blended) ? blended : engine_system_time_stamp;
    }
    return timesync_line_apply(&model->current, t, engine_system_time_stamp);
}

// UNINITIALIZED means wait without touching the model. Any other non-OK status discards the
// model's state.
timesync_status_action_t timesync_action_for_tracker_status(KorviNyrStatus tracker_status) {
    if (tracker_status == KORVI_NYR_STATUS_OK) return TIMESYNC_PROCEED;
    if (tracker_status == KORVI_NYR_STATUS_UNINITIALIZED) return TIMESYNC_WAIT;
    return TIMESYNC_RESET;
}

// *stored and *package are set only when every exchange succeeds, whether or not
// timesync_model_add_package kept the best package. A failing exchange returns its status and
// stores nothing.
KorviNyrStatus timesync_model_synchronize(timesync_model_t* model, KorviNyrStatus tracker_status, uint64_t now_ms,
                                          timesync_exchange_t exchange, void* context,
                                          KorviNyrTimeSynchronizationData* package, int* stored) {
    if (stored != nullptr) *stored = 0;
    if (model == nullptr || exchange == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    switch (timesync_action_for_tracker_status(tracker_status)) {
        case TIMESYNC_WAIT: return KORVI_NYR_STATUS_OK;
        case TIMESYNC_RESET: timesync_model_reset(model); return tracker_status;
        case TIMESYNC_PROCEED: break;
    }
    // 0 means never: due whatever the clock's origin.
    if (model->last_synchronization_ms != 0 && now_ms - model->last_synchronization_ms < model->interval_ms) {
        return KORVI_NYR_STATUS_OK;
    }
    // Set before the round trips, so that a failure waits a whole interval.
    model->last_synchronization_ms = now_ms;
    KorviNyrTimeSynchronizationData best{};
    // A setting below 1 still makes one exchange.
    const int32_t calls = model->options.num_calls_per_sync > 1 ? model->options.num_calls_per_sync : 1;
    for (int32_t i = 0; i < calls; ++i) {
        KorviNyrTimeSynchronizationData candidate{};
        KorviNyrStatus status = exchange(context, &candidate);
        if (status != KORVI_NYR_STATUS_OK) return status;
        model->current.last_exchange_device_time = candidate.device_time_stamp;
        // Keeps the exchange with the shortest round trip; on a tie the earlier exchange stays.
        if (i == 0 || round_trip(candidate) < round_trip(best)) {
            best = candidate;
        }
    }
    timesync_model_add_package(model, &best);
    if (package != nullptr) *package = best;
    if (stored != nullptr) *stored = 1;
    return KORVI_NYR_STATUS_OK;
}

// While device time does not fall, the result is at least the last held value plus half the device
// advance. A conversion behind that floor by at most TIMESYNC_STREAM_SLEW_LIMIT_US is raised to
// the floor; a larger step back is passed through. Example: last device 1000 and system 5000;
// device 1100 converted to 5020 gives floor 5050, so 5050 is returned.
int64_t timesync_stream_clock_hold(timesync_stream_clock_t* clock, int64_t device_time_stamp,
                                   int64_t system_time_stamp) {
    if (clock == nullptr) return system_time_stamp;
    int64_t held = system_time_stamp;
    if (clock->has_last && device_time_stamp >= clock->last_device_time_stamp) {
        const uint64_t advance =
            static_cast<uint64_t>(device_time_stamp) - static_cast<uint64_t>(clock->last_device_time_stamp);
        const int64_t floor = static_cast<int64_t>(static_cast<uint64_t>(clock->last_system_time_stamp) + advance / 2);
        const int64_t behind = difference(floor, system_time_stamp);
        if (behind > 0 && behind <= TIMESYNC_STREAM_SLEW_LIMIT_US) held = floor;
    }
    clock->has_last = 1;
    clock->last_device_time_stamp = device_time_stamp;
    clock->last_system_time_stamp = held;
    return held;
}

// Drops the sample when device time fell, or when system time fell while device time did not,
// unless system time fell by more than TIMESYNC_GAZE_ORDER_RESYNC_US, which is taken as a new
// synchronisation. A dropped sample leaves the last stamps unchanged.
int timesync_gaze_order_check(timesync_gaze_order_t* order, int64_t device_time_stamp,
                              int64_t engine_system_time_stamp) {
    if (order == nullptr) return 0;
    // Stamps come from the wire: the difference wraps rather than overflows.
    const int64_t fell = static_cast<int64_t>(static_cast<uint64_t>(order->last_system_time_stamp) -
                                              static_cast<uint64_t>(engine_system_time_stamp));
    const bool resynchronised =
        device_time_stamp >= order->last_device_time_stamp && fell > TIMESYNC_GAZE_ORDER_RESYNC_US;
    if (device_time_stamp < order->last_device_time_stamp ||
        (engine_system_time_stamp < order->last_system_time_stamp && !resynchronised)) {
        ++order->dropped;
        return 1;
    }
    order->last_device_time_stamp = device_time_stamp;
    order->last_system_time_stamp = engine_system_time_stamp;
    return 0;
}

// With both stamps back at 0, the next sample with non-negative stamps is accepted. The drop count
// is kept.
void timesync_gaze_order_reset(timesync_gaze_order_t* order) {
    if (order == nullptr) return;
    order->last_device_time_stamp = 0;
    order->last_system_time_stamp = 0;
}

// Returns the count and zeroes it, so each drop is reported by exactly one call.
uint64_t timesync_gaze_order_take_dropped(timesync_gaze_order_t* order) {
    if (order == nullptr) return 0;
    uint64_t dropped = order->dropped;
    order->dropped = 0;
    return dropped;
}

}  // extern "C"
