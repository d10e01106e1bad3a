#ifndef KORVI_HOST_STREAM_BUFFER_H
#define KORVI_HOST_STREAM_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "korvi_nyr_records.h"
#include "korvi_threads.h"
#include "stream_images.h"
#include "stream_samples.h"

/* One buffered stream between the research threads and the host thread.
 *
 * Research threads (the stream pump, the layer-wide task thread) append
 * samples and store stream errors under `mutex`. The host thread's Get swaps
 * the filled buffer for its spare one under `mutex` and converts the taken
 * samples after unlocking, so a delivering thread waits at most for that swap;
 * the spare (`taken_*`) is touched by the host thread only. No research call
 * is made with `mutex` held: a delivery may hold the research layer's locks
 * while it waits for this one. */

#define KORVI_HOST_STREAM_MESSAGE_SIZE 4096

/* The last stream error not yet superseded by data. */
typedef struct stream_error_t {
    bool present;
    int32_t error;
    int32_t source;
    int64_t system_time_stamp;
    char message[KORVI_HOST_STREAM_MESSAGE_SIZE]; /* cut to fit */
} stream_error_t;

typedef struct stream_buffer_t {
    /* Held while the stream's research subscription is made or ended
     * (stream_subscription.h), so that ending one never crosses the making of
     * the next. Taken before `mutex`; never by a delivery. */
    korvi_threads_plain_mutex subscription_mutex KORVI_ACQUIRED_BEFORE(mutex);
    korvi_threads_plain_mutex mutex;
    bool images_kind;                                 /* eye images (slots) rather than whole records; fixed at init */
    bool subscribed KORVI_GUARDED_BY(mutex);          /* a Get subscribed this stream and no Stop followed */
    bool receiving KORVI_GUARDED_BY(mutex);           /* deliveries are kept: subscribed and no stream error ended it */
    bool research_subscribed KORVI_GUARDED_BY(mutex); /* the research subscription is in place, not yet ended */
    uint64_t generation KORVI_GUARDED_BY(mutex);      /* counts the subscriptions claims made */
    const void* tracker KORVI_GUARDED_BY(mutex);
    sample_buffer_t samples KORVI_GUARDED_BY(mutex); /* filled by research threads */
    image_buffer_t images KORVI_GUARDED_BY(mutex);
    sample_buffer_t taken_samples; /* host thread only */
    image_buffer_t taken_images;
    stream_error_t error KORVI_GUARDED_BY(mutex);
    uint64_t received KORVI_GUARDED_BY(mutex); /* records handed in while receiving, kept or dropped */
} stream_buffer_t;

/* Sets up an idle stream of records of `sample_size` bytes, or of eye images
 * when `sample_size` is 0. Not thread-safe: before any other use. */
void stream_buffer_init(stream_buffer_t* stream, size_t sample_size);

/* Research threads: appends while receiving and drops otherwise (false).
 * Records supersede a stored error. Eye images do not: while an error is
 * stored every Get returns it until Stop drops the buffer, so an image
 * arriving then is counted as received and not kept. */
bool stream_buffer_append(stream_buffer_t* stream, const void* record);
bool stream_buffer_append_image(stream_buffer_t* stream, const KorviNyrEyeImage* image);

/* Research threads: stores the error when the stream is subscribed for
 * `tracker`. With `ends_subscription` the stream stops receiving, and true
 * tells the caller to unsubscribe the stream (after this returns). */
bool stream_buffer_store_error(stream_buffer_t* stream, const void* tracker, const KorviNyrStreamErrorData* error,
                               bool ends_subscription);
/* The same; a true result also gives the generation of the subscription the
 * error ended, the one the caller is to unsubscribe. */
bool stream_buffer_store_error_at(stream_buffer_t* stream, const void* tracker, const KorviNyrStreamErrorData* error,
                                  bool ends_subscription, uint64_t* generation);

/* The first step of a Get. */
typedef enum stream_claim_t {
    STREAM_CLAIM_OTHER_TRACKER, /* subscribed for another tracker: nothing changed */
    STREAM_CLAIM_SUBSCRIBED,    /* subscribed for this tracker already */
    STREAM_CLAIM_NEW,           /* was idle: now subscribed and receiving for `tracker`, a new
                                   generation whose research subscription is to be made */
} stream_claim_t;
stream_claim_t stream_buffer_claim(stream_buffer_t* stream, const void* tracker);

/* Undoes a STREAM_CLAIM_NEW whose subscription failed. */
void stream_buffer_unclaim(stream_buffer_t* stream);

/* What a Get hands back: the stored error, or the buffered data. */
typedef struct stream_take_t {
    bool has_error;
    stream_error_t error;
    const sample_buffer_t* samples; /* taken_samples, valid until stream_buffer_done */
    const image_buffer_t* images;   /* taken_images, likewise */
    uint64_t dropped;               /* samples dropped for want of memory since the last take */
} stream_take_t;

/* Host thread: takes the stored error, or swaps out the filled buffer. What
 * the previous take handed out is forgotten first. */
void stream_buffer_take(stream_buffer_t* stream, stream_take_t* taken);

/* Host thread: the taken samples were converted; their memory is kept for
 * the next swap. */
void stream_buffer_done(stream_buffer_t* stream);

/* True (and the tracker) while the stream is subscribed and receiving. */
bool stream_buffer_receiving(stream_buffer_t* stream, const void** tracker);

/* True (with its generation and tracker) while the research subscription
 * of the stream is in place: made by a claim, and neither a Stop nor the
 * unsubscribe a stream error asked for has ended it. */
bool stream_buffer_research_subscription(stream_buffer_t* stream, uint64_t* generation, const void** tracker);

/* The research subscription of `generation` was ended (nothing when a later
 * claim made another). */
void stream_buffer_research_ended(stream_buffer_t* stream, uint64_t generation);

/* Host thread: forgets the error, frees the buffers, clears the flags. */
void stream_buffer_stop(stream_buffer_t* stream);

/* Number of records a Get would take now (tests and the benchmark). */
size_t stream_buffer_count(stream_buffer_t* stream);

/* Records handed in while receiving since the stream was set up, whether
 * kept or dropped for want of memory (tests: what a Get must account for). */
uint64_t stream_buffer_received(stream_buffer_t* stream);

#endif
