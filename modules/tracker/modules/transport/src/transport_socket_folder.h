// Where local endpoints live as socket files (macOS): "/var/run/" unless a
// program (a test) names another folder before any transport is used.
#ifndef KORVI_TRANSPORT_SOCKET_FOLDER_H
#define KORVI_TRANSPORT_SOCKET_FOLDER_H

// The folder with its trailing "/". Not thread-safe: call before transports
// are created. A folder longer than the address allows is refused (-1).
int transport_local_set_folder(const char* folder);

#endif
