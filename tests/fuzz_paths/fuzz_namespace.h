#ifndef KORVI_FUZZ_NAMESPACE_H
#define KORVI_FUZZ_NAMESPACE_H

// What the socket-driven fuzz targets share: a network namespace of the
// program's own (with its loopback interface up), so fixed endpoint names
// and addresses are the program's alone, and a stand-in engine service that
// takes each connection and closes it at once, so an engine device gives up
// on the service without waiting out its connection retries.

namespace fuzz_namespace {

// Moves the program into a namespace of its own and brings loopback up.
// False (with a line on stderr) when that cannot be done; the caller goes on.
bool enter_own_namespace();

// Starts a thread that accepts on the engine service's endpoint and closes
// every connection at once. False when the endpoint cannot be taken.
bool start_closing_service();

}  // namespace fuzz_namespace

#endif
