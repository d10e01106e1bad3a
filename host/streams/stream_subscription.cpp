/*
 * Pairs the buffer's claim, error and stop state with the research subscribe and unsubscribe
 * calls, making and ending each subscription under subscription_mutex.
 */
#include "stream_subscription.h"

void (*stream_subscription_error_gap)(stream_buffer_t* stream) = nullptr;

namespace {

using guard = korvi_threads_plain_lock;

}  // namespace

stream_claim_t stream_subscription_start(stream_buffer_t* stream, const void* tracker, stream_research_call_t subscribe,
                                         KorviNyrStatus* status) {
    *status = KORVI_NYR_STATUS_OK;
    guard change(stream->subscription_mutex);
    const stream_claim_t claim = stream_buffer_claim(stream, tracker);
    // Only an idle stream subscribes; holding subscription_mutex from the claim through the
    // subscribe keeps an error's late unsubscribe out of the gap.
    if (claim != STREAM_CLAIM_NEW) return claim;
    *status = subscribe(tracker);
    if (*status != KORVI_NYR_STATUS_OK) stream_buffer_unclaim(stream);
    return claim;
}

KorviNyrStatus stream_subscription_stop(stream_buffer_t* stream, stream_research_call_t unsubscribe) {
    guard change(stream->subscription_mutex);
    uint64_t generation = 0;
    const void* tracker = nullptr;
    if (stream_buffer_research_subscription(stream, &generation, &tracker)) {
        const KorviNyrStatus status = unsubscribe(tracker);
        // Returning before stream_buffer_stop keeps the flags and buffers, so Stop can be tried
        // again.
        if (status != KORVI_NYR_STATUS_OK) return status;
    }
    stream_buffer_stop(stream);
    return KORVI_NYR_STATUS_OK;
}

void stream_subscription_error(stream_buffer_t* stream, const void* tracker, const KorviNyrStreamErrorData* error,
                               bool ends_subscription, stream_research_call_t unsubscribe) {
    uint64_t ended = 0;
    // The error is stored without subscription_mutex; false means there is nothing to unsubscribe.
    if (!stream_buffer_store_error_at(stream, tracker, error, ends_subscription, &ended)) return;
    if (stream_subscription_error_gap != nullptr) stream_subscription_error_gap(stream);
    guard change(stream->subscription_mutex);
    uint64_t generation = 0;
    const void* subscribed_for = nullptr;
    // If a Stop ended that subscription, or a Stop and a new Get made generation 5 after the error
    // ended 4, nothing is unsubscribed.
    if (!stream_buffer_research_subscription(stream, &generation, &subscribed_for) || generation != ended) return;
    // A failure leaves the subscription in place for Stop to end.
    if (unsubscribe(subscribed_for) == KORVI_NYR_STATUS_OK) stream_buffer_research_ended(stream, ended);
}
