/*
 * A mutex-guarded first-in-first-out queue of warnings: research threads add to it, and the host
 * thread takes from it and clears it. Once KORVI_HOST_PENDING_WARNINGS_LIMIT entries wait, further
 * adds only raise a dropped counter. pending_warnings_take hands back the kept warnings oldest
 * first, then one summary warning for the count.
 */
#include "pending_warnings.h"

#include <deque>

#include "korvi_threads.h"

namespace {

korvi_threads_plain_mutex pending_mutex;
std::deque<pending_warning_t> pending KORVI_GUARDED_BY(pending_mutex);
unsigned long long dropped KORVI_GUARDED_BY(pending_mutex) = 0;

}  // namespace

void pending_warnings_add(const char* identifier, const char* text) {
    korvi_threads_plain_lock guard(pending_mutex);
    if (pending.size() >= KORVI_HOST_PENDING_WARNINGS_LIMIT) {
        ++dropped;
        return;
    }
    try {
        // Null identifiers or texts are stored as empty strings.
        pending.push_back({identifier != nullptr ? identifier : "", text != nullptr ? text : ""});
    } catch (...) {
        ++dropped;  // out of memory: the warning is lost but counted
    }
}

bool pending_warnings_take(pending_warning_t* warning) {
    korvi_threads_plain_lock guard(pending_mutex);
    if (!pending.empty()) {
        *warning = std::move(pending.front());
        pending.pop_front();
        return true;
    }
    // The summary comes only once the queue is empty. With 10000 kept and 3 dropped, the 10001st
    // take reports 3 and resets the count to zero.
    if (dropped == 0) return false;
    warning->identifier = "KORVI:LOG:warning";
    warning->text =
        std::to_string(dropped) + " warnings were dropped: more arrived between two calls than the module keeps.\n";
    dropped = 0;
    return true;
}

void pending_warnings_clear(void) {
    korvi_threads_plain_lock guard(pending_mutex);
    pending.clear();
    dropped = 0;
}
