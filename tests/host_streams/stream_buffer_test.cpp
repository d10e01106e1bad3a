/*
 * Exercises the stream buffer shared by a delivering thread and the host thread. A claim binds it
 * to one tracker, appends add fixed-size records or eye images, a take hands over everything
 * buffered with any stored error and the dropped count, done ends the take, and stop returns the
 * stream to idle. The fixture buffers time-sync records whose first field carries a sequence
 * number, and stops the stream after each test. The cases cover claim results, which errors are
 * stored or end a subscription, how data and Stop clear an error, message cutting, dropped counts
 * when allocation fails, and concurrent append and take.
 */
#include "stream_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "stream_memory.h"

namespace {

// Only the addresses of these two are used, as tracker identities that claim compares.
int tracker_a = 0;
int tracker_b = 0;

// The sequence goes in the first field, which take() reads back, and its multiples fill the other
// two.
KorviNyrTimeSynchronizationData record(int64_t sequence) { return {sequence, sequence * 2, sequence * 3}; }

// Every error has system time stamp 77 and the given source and message.
KorviNyrStreamErrorData error_of(KorviNyrStreamErrorSource source, const char* message) {
    return KorviNyrStreamErrorData{77, 0, source, message};
}

class StreamBuffer : public ::testing::Test {
protected:
    // The element size fixes how many bytes each append copies.
    void SetUp() override { stream_buffer_init(&stream, sizeof(KorviNyrTimeSynchronizationData)); }
    void TearDown() override { stream_buffer_stop(&stream); }

    // Takes everything buffered; the sequence numbers in order.
    std::vector<int64_t> take(uint64_t* dropped = nullptr) {
        stream_take_t taken;
        stream_buffer_take(&stream, &taken);
        // This helper is only for takes that must carry no stored error.
        EXPECT_FALSE(taken.has_error);
        std::vector<int64_t> out;
        for (size_t i = 0; i < taken.samples->count; ++i)
            out.push_back(static_cast<const KorviNyrTimeSynchronizationData*>(sample_buffer_at(taken.samples, i))
                              ->system_request_time_stamp);
        if (dropped != nullptr) *dropped = taken.dropped;
        // The records are read before stream_buffer_done ends the take.
        stream_buffer_done(&stream);
        return out;
    }
    bool append(int64_t sequence) {
        KorviNyrTimeSynchronizationData r = record(sequence);
        // Returns whether the buffer kept the record.
        return stream_buffer_append(&stream, &r);
    }
    stream_buffer_t stream;
};

TEST_F(StreamBuffer, ClaimComparesTheTrackerFirst) {
    EXPECT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    EXPECT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_SUBSCRIBED);
    // A stored error of the first tracker is not what a second tracker gets.
    KorviNyrStreamErrorData error = error_of(2, "lost");
    // With ends true, storing an error for the claiming tracker returns true, meaning the
    // subscription ended and should be unsubscribed.
    EXPECT_TRUE(stream_buffer_store_error(&stream, &tracker_a, &error, true));
    // While tracker_a holds the stream, even with an error stored, a claim by tracker_b reports
    // OTHER_TRACKER.
    EXPECT_EQ(stream_buffer_claim(&stream, &tracker_b), STREAM_CLAIM_OTHER_TRACKER);
    stream_buffer_stop(&stream);
    // After stop, any tracker's claim is new again, and receiving reports that tracker.
    EXPECT_EQ(stream_buffer_claim(&stream, &tracker_b), STREAM_CLAIM_NEW);
    const void* tracker = nullptr;
    EXPECT_TRUE(stream_buffer_receiving(&stream, &tracker));
    EXPECT_EQ(tracker, &tracker_b);
}

TEST_F(StreamBuffer, StoredErrorsByKindOfSource) {
    struct {
        const void* reporter;
        bool ends;
        bool claimed;
        bool stored;
        bool unsubscribe;
        bool still_receiving;
    } cases[] = {
        {&tracker_a, true, true, true, true, false},     // gaze, head-mounted gaze, pump: ends the subscription
        {&tracker_a, false, true, true, false, true},    // external signal, time sync data, eye image: store only
        {&tracker_b, true, true, false, false, true},    // another tracker's error
        {&tracker_a, true, false, false, false, false},  // stream idle
    };
    for (const auto& c : cases) {
        // Traces the index of the case.
        SCOPED_TRACE(&c - cases);
        // Stop resets the stream before each case. The idle case skips the claim, so its error is
        // not stored.
        stream_buffer_stop(&stream);
        if (c.claimed) {
            ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
        }
        KorviNyrStreamErrorData error = error_of(2, "The connection was lost.");
        // true only when the error ends the subscription of the tracker that holds the stream.
        EXPECT_EQ(stream_buffer_store_error(&stream, c.reporter, &error, c.ends), c.unsubscribe);
        stream_take_t taken;
        stream_buffer_take(&stream, &taken);
        EXPECT_EQ(taken.has_error, c.stored);
        if (c.stored) {
            EXPECT_STREQ(taken.error.message, "The connection was lost.");
            EXPECT_EQ(taken.error.source, 2);
            EXPECT_EQ(taken.error.system_time_stamp, 77);
            // Returned again until data or Stop.
            stream_buffer_take(&stream, &taken);
            EXPECT_TRUE(taken.has_error);
        }
        stream_buffer_done(&stream);
        const void* tracker = nullptr;
        EXPECT_EQ(stream_buffer_receiving(&stream, &tracker), c.still_receiving);
        // A second error of an ended subscription does not ask to unsubscribe again.
        if (c.unsubscribe) {
            EXPECT_FALSE(stream_buffer_store_error(&stream, c.reporter, &error, c.ends));
        }
    }
}

