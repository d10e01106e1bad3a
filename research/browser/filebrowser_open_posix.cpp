#include "filebrowser_open_internal.h"

#include <fcntl.h>
#include <unistd.h>

// The descriptor is close-on-exec from its creation, so a child started by
// another thread meanwhile never gets it; fopen's "e" would do the same but
// only glibc knows it.
FILE* filebrowser_open(const char* path) {
    if (path == nullptr) return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "r");
    if (stream == nullptr) close(fd);
    return stream;
}
