#ifndef KORVI_RING_H
#define KORVI_RING_H

/* The engine device's record rings.
 *
 * ring<T, N>: N entries, a write index `head` and a read index `tail`. Empty
 * when head == tail, so at most N-1 entries are held.
 *
 * Overflow rule: appending to a full ring drops the oldest entry (tail moves
 * on with head). Each drop is counted in `dropped` until the drain takes the
 * count, so the drain can report how many records were lost and the loss is
 * never silent. The device's receivers make room first where they can: see
 * device_room_lock.
 *
 * Threads: entries are appended by the device's receivers, on whatever thread
 * makes the tracker decode data (the pump, a request thread, the connecting
 * thread); they are drained, tested for emptiness and cleared by the pump or
 * a caller of the device. Every access, read or write, happens with the
 * device's buffer mutex held: the ring itself takes no lock.
 *
 * payload_ring<T, N>: a ring of record headers plus one payload area of N
 * equal slots; the payload of entry i lies in slot i. A payload of another
 * size than the slot size empties the ring and makes a new area. */

#include <stddef.h>
#include <stdint.h>

template <typename T, int32_t N>
struct ring {
    static_assert(N >= 2, "a ring holds N-1 entries");
    static constexpr int32_t capacity = N;

    T entries[N];
    int32_t head;
    int32_t tail;
    /* Entries dropped by overflow since the last take_dropped. */
    uint32_t dropped;

    bool empty() const { return head == tail; }
    /* The next append drops the oldest entry. */
    bool full() const { return next(head) == tail; }
    int32_t size() const { return (head - tail + N) % N; }
    static int32_t next(int32_t index) { return (index + 1) % N; }
    static int32_t previous(int32_t index) { return (index + N - 1) % N; }
    /* The newest entry; only meaningful when something was ever appended. */
    int32_t newest() const { return previous(head); }

    /* Makes room at head and returns the slot index to fill; *dropped_index
     * receives the index of the entry dropped to make room, or -1. The
     * entry counts as appended at once. */
    int32_t append_index(int32_t* dropped_index) {
        const int32_t slot = head;
        head = next(head);
        *dropped_index = -1;
        if (head == tail) {
            *dropped_index = tail;
            tail = next(tail);
            ++dropped;
        }
        return slot;
    }
    /* Appends a copy; true when the oldest entry was dropped for it. */
    bool append(const T& value) {
        int32_t dropped_index = -1;
        entries[append_index(&dropped_index)] = value;
        return dropped_index >= 0;
    }
    void clear() { tail = head; }
    uint32_t take_dropped() {
        const uint32_t count = dropped;
        dropped = 0;
        return count;
    }
    /* Calls visit(entry, index) for every entry from tail to head, then
     * empties the ring. */
    template <typename Visit>
    void drain(Visit&& visit) {
        for (int32_t i = tail; i != head; i = next(i)) {
            visit(entries[i], i);
        }
        tail = head;
    }
};

template <typename T, int32_t N>
struct payload_ring {
    ring<T, N> headers;
    unsigned char* area; /* N slots of slot_size bytes, or NULL */
    uint64_t slot_size;

    const unsigned char* slot(int32_t index) const { return area + static_cast<size_t>(slot_size) * index; }
    unsigned char* slot(int32_t index) { return area + static_cast<size_t>(slot_size) * index; }
};

/* Bytes of an area of `count` slots of `slot_size` bytes, or false when the
 * product does not fit in size_t. */
inline bool payload_area_bytes(uint64_t slot_size, uint32_t count, size_t* bytes) {
    if (count != 0 && slot_size > static_cast<uint64_t>(SIZE_MAX) / count) {
        return false;
    }
    *bytes = static_cast<size_t>(slot_size * count);
    return true;
}

#endif
