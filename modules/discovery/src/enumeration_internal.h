#ifndef KORVI_DISCOVERY_ENUMERATION_INTERNAL_H
#define KORVI_DISCOVERY_ENUMERATION_INTERNAL_H

/* The steps of enumerate_devices. The local-socket step has one body per
 * platform (enumeration_sockets_linux.cpp reads /proc/net/unix,
 * enumeration_sockets_mac.cpp scans the socket-file folder,
 * enumeration_win.cpp lists named pipes); the TCP probes are shared by the
 * POSIX platforms (enumeration_posix.cpp) and have a Windows body of their
 * own (enumeration_win.cpp). */

#include <stddef.h>
#include <stdint.h>

#include "enumeration.h"

/* Longest URL a step hands out; longer endpoints are an error of the step. */
#define DISCOVERY_URL_MAX 255

/* Hosts of the TCP probes. The fixed one is a device address in a private
 * range that some lab set-ups give their one tracker; only mask value 2 asks
 * for it, and the system never sets that. */
#define DISCOVERY_LOOPBACK_HOST "127.0.0.1"
#define DISCOVERY_FIXED_PRIVATE_HOST "192.168.71.1"
#define DISCOVERY_PROBE_SERVICE "4455"

/* Reports listening "KORVI-" local endpoints as "korvi-ktp://" URLs and adds
 * them to *count. */
discovery_error_t enumerate_KORVIprefixed_pipe_urls(const discovery_custom_log_t* log,
                                                    discovery_url_receiver_t receiver, void* user_data, int32_t* count);

/* Probes TCP port 4455 on the hosts the mask selects and reports
 * "vam-tcp://<host>" for each that accepts; adds them to *count. */
discovery_error_t enumerate_local_tcp_urls(const discovery_custom_log_t* log, discovery_url_receiver_t receiver,
                                           void* user_data, uint32_t mask, int32_t* count);

/* Writes one failure line in the modules' common format at level 0. */
void discovery_log_failure(const discovery_custom_log_t* log, const char* file, int line, discovery_error_t error,
                           const char* function);

#endif
