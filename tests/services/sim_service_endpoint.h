#ifndef KORVI_TESTS_SERVICES_SIM_SERVICE_ENDPOINT_H
#define KORVI_TESTS_SERVICES_SIM_SERVICE_ENDPOINT_H

// Where the simulated engine service listens, one body per platform: an
// abstract name on Linux (sim_service_endpoint_linux.cpp), a socket file in
// the socket folder on macOS (sim_service_endpoint_mac.cpp). The listening
// descriptor, or -1.
int sim_service_listen(const char* endpoint);

#endif