TEST_F(StreamBuffer, DataSupersedeTheErrorAndStopClearsEverything) {
    ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    ASSERT_TRUE(append(1));
    KorviNyrStreamErrorData error = error_of(3, "external");
    // This error does not end the subscription. The record appended after it replaces it, so the
    // take below sees no error.
    stream_buffer_store_error(&stream, &tracker_a, &error, false);
    ASSERT_TRUE(append(2));
    EXPECT_EQ(take(), (std::vector<int64_t>{1, 2}));

    // An error that ended the subscription: nothing more is buffered, and Stop
    // leaves the stream idle so the next Get subscribes again.
    ASSERT_TRUE(append(3));
    stream_buffer_store_error(&stream, &tracker_a, &error, true);
    // After an ending error, appends are refused.
    EXPECT_FALSE(append(4));
    stream_buffer_stop(&stream);
    const void* tracker = nullptr;
    EXPECT_FALSE(stream_buffer_receiving(&stream, &tracker));
    EXPECT_EQ(stream_buffer_count(&stream), 0u);
    // An idle stream refuses appends until the next claim.
    EXPECT_FALSE(append(5));
    ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    ASSERT_TRUE(append(6));
    EXPECT_EQ(take(), (std::vector<int64_t>{6}));
}

TEST_F(StreamBuffer, LongMessagesAreCutAndEnded) {
    ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    std::string message(5000, 'x');
    KorviNyrStreamErrorData error = error_of(4, message.c_str());
    stream_buffer_store_error(&stream, &tracker_a, &error, false);
    KorviNyrStreamErrorData none = error_of(4, nullptr);
    stream_take_t taken;
    stream_buffer_take(&stream, &taken);
    // The message is cut to SIZE - 1 characters, leaving room for the terminating zero.
    EXPECT_EQ(strlen(taken.error.message), KORVI_HOST_STREAM_MESSAGE_SIZE - 1u);
    // A null message is stored as an empty string.
    stream_buffer_store_error(&stream, &tracker_a, &none, false);
    stream_buffer_take(&stream, &taken);
    EXPECT_STREQ(taken.error.message, "");
    stream_buffer_done(&stream);
}

TEST_F(StreamBuffer, DroppedSamplesAreReportedOnceByTheNextTake) {
    ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    // With a realloc that always fails, the appends are dropped but counted.
    stream_memory_set_realloc([](void*, size_t) -> void* { return nullptr; });
    EXPECT_FALSE(append(1));
    EXPECT_FALSE(append(2));
    // Passing nullptr restores the normal allocator.
    stream_memory_set_realloc(nullptr);
    ASSERT_TRUE(append(3));
    uint64_t dropped = 0;
    EXPECT_EQ(take(&dropped), (std::vector<int64_t>{3}));
    // The dropped count is reported by the next take only, then it reads 0.
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(take(&dropped), (std::vector<int64_t>{}));
    EXPECT_EQ(dropped, 0u);
    // received counts all three appends, the dropped ones included.
    EXPECT_EQ(stream_buffer_received(&stream), 3u);
}

// A pump thread appends while the host thread takes: every sample arrives
// exactly once and in order, whatever the interleaving.
TEST_F(StreamBuffer, PumpAndHostRunTogether) {
    const int64_t total = 200000;
    ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    std::atomic<bool> done{false};
    std::thread pump([&] {
        for (int64_t i = 0; i < total; ++i) ASSERT_TRUE(append(i));
        done = true;
    });
    std::vector<int64_t> received;
    while (true) {
        // done is read before the take. If the pump had already finished, this take gets
        // everything left and the loop may stop.
        const bool finished = done;
        std::vector<int64_t> part = take();
        received.insert(received.end(), part.begin(), part.end());
        if (finished) break;
        std::this_thread::yield();
    }
    pump.join();
    // A last take after join must find nothing lost.
    std::vector<int64_t> rest = take();
    received.insert(received.end(), rest.begin(), rest.end());
    ASSERT_EQ(received.size(), static_cast<size_t>(total));
    for (int64_t i = 0; i < total; ++i) ASSERT_EQ(received[i], i);
}

