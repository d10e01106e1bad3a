/* The local-socket step on macOS: device services listen on socket files
 * named "KORVI-..." in the socket folder. */

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "enumeration_internal.h"
#include "enumeration_socket_folder.h"

namespace {

const char kPrefix[] = "KORVI-";
const char kScheme[] = "korvi-ktp://";
/* The path field of a local address on macOS, with its terminating NUL. */
const size_t kPathField = 104;

// KORVI_SOCKET_FOLDER: the stand-in build on Linux names a test folder.
#ifndef KORVI_SOCKET_FOLDER
#define KORVI_SOCKET_FOLDER "/var/run/"
#endif
char socket_folder[kPathField] = KORVI_SOCKET_FOLDER;

/* Closes the directory on every path. */
class directory_guard {
public:
    explicit directory_guard(DIR* directory) : directory_(directory) {}
    ~directory_guard() {
        if (directory_ != NULL) {
            closedir(directory_);
        }
    }
    directory_guard(const directory_guard&) = delete;
    directory_guard& operator=(const directory_guard&) = delete;
    DIR* get() const { return directory_; }

private:
    DIR* directory_;
};

/* True when something listens on the socket file: a file left by a service
 * that is gone refuses at once. A busy listener counts as listening. */
bool socket_listens(const char* path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    /* Every socket of the module suppresses the broken-pipe signal. */
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
#if defined(__APPLE__)
    address.sun_len = sizeof(address);
#endif
    memcpy(address.sun_path, path, strlen(path));
    const bool listens = connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) == 0 ||
                         errno == EINPROGRESS || errno == EAGAIN;
    close(fd);
    return listens;
}

}  // namespace

int enumeration_set_socket_folder(const char* folder) {
    const size_t length = folder != NULL ? strnlen(folder, kPathField) : kPathField;
    if (length == 0 || length >= kPathField || folder[length - 1] != '/') {
        return -1;
    }
    memcpy(socket_folder, folder, length + 1);
    return 0;
}

/* Reports every listening socket file whose name begins "KORVI-". Names that
 * do not fit a socket path (no transport could connect to them) are skipped,
 * and so are other files and socket files nobody listens on. A folder that
 * cannot be opened holds nothing. */
discovery_error_t enumerate_KORVIprefixed_pipe_urls(const discovery_custom_log_t* /*log*/,
                                                    discovery_url_receiver_t receiver, void* user_data,
                                                    int32_t* count) {
    directory_guard directory(opendir(socket_folder));
    if (directory.get() == NULL) {
        return DISCOVERY_ERROR_NO_ERROR;
    }
    const size_t folder_length = strlen(socket_folder);
    for (struct dirent* entry = readdir(directory.get()); entry != NULL; entry = readdir(directory.get())) {
        const char* name = entry->d_name;
        if (strncmp(name, kPrefix, sizeof(kPrefix) - 1) != 0) {
            continue;
        }
        const size_t name_length = strnlen(name, kPathField);
        if (folder_length + name_length > kPathField - 1) {
            continue;
        }
        char path[kPathField];
        memcpy(path, socket_folder, folder_length);
        memcpy(path + folder_length, name, name_length + 1);
        struct stat status;
        if (lstat(path, &status) != 0 || !S_ISSOCK(status.st_mode) || !socket_listens(path)) {
            continue;
        }
        char url[DISCOVERY_URL_MAX + 1];
        static_assert(sizeof(kScheme) - 1 + kPathField <= sizeof(url), "a socket name always fits a URL");
        memcpy(url, kScheme, sizeof(kScheme) - 1);
        memcpy(url + sizeof(kScheme) - 1, name, name_length + 1);
        if (receiver != NULL) {
            receiver(url, user_data);
        }
        if (count != NULL) {
            *count += 1;
        }
    }
    return DISCOVERY_ERROR_NO_ERROR;
}
