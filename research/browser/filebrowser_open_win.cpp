#include "filebrowser_open_internal.h"

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

// The path is UTF-8 here and UTF-16 for the system: the narrow calls would
// read it in the machine's code page. _O_NOINHERIT keeps the handle out of
// child processes.
FILE* filebrowser_open(const char* path) {
    if (path == nullptr) return nullptr;
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    wchar_t* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * static_cast<size_t>(units)));
    if (wide == nullptr) return nullptr;
    FILE* stream = nullptr;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units) == units) {
        const int fd = _wopen(wide, _O_RDONLY | _O_TEXT | _O_NOINHERIT);
        if (fd >= 0) {
            stream = _fdopen(fd, "r");
            if (stream == nullptr) _close(fd);
        }
    }
    free(wide);
    return stream;
}
