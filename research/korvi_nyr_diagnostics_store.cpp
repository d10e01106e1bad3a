// The kept diagnostics packages: a module-wide list, one package per
// address. Taking a package out and keeping one are each a single step under
// the store's mutex, so two callers never share one package.
#include <stdlib.h>
#include <string.h>

#include "korvi_linked_list.h"
#include "korvi_nyr_diagnostics.h"
#include "korvi_nyr_diagnostics_store_internal.h"
#include "korvi_threads.h"

namespace {

// Guards every read and change of the store pointer and the list behind it.
korvi_threads_plain_mutex store_mutex;
// Null before diagnostics_initialize and after diagnostics_terminate; keep then frees what it is
// given, and take and count find nothing.
korvi_linked_list_t* store KORVI_GUARDED_BY(store_mutex) = nullptr;

// Match predicate for the list lookup: non-zero when the item's address equals the given address
// exactly.
int same_address(void* item, void* address) {
    return strcmp(static_cast<diagnostics_package_t*>(item)->address, static_cast<const char*>(address)) == 0;
}

// Passed with each added package so the list can free items it still holds when destroyed.
void free_item(void* item) { diagnostics_package_free(static_cast<diagnostics_package_t*>(item)); }

// Only the first package for the address is found; it is unlinked without being freed, so the
// caller owns it.
diagnostics_package_t* take_locked(const char* address) KORVI_REQUIRES(store_mutex) {
    if (store == nullptr) return nullptr;
    void* found = korvi_linked_list_get(store, same_address, const_cast<char*>(address));
    if (found != nullptr) korvi_linked_list_remove_dont_free(store, found);
    return static_cast<diagnostics_package_t*>(found);
}

}  // namespace

void diagnostics_package_free(diagnostics_package_t* package) {
    if (package == nullptr) return;
    free(package->address);
    free(package->bytes);
    free(package);
}

void diagnostics_store_keep(const char* address, unsigned char* bytes, size_t size) {
    // Both allocations happen before the lock is taken, so no allocation runs under the mutex.
    auto* package = static_cast<diagnostics_package_t*>(calloc(1, sizeof(diagnostics_package_t)));
    const size_t length = address != nullptr ? strlen(address) : 0;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (package == nullptr || copy == nullptr) {
        free(package);
        free(copy);
        // The bytes were handed over, so on any failure they are freed here rather than leaked.
        free(bytes);
        return;
    }
    if (length > 0) memcpy(copy, address, length);
    copy[length] = '\0';
    package->address = copy;
    package->bytes = bytes;
    package->size = size;
    korvi_threads_plain_lock lock(store_mutex);
    if (store == nullptr) {
        // A store that was terminated, or never initialised, keeps nothing.
        diagnostics_package_free(package);
        return;
    }
    // Dropping the earlier package for this address keeps at most one per address; the newest
    // wins.
    diagnostics_package_free(take_locked(copy));
    korvi_linked_list_add(store, package, free_item);
}

diagnostics_package_t* diagnostics_store_take(const char* address) {
    if (address == nullptr) return nullptr;
    korvi_threads_plain_lock lock(store_mutex);
    return take_locked(address);
}

size_t diagnostics_store_count(void) {
    korvi_threads_plain_lock lock(store_mutex);
    if (store == nullptr) return 0;
    size_t count = 0;
    // The walk uses the list's own cursor, which the mutex keeps from being moved by another
    // caller.
    for (void* item = korvi_linked_list_get_first(store); item != nullptr; item = korvi_linked_list_get_next(store)) {
        ++count;
    }
    return count;
}

KorviNyrStatus diagnostics_initialize(void) {
    korvi_threads_plain_lock lock(store_mutex);
    // Calling it again leaves the existing list and its packages in place.
    if (store == nullptr) store = korvi_linked_list_create();
    return store != nullptr ? KORVI_NYR_STATUS_OK : KORVI_NYR_STATUS_INITIALIZE_FAILED;
}

KorviNyrStatus diagnostics_terminate(void) {
    korvi_linked_list_t* list = nullptr;
    {
        korvi_threads_plain_lock lock(store_mutex);
        // The list is detached under the lock and destroyed outside it, which frees every package
        // still kept.
        list = store;
        store = nullptr;
    }
    korvi_linked_list_destroy(list);
    return KORVI_NYR_STATUS_OK;
}
