#ifndef KORVI_NYR_ENTRY_LIST_INTERNAL_H
#define KORVI_NYR_ENTRY_LIST_INTERNAL_H

// The callback lists of stream errors and layer-made notifications: singly
// linked heap entries, newest first. The caller holds the list's mutex.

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

#endif
