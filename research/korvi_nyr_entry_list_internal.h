#ifndef KORVI_NYR_ENTRY_LIST_INTERNAL_H
#define KORVI_NYR_ENTRY_LIST_INTERNAL_H

// The layer's small lists of records (per-tracker records of the stream
// modules, delivery threads, stream-error and layer-made notification
// callbacks): singly linked entries with a `next` member, made with
// new (std::nothrow) and freed with delete, new entries at the tail (or at
// the head, for a list kept newest first). The caller holds the list's mutex.

#include "korvi_nyr_types.h"

// The first entry `match` accepts, or none.
template <typename Entry, typename Match>
Entry* find_entry(Entry* head, Match match) {
    for (Entry* entry = head; entry != nullptr; entry = entry->next)
        if (match(*entry)) return entry;
    return nullptr;
}

// The first entry of the tracker (entries with an `eyetracker` member).
template <typename Entry>
Entry* find_tracker_entry(Entry* head, KorviNyrEyeTracker* eyetracker) {
    return find_entry(head, [eyetracker](const Entry& entry) { return entry.eyetracker == eyetracker; });
}

// Links the entry at the tail.
template <typename Entry>
void append_entry(Entry** head, Entry* entry) {
    Entry** link = head;
    while (*link != nullptr) link = &(*link)->next;
    entry->next = nullptr;
    *link = entry;
}

// Links the entry at the head.
template <typename Entry>
void push_entry(Entry** head, Entry* entry) {
    entry->next = *head;
    *head = entry;
}

// Unlinks every entry `match` accepts and returns them as a list of their own
// (in the order they had), for work that must not run under the mutex.
template <typename Entry, typename Match>
Entry* take_entries(Entry** head, Match match) {
    Entry* taken = nullptr;
    Entry** tail = &taken;
    for (Entry** link = head; *link != nullptr;) {
        Entry* entry = *link;
        if (!match(*entry)) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        entry->next = nullptr;
        *tail = entry;
        tail = &entry->next;
    }
    return taken;
}

// Unlinks and frees every entry `match` accepts; with `first_only` only the
// first. Returns the number removed.
template <typename Entry, typename Match>
int erase_entries(Entry** head, Match match, bool first_only = false) {
    int removed = 0;
    for (Entry** link = head; *link != nullptr;) {
        Entry* entry = *link;
        if (!match(*entry)) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        delete entry;
        ++removed;
        if (first_only) break;
    }
    return removed;
}

// Unlinks and frees the tracker's first entry; 1 when there was one.
template <typename Entry>
int erase_tracker_entry(Entry** head, KorviNyrEyeTracker* eyetracker) {
    return erase_entries(
        head, [eyetracker](const Entry& entry) { return entry.eyetracker == eyetracker; }, true);
}

// Frees every entry of the list.
template <typename Entry>
void erase_all_entries(Entry** head) {
    erase_entries(head, [](const Entry&) { return true; });
}

// The number of entries.
template <typename Entry>
int count_entries(const Entry* head) {
    int count = 0;
    for (; head != nullptr; head = head->next) ++count;
    return count;
}

#endif
