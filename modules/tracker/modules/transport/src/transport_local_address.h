// Where a local endpoint name lives: Linux keeps local stream sockets in the
// abstract namespace (other platforms supply their own body).
#ifndef KORVI_TRANSPORT_LOCAL_ADDRESS_H
#define KORVI_TRANSPORT_LOCAL_ADDRESS_H

#include <sys/socket.h>
#include <sys/un.h>

// Fills the address of the endpoint name. -1 when the name does not fit.
int transport_local_address(const char* name, struct sockaddr_un* address, socklen_t* length);

#endif
