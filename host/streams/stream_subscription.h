#ifndef KORVI_HOST_STREAM_SUBSCRIPTION_H
#define KORVI_HOST_STREAM_SUBSCRIPTION_H

/* The research subscription behind one buffered stream: made by the first
 * Get, ended by Stop or by a stream error that ends the stream.
 *
 * The research layer knows a subscription only by tracker and callback, and
 * the callback of a stream is always the same. An unsubscribe asked for by a
 * stream error runs on the layer-wide task thread after the error was stored;
 * by then a script may have read the error, stopped the stream and subscribed
 * it again, and a late unsubscribe would end that new subscription. So each
 * subscription has a generation, the error's unsubscribe ends only the
 * generation the error ended, and every making and ending of a subscription
 * runs under the stream's subscription_mutex. The research calls made under
 * it only queue work and never wait for a delivery. */

#include "korvi_nyr_types.h"
#include "stream_buffer.h"

/* The stream's research subscribe or unsubscribe for a tracker. */
typedef KorviNyrStatus (*stream_research_call_t)(const void* tracker);

/* Host thread, the first step of a Get: claims the stream and, when it was
 * idle, subscribes. A failed subscribe leaves the stream idle, with its
 * status in *status (KORVI_NYR_STATUS_OK otherwise). */
stream_claim_t stream_subscription_start(stream_buffer_t* stream, const void* tracker, stream_research_call_t subscribe,
                                         KorviNyrStatus* status);

/* Host thread, Stop: ends the research subscription still in place (also
 * one a stream error ended whose unsubscribe has not run yet) and leaves the
 * stream idle. A failed unsubscribe changes nothing and gives its status. */
KorviNyrStatus stream_subscription_stop(stream_buffer_t* stream, stream_research_call_t unsubscribe);

/* Research threads: a stream error reported for `tracker` (see
 * stream_buffer_store_error). When it ends the stream's subscription, that
 * subscription is unsubscribed, unless a Stop ended it or a new one was made
 * meanwhile. */
void stream_subscription_error(stream_buffer_t* stream, const void* tracker, const KorviNyrStreamErrorData* error,
                               bool ends_subscription, stream_research_call_t unsubscribe);

/* Tests: called by stream_subscription_error between storing an error that
 * ends the subscription and unsubscribing, with no lock held. */
extern void (*stream_subscription_error_gap)(stream_buffer_t* stream);

#endif
