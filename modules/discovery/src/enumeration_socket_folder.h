#ifndef KORVI_DISCOVERY_ENUMERATION_SOCKET_FOLDER_H
#define KORVI_DISCOVERY_ENUMERATION_SOCKET_FOLDER_H

/* Where the local-socket step looks for socket files on platforms that keep
 * local endpoints as files (macOS): "/var/run/" unless a program (a test)
 * names another folder before enumerating. Not thread-safe. The folder ends
 * with "/"; one that does not, or does not fit a socket path, is refused
 * (-1). */
int enumeration_set_socket_folder(const char* folder);

#endif
