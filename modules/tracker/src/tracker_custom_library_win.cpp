/*
 * Loads plug-in libraries through sif_library_open, finds entry points with GetProcAddress and
 * unloads them with FreeLibrary. A null library or name yields a null entry, and closing null does
 * nothing.
 */
#include <windows.h>

#include <string.h>

#include "sif_library.h"
#include "tracker_custom_library.h"

/* A bare plug-in name is never looked up in the working folder. */
void* tracker_custom_library_open(const char* path) { return reinterpret_cast<void*>(sif_library_open(path)); }

tracker_custom_entry_t tracker_custom_library_entry(void* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    tracker_custom_entry_t entry = nullptr;
    static_assert(sizeof entry == sizeof symbol, "function pointers differ in size");
    // Copying the FARPROC's bytes turns it into the entry type without a cast between unrelated
    // function pointer types.
    memcpy(&entry, &symbol, sizeof entry);
    return entry;
}

void tracker_custom_library_close(void* library) {
    if (library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library));
    }
}
