// macOS keeps local endpoints as socket files in one folder.
#include "transport_local_address.h"
#include "transport_socket_folder.h"

#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path field of a local address on macOS, with its terminating NUL.
const size_t kPathField = 104;
static_assert(sizeof(((struct sockaddr_un*)nullptr)->sun_path) >= kPathField, "path field too small");

// KORVI_SOCKET_FOLDER: the stand-in build on Linux names a test folder.
#ifndef KORVI_SOCKET_FOLDER
#define KORVI_SOCKET_FOLDER "/var/run/"
#endif
char socket_folder[kPathField] = KORVI_SOCKET_FOLDER;

// The path of a bound address (the field is always terminated).
const char* bound_path(const struct sockaddr_un* address, socklen_t length) {
    if (length <= static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path)) || address->sun_path[0] == '\0') {
        return nullptr;
    }
    return address->sun_path;
}

}  // namespace

int transport_local_set_folder(const char* folder) {
    size_t length = folder != nullptr ? strnlen(folder, kPathField) : kPathField;
    if (length == 0 || length >= kPathField || folder[length - 1] != '/') {
        return -1;
    }
    memcpy(socket_folder, folder, length + 1);
    return 0;
}

int transport_local_address(const char* name, struct sockaddr_un* address, socklen_t* length) {
    // A name is one file of the folder: a "/" (or "." or "..") would reach
    // another path, which listening also removes. A name too long for the path
    // field would be cut to the name of another socket file.
    const size_t folder_length = strlen(socket_folder);
    const size_t name_length = strnlen(name, kPathField);
    if (name_length == 0 || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
        folder_length + name_length > kPathField - 1) {
        return -1;
    }
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, socket_folder, folder_length);
    memcpy(address->sun_path + folder_length, name, name_length);
    const size_t full = offsetof(struct sockaddr_un, sun_path) + kPathField;
#if defined(__APPLE__)
    address->sun_len = static_cast<unsigned char>(full);
#endif
    *length = static_cast<socklen_t>(full);
    return 0;
}

// macOS sends have no flag against the broken-pipe signal: every socket
// carries the option instead, or a peer that goes away kills the host.
int transport_socket_options(int fd) {
    int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on)) == 0 ? 0 : -1;
}

// A socket file nobody listens on is what a crashed service leaves: a refusal
// there does not change with time.
bool transport_local_refusal_is_final() { return true; }

void transport_local_remove(const struct sockaddr_un* address, socklen_t length) {
    // Only a socket file: any other file of that name stays, and binding then fails.
    const char* path = bound_path(address, length);
    struct stat status;
    if (path != nullptr && lstat(path, &status) == 0 && S_ISSOCK(status.st_mode)) {
        unlink(path);
    }
}

int transport_local_open_to_all(const struct sockaddr_un* address, socklen_t length) {
    const char* path = bound_path(address, length);
    return path != nullptr && chmod(path, 0777) == 0 ? 0 : -1;
}
