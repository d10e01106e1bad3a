// Lock-guarded singly linked list with one built-in iteration cursor.

#include "korvi_linked_list.h"

#include <new>

#include "korvi_threads.h"

namespace {

// One list entry: the item, the callback that frees it (may be none), and the next, older entry.
struct node_t {
    void* item;
    korvi_linked_list_free_t free_item;
    node_t* next;
};

}  // namespace

struct korvi_linked_list_t {
    korvi_threads_mutex_t* mutex;  // recursive: predicates and free callbacks may use the list
    // Node of the item last handed out by get_first or get_next; none when no iteration has
    // started or it has run off the end.
    node_t* cursor;
    // Set when the node under the cursor was the head and got removed: the
    // iteration goes on with whatever is the head now.
    bool cursor_before_head;
    node_t* head;
};

namespace {

// Shared body of both remove calls. It finds the first node holding item by pointer and unlinks
// it. It deletes the node, and calls the item's callback only when call_free is set. The callback
// runs after the node is gone but still under the lock.
void remove_item(korvi_linked_list_t* list, void* item, bool call_free) {
    if (list == nullptr) return;
    korvi_threads_scoped_lock lock(list->mutex);
    node_t* previous = nullptr;
    node_t* node = list->head;
    while (node != nullptr && node->item != item) {
        previous = node;
        node = node->next;
    }
    // Item not in the list: nothing changes and no callback runs.
    if (node == nullptr) return;
    if (previous != nullptr)
        previous->next = node->next;
    else
        list->head = node->next;
    // Keep an iteration that stands on this node valid: it continues with the
    // node that followed it.
    if (list->cursor == node) {
        // Stepping back to the predecessor makes the next get_next land on the removed node's
        // successor; with no predecessor the flag sends it to the current head instead. E.g. list
        // C,B,A with the cursor on B: removing B leaves the cursor on C, and get_next returns A.
        list->cursor = previous;
        list->cursor_before_head = previous == nullptr;
    }
    // Read before the node is deleted, since the item's callback is needed afterwards.
    korvi_linked_list_free_t free_item = node->free_item;
    delete node;
    if (call_free && free_item != nullptr) free_item(item);
}

}  // namespace

extern "C" {

korvi_linked_list_t* korvi_linked_list_create(void) {
    korvi_linked_list_t* list = new (std::nothrow) korvi_linked_list_t{};
    if (list == nullptr) return nullptr;
    list->mutex = korvi_threads_mutex_create();
    if (list->mutex == nullptr) {
        delete list;
        return nullptr;
    }
    return list;
}

void korvi_linked_list_destroy(korvi_linked_list_t* list) {
    if (list == nullptr) return;
    // Runs without taking the lock, so no other thread may use the list meanwhile; items are freed
    // head first, newest first.
    node_t* node = list->head;
    list->head = nullptr;
    while (node != nullptr) {
        node_t* next = node->next;
        if (node->free_item != nullptr && node->item != nullptr) node->free_item(node->item);
        delete node;
        node = next;
    }
    korvi_threads_mutex_destroy(list->mutex);
    delete list;
}

void korvi_linked_list_add(korvi_linked_list_t* list, void* item, korvi_linked_list_free_t free_item) {
    if (list == nullptr || item == nullptr) return;
    // Allocated before the lock is taken; if allocation fails the item is dropped without its
    // callback being called.
    node_t* node = new (std::nothrow) node_t{item, free_item, nullptr};
    if (node == nullptr) return;
    korvi_threads_scoped_lock lock(list->mutex);
    node->next = list->head;
    list->head = node;
}

void* korvi_linked_list_get(korvi_linked_list_t* list, korvi_linked_list_predicate_t predicate, void* user_data) {
    if (list == nullptr || predicate == nullptr) return nullptr;
    korvi_threads_scoped_lock lock(list->mutex);
    for (node_t* node = list->head; node != nullptr; node = node->next) {
        // The predicate runs under the lock, and the item is returned without any hold on it once
        // the lock is released.
        if (predicate(node->item, user_data) != 0) return node->item;
    }
    return nullptr;
}

void korvi_linked_list_remove(korvi_linked_list_t* list, void* item) { remove_item(list, item, true); }

void korvi_linked_list_remove_dont_free(korvi_linked_list_t* list, void* item) { remove_item(list, item, false); }

int korvi_linked_list_is_empty(korvi_linked_list_t* list) {
    if (list == nullptr) return 1;
    korvi_threads_scoped_lock lock(list->mutex);
    return list->head == nullptr ? 1 : 0;
}

void* korvi_linked_list_get_first(korvi_linked_list_t* list) {
    if (list == nullptr) return nullptr;
    korvi_threads_scoped_lock lock(list->mutex);
    list->cursor = list->head;
    list->cursor_before_head = false;
    return list->cursor != nullptr ? list->cursor->item : nullptr;
}

void* korvi_linked_list_get_next(korvi_linked_list_t* list) {
    if (list == nullptr) return nullptr;
    korvi_threads_scoped_lock lock(list->mutex);
    // The head under the cursor was removed: resume at whatever the head is now instead of
    // following a link.
    if (list->cursor_before_head) {
        list->cursor_before_head = false;
        list->cursor = list->head;
    } else if (list->cursor != nullptr) {
        list->cursor = list->cursor->next;
    }
    return list->cursor != nullptr ? list->cursor->item : nullptr;
}

}  // extern "C"
