#include "sif_library.h"

#include <string.h>
#include <wchar.h>

namespace {

bool has_folder_part(const char* name) {
    return strchr(name, '\\') != NULL || strchr(name, '/') != NULL || strchr(name, ':') != NULL;
}

/* UTF-8 to UTF-16 into `out` (capacity in characters); false when it does not
 * convert or fit. */
bool widen(const char* text, wchar_t* out, int capacity) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, capacity) > 0;
}

/* The folder of the module this code is linked into, with its trailing
 * separator; false when it cannot be found. */
bool own_folder(wchar_t* out, DWORD capacity) {
    HMODULE self = NULL;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&sif_library_open), &self)) {
        return false;
    }
    const DWORD length = GetModuleFileNameW(self, out, capacity);
    if (length == 0 || length >= capacity) {
        return false;
    }
    wchar_t* separator = wcsrchr(out, L'\\');
    wchar_t* slash = wcsrchr(out, L'/');
    if (slash != NULL && (separator == NULL || slash > separator)) {
        separator = slash;
    }
    if (separator == NULL) {
        return false;
    }
    separator[1] = L'\0';
    return true;
}

}  // namespace

HMODULE sif_library_open(const char* file_name) {
    if (file_name == NULL || file_name[0] == '\0') {
        return NULL;
    }
    wchar_t name[MAX_PATH];
    if (!widen(file_name, name, MAX_PATH)) {
        return NULL;
    }
    if (has_folder_part(file_name)) {
        return LoadLibraryExW(name, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    wchar_t path[MAX_PATH * 2];
    if (own_folder(path, MAX_PATH) && wcslen(path) + wcslen(name) < MAX_PATH * 2) {
        wcscat(path, name);
        /* Its own dependencies are looked up beside it, as on any load by path. */
        HMODULE beside = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (beside != NULL) {
            return beside;
        }
    }
    return LoadLibraryExW(name, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
}
