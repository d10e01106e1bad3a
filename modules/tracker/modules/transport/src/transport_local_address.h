// The platform pieces of local stream sockets. Linux keeps them in the
// abstract namespace (transport_local_address_linux.cpp); macOS keeps them as
// socket files in a folder (transport_local_address_mac.cpp).
#ifndef KORVI_TRANSPORT_LOCAL_ADDRESS_H
#define KORVI_TRANSPORT_LOCAL_ADDRESS_H

#include <sys/socket.h>
#include <sys/un.h>

// Fills the address of the endpoint name. -1 when the name does not fit or
// does not name an endpoint (it would reach another socket or file).
int transport_local_address(const char* name, struct sockaddr_un* address, socklen_t* length);

// Options every socket of the transports gets, right after it is made or
// accepted: 0, or -1 when the system refuses them.
int transport_socket_options(int fd);

// True when a refused connection to a local endpoint means nobody serves it,
// so that trying again cannot help.
bool transport_local_refusal_is_final();

// Removes what a listening endpoint leaves behind (nothing in the abstract
// namespace). Called before binding and when the listener goes away.
void transport_local_remove(const struct sockaddr_un* address, socklen_t length);

// After binding: lets every user of the machine connect. 0 or -1.
int transport_local_open_to_all(const struct sockaddr_un* address, socklen_t length);

#endif
