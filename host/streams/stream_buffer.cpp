/*
 * Holds one stream's state, shared between the research layer's callback threads and the host
 * thread under the stream's mutex. Callbacks append records or images while the stream is
 * receiving, and store stream errors. The host thread claims the stream for a tracker, then takes
 * pending data by swapping it into the taken buffer, converts that buffer and empties it, and
 * finally stops the stream to free everything. generation is raised on each claim, so a late
 * research-layer end or error can be matched to the subscription it belongs to. A stored error
 * replaces data in every take until a new record clears it.
 */
#include "stream_buffer.h"

#include <string.h>

#include <utility>

namespace {

using guard = korvi_threads_plain_lock;

// Copies at most SIZE-1 characters and always adds a terminator; a null message becomes empty. A
// 2000-character message keeps only its first SIZE-1 characters.
void copy_message(char (&to)[KORVI_HOST_STREAM_MESSAGE_SIZE], const char* from) {
    if (from == nullptr) from = "";
    size_t length = strnlen(from, sizeof to - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

// The dropped counts are reset with the storage, so a later subscription starts counting from
// zero.
void free_buffers(stream_buffer_t* stream) KORVI_REQUIRES(stream->mutex) {
    sample_buffer_free(&stream->samples);
    sample_buffer_free(&stream->taken_samples);
    stream->samples.dropped = 0;
    stream->taken_samples.dropped = 0;
    image_buffer_free(&stream->images);
    image_buffer_free(&stream->taken_images);
    stream->images.dropped = 0;
    stream->taken_images.dropped = 0;
}

}  // namespace

void stream_buffer_init(stream_buffer_t* stream, size_t sample_size) {
    // A sample size of 0 marks a stream of images; any other size marks a stream of fixed-size
    // records.
    stream->images_kind = sample_size == 0;
    guard lock(stream->mutex);
    stream->subscribed = false;
    stream->receiving = false;
    stream->research_subscribed = false;
    stream->generation = 0;
    stream->tracker = nullptr;
    stream->samples = sample_buffer_make(sample_size);
    stream->taken_samples = sample_buffer_make(sample_size);
    stream->images = image_buffer_t{nullptr, 0, 0, 0, 0};
    stream->taken_images = image_buffer_t{nullptr, 0, 0, 0, 0};
    stream->error.present = false;
    // received is reset only here, never by stop, so it counts records across all subscriptions
    // since the module was loaded.
    stream->received = 0;
}

bool stream_buffer_append(stream_buffer_t* stream, const void* record) {
    guard lock(stream->mutex);
    // Records arriving after the stream stopped receiving are refused and not counted.
    if (!stream->receiving) return false;
    ++stream->received;
    // A new record clears a stored error, so the next take hands out data again.
    stream->error.present = false;
    return sample_buffer_append(&stream->samples, record);
}

bool stream_buffer_append_image(stream_buffer_t* stream, const KorviNyrEyeImage* image) {
    guard lock(stream->mutex);
    if (!stream->receiving) return false;
    ++stream->received;
    // No Get could hand the image out: it would only grow the buffer.
    if (stream->error.present) return false;
    return image_buffer_append(&stream->images, image);
}

bool stream_buffer_store_error(stream_buffer_t* stream, const void* tracker, const KorviNyrStreamErrorData* error,
                               bool ends_subscription) {
    uint64_t generation = 0;
    return stream_buffer_store_error_at(stream, tracker, error, ends_subscription, &generation);
}

bool stream_buffer_store_error_at(stream_buffer_t* stream, const void* tracker, const KorviNyrStreamErrorData* error,
                                  bool ends_subscription, uint64_t* generation) {
    guard lock(stream->mutex);
    // An error for a stream that is not subscribed, or is subscribed for another tracker, is
    // ignored. Otherwise the error is stored whether or not it ends the subscription.
    if (!stream->subscribed || stream->tracker != tracker) return false;
    stream->error.present = true;
    stream->error.error = error->error;
    stream->error.source = error->source;
    stream->error.system_time_stamp = error->system_time_stamp;
    copy_message(stream->error.message, error->message);
    // True only for the call that actually ends receiving. That call also sets *generation, so the
    // caller can end the research subscription of that generation exactly once.
    if (!ends_subscription || !stream->receiving) return false;
    stream->receiving = false;
    *generation = stream->generation;
    return true;
}

stream_claim_t stream_buffer_claim(stream_buffer_t* stream, const void* tracker) {
    guard lock(stream->mutex);
    // A stream that is already subscribed is left unchanged. A new claim clears any old error and
    // raises generation, so a late research_ended from the previous subscription no longer
    // matches.
    if (stream->subscribed) return stream->tracker == tracker ? STREAM_CLAIM_SUBSCRIBED : STREAM_CLAIM_OTHER_TRACKER;
    stream->error.present = false;
    stream->subscribed = true;
    stream->receiving = true;
    stream->research_subscribed = true;
    ++stream->generation;
    stream->tracker = tracker;
    return STREAM_CLAIM_NEW;
}

void stream_buffer_unclaim(stream_buffer_t* stream) { stream_buffer_stop(stream); }

void stream_buffer_take(stream_buffer_t* stream, stream_take_t* taken) {
    // What the last take handed out is finished with, even when its
    // conversion never got to stream_buffer_done.
    stream_buffer_done(stream);
    // These pointers always go to the taken buffers, whatever kind of data the stream carries.
    taken->samples = &stream->taken_samples;
    taken->images = &stream->taken_images;
    guard lock(stream->mutex);
    taken->has_error = stream->error.present;
    // An error is handed out instead of data, and the buffers are not swapped, so pending records
    // remain in the stream.
    if (taken->has_error) {
        taken->error = stream->error;
        taken->dropped = 0;
        return;
    }
    if (stream->images_kind) {
        // The swap hands the filled buffer to the host and gives the callbacks the emptied one, so
        // the lock is held only for the swap. dropped moves with the data and is cleared, so each
        // dropped record is reported once.
        std::swap(stream->images, stream->taken_images);
        taken->dropped = stream->taken_images.dropped;
        stream->taken_images.dropped = 0;
    } else {
        std::swap(stream->samples, stream->taken_samples);
        taken->dropped = stream->taken_samples.dropped;
        stream->taken_samples.dropped = 0;
    }
}

void stream_buffer_done(stream_buffer_t* stream) {
    // Only the host thread reaches the taken buffers: no lock needed.
    stream->taken_samples.count = 0;
    // Only the sample count is reset, which leaves the sample storage allocated for the next swap;
    // the taken images are emptied by image_buffer_empty.
    image_buffer_empty(&stream->taken_images);
}

// The tracker is reported even when the stream is not receiving; only the return value depends on
// the flags.
bool stream_buffer_receiving(stream_buffer_t* stream, const void** tracker) {
    guard lock(stream->mutex);
    *tracker = stream->tracker;
    return stream->subscribed && stream->receiving;
}

bool stream_buffer_research_subscription(stream_buffer_t* stream, uint64_t* generation, const void** tracker) {
    guard lock(stream->mutex);
    *generation = stream->generation;
    *tracker = stream->tracker;
    return stream->research_subscribed;
}

void stream_buffer_research_ended(stream_buffer_t* stream, uint64_t generation) {
    guard lock(stream->mutex);
    // Ignored once a newer claim has raised generation, so the newer subscription stays marked as
    // subscribed.
    if (stream->generation == generation) stream->research_subscribed = false;
}

// Resets everything except generation and received, so the next claim still moves to a new
// generation.
void stream_buffer_stop(stream_buffer_t* stream) {
    guard lock(stream->mutex);
    stream->error.present = false;
    stream->subscribed = false;
    stream->receiving = false;
    stream->research_subscribed = false;
    stream->tracker = nullptr;
    free_buffers(stream);
}

size_t stream_buffer_count(stream_buffer_t* stream) {
    guard lock(stream->mutex);
    // Counts the pending buffer only, not records already taken.
    return stream->images_kind ? stream->images.count : stream->samples.count;
}

uint64_t stream_buffer_received(stream_buffer_t* stream) {
    guard lock(stream->mutex);
    return stream->received;
}