KorviNyrEyeImage image_of(std::vector<unsigned char>* bytes, int64_t stamp) {
    KorviNyrEyeImage image = {};
    image.system_time_stamp = stamp;
    image.image_size = static_cast<int64_t>(bytes->size());
    image.image_data = bytes->data();
    return image;
}

// An eye image stream error is returned by every Get until Stop: images do
// not supersede it, and those arriving behind it are not kept.
TEST(StreamBufferImages, AStoredErrorStaysUntilStop) {
    stream_buffer_t stream;
    // Element size 0 is used for the eye image stream.
    stream_buffer_init(&stream, 0);
    ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    std::vector<unsigned char> bytes(100, 7);
    KorviNyrEyeImage image = image_of(&bytes, 1);
    ASSERT_TRUE(stream_buffer_append_image(&stream, &image));
    KorviNyrStreamErrorData error = error_of(5, "image");
    // An eye image error does not end the subscription, so no unsubscribe is asked for.
    EXPECT_FALSE(stream_buffer_store_error(&stream, &tracker_a, &error, false));
    for (int64_t stamp = 2; stamp < 5; ++stamp) {
        image = image_of(&bytes, stamp);
        EXPECT_FALSE(stream_buffer_append_image(&stream, &image));
        stream_take_t taken;
        stream_buffer_take(&stream, &taken);
        EXPECT_TRUE(taken.has_error);
        EXPECT_EQ(taken.error.source, 5);
        stream_buffer_done(&stream);
    }
    // Only the image from before the error is held, while received counts the three refused images
    // too.
    EXPECT_EQ(stream_buffer_count(&stream), 1u);
    EXPECT_EQ(stream_buffer_received(&stream), 4u);
    const void* tracker = nullptr;
    EXPECT_TRUE(stream_buffer_receiving(&stream, &tracker));

    // Stop forgets the error; the next subscription gets its images.
    stream_buffer_stop(&stream);
    ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    image = image_of(&bytes, 9);
    ASSERT_TRUE(stream_buffer_append_image(&stream, &image));
    stream_take_t taken;
    stream_buffer_take(&stream, &taken);
    ASSERT_FALSE(taken.has_error);
    ASSERT_EQ(taken.images->count, 1u);
    EXPECT_EQ(taken.images->slots[0].image.system_time_stamp, 9);
    stream_buffer_done(&stream);
    stream_buffer_stop(&stream);
}

TEST(StreamBufferImages, PumpAndHostRunTogether) {
    stream_buffer_t stream;
    stream_buffer_init(&stream, 0);
    ASSERT_EQ(stream_buffer_claim(&stream, &tracker_a), STREAM_CLAIM_NEW);
    const int total = 3000;
    std::atomic<bool> done{false};
    std::thread pump([&] {
        std::vector<unsigned char> bytes(4096);
        for (int i = 0; i < total; ++i) {
            // Sizes vary from 1 (i = 0) through 98 (i = 1) up to 4096. The same bytes buffer is
            // rewritten after each append, so the slot.block check shows that append copied the
            // image data.
            const size_t size = 1 + (i * 97) % bytes.size();
            for (size_t b = 0; b < size; ++b) bytes[b] = static_cast<unsigned char>(i + b);
            KorviNyrEyeImage image = {};
            image.system_time_stamp = i;
            image.image_size = static_cast<int64_t>(size);
            image.image_data = bytes.data();
            ASSERT_TRUE(stream_buffer_append_image(&stream, &image));
        }
        done = true;
    });
    int next = 0;
    bool finished = false;
    while (!finished) {
        // done is read before the take, so the last pass collects every image appended before the
        // pump finished.
        finished = done;
        stream_take_t taken;
        stream_buffer_take(&stream, &taken);
        ASSERT_FALSE(taken.has_error);
        for (size_t i = 0; i < taken.images->count; ++i, ++next) {
            const image_slot_t& slot = taken.images->slots[i];
            ASSERT_EQ(slot.image.system_time_stamp, next);
            const size_t size = 1 + (next * 97) % 4096;
            ASSERT_EQ(slot.image.image_size, static_cast<int64_t>(size));
            for (size_t b = 0; b < size; ++b) ASSERT_EQ(slot.block[b], static_cast<unsigned char>(next + b));
        }
        stream_buffer_done(&stream);
    }
    pump.join();
    EXPECT_EQ(next, total);
    stream_buffer_stop(&stream);
}

}  // namespace
