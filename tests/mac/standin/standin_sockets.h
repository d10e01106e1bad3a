// What the socket stand-in has seen. The program links with
// -Wl,--wrap=socket,--wrap=accept,--wrap=setsockopt,--wrap=send.
#ifndef KORVI_STANDIN_SOCKETS_H
#define KORVI_STANDIN_SOCKETS_H

namespace standin_sockets {

// Sockets made (socket or accept) since the last reset.
int made();
// Of those, sockets on which the broken-pipe option was never set.
int without_option();
void reset();

}  // namespace standin_sockets

#endif
