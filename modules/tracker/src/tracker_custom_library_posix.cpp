/*
 * Loads plug-in libraries with dlopen, finds entry points with dlsym and unloads them with
 * dlclose. Each symbol's address is copied byte for byte into the entry-point pointer type.
 */
#include <dlfcn.h>
#include <string.h>

#include "tracker_custom_library.h"

// RTLD_LAZY resolves the library's own references on first call, not at load.
void* tracker_custom_library_open(const char* path) { return dlopen(path, RTLD_LAZY); }

tracker_custom_entry_t tracker_custom_library_entry(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    // POSIX guarantees that a function's address survives the trip through void*.
    tracker_custom_entry_t entry = nullptr;
    static_assert(sizeof entry == sizeof symbol, "function and object pointers differ in size");
    memcpy(&entry, &symbol, sizeof entry);
    return entry;
}

void tracker_custom_library_close(void* library) { dlclose(library); }
