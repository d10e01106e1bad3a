#ifndef KORVI_HOST_HOST_ERRORS_H
#define KORVI_HOST_HOST_ERRORS_H

#include "korvi_nyr_types.h"

/* Raises a host error; does not return, so whatever the caller holds must be
 * released first. With a non-zero status: identifier "<name>:error<status>"
 * and message "<name> (error-<status>): <status text>". With status 0:
 * identifier "<name>:<kind>" and message "<name>: <text>".
 * Only the host's own thread may call it, inside a host call. */
[[noreturn]] void error_message(const char* name, const char* kind, const char* text, KorviNyrStatus status);

#endif
