/* A stand-in for the firmware-upgrade library, for the tests only. Its
 * behaviour is set through fwstandin_control(); built once whole and once
 * without its package metadata function (FWSTANDIN_WITHOUT_PACKAGE_METADATA). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fwstandin_control.h"

#if defined(_WIN32)
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#endif

typedef struct log_record {
    void* user_data;
    void (*log)(void* user_data, const char* text);
} log_record;

typedef struct context {
    char address[256];
    log_record log;
} context;

/* A static record, so it starts zeroed; the tests reach it through fwstandin_control and zero it
   again themselves. */
static fwstandin_control_t control;

/* Appends "<line>\n" after the text already logged. When only the terminator's byte is left,
   nothing is written; otherwise snprintf cuts an entry that does not fit and keeps the log
   terminated. */
static void note(const char* line) {
    size_t used = strlen(control.calls);
    size_t left = sizeof control.calls - used;
    if (left > 1) snprintf(control.calls + used, left, "%s\n", line);
}

/* When unterminated is set, all FWSTANDIN_TEXT_SIZE bytes become 'u' and no zero is written;
   otherwise the text is copied, cut to 511 characters. */
static void fill(char* out, const char* text) {
    if (control.unterminated) {
        memset(out, 'u', FWSTANDIN_TEXT_SIZE);
        return;
    }
    snprintf(out, FWSTANDIN_TEXT_SIZE, "%s", text);
}

/* Line `index` (0..2) of a package text, cut at FWSTANDIN_TEXT_SIZE - 1. */
static void package_line(const void* package, size_t size, int index, char* out) {
    /* Skips `index` newlines first; a package with fewer lines yields an empty text. For example
       "a\nb" at index 2 runs to the end, so the length is 0. */
    const char* p = (const char*)package;
    const char* end = p + size;
    for (int line = 0; line < index && p < end; ++line) {
        const char* newline = memchr(p, '\n', (size_t)(end - p));
        p = newline ? newline + 1 : end;
    }
    const char* stop = memchr(p, '\n', (size_t)(end - p));
    size_t length = (size_t)((stop ? stop : end) - p);
    if (length > FWSTANDIN_TEXT_SIZE - 1) length = FWSTANDIN_TEXT_SIZE - 1;
    memcpy(out, p, length);
    out[length] = '\0';
}

EXPORT fwstandin_control_t* fwstandin_control(void) { return &control; }

EXPORT int32_t korvi_fwupgrade_context_create(void** out, const char* address, void* reserved, const log_record* log) {
    (void)reserved;
    char line[300];
    snprintf(line, sizeof line, "create %s", address ? address : "(none)");
    /* The call is logged before its code is checked, so failing calls show up in the log too; on
       failure *out is left untouched. */
    note(line);
    if (control.create_code != 0) return control.create_code;
    context* c = (context*)calloc(1, sizeof *c);
    if (!c) return 9;
    snprintf(c->address, sizeof c->address, "%s", address ? address : "");
    if (log) c->log = *log;
    /* Logs through the caller's function only when one was given; this is the line the logging
       test expects. */
    if (c->log.log) {
        snprintf(line, sizeof line, "stand-in context for %s", c->address);
        c->log.log(c->log.user_data, line);
    }
    /* Counts contexts made minus contexts destroyed; the tests expect 0 after every operation. */
    ++control.live_contexts;
    *out = c;
    return 0;
}

EXPORT int32_t korvi_fwupgrade_context_destroy(void* c) {
    note("destroy");
    /* Destroying a null context is logged but leaves the count alone. */
    if (c) --control.live_contexts;
    free(c);
    return 0;
}

EXPORT int32_t korvi_fwupgrade_get_eye_tracker_metadata(void* c, char* first, char* second, char* version) {
    (void)c;
    note("device metadata");
    if (control.device_metadata_code != 0) return control.device_metadata_code;
    fill(first, control.device_first);
    fill(second, control.device_second);
    fill(version, control.device_version);
    return 0;
}

#if !defined(FWSTANDIN_WITHOUT_PACKAGE_METADATA)
EXPORT int32_t korvi_fwupgrade_get_package_metadata(const void* package, size_t size, char* first, char* second,
                                                    char* version) {
    note("package metadata");
    if (control.package_metadata_code != 0) return control.package_metadata_code;
    char line[FWSTANDIN_TEXT_SIZE];
    package_line(package, size, 0, line);
    fill(first, line);
    package_line(package, size, 1, line);
    fill(second, line);
    package_line(package, size, 2, line);
    fill(version, line);
    return 0;
}
#endif

EXPORT int32_t korvi_fwupgrade_upgrade_firmware(void* c, const void* package, size_t size, void* reserved) {
    (void)c;
    (void)reserved;
    char line[64];
    snprintf(line, sizeof line, "upgrade %zu", size);
    note(line);
    if (control.upgrade_code != 0) return control.upgrade_code;
    /* A successful upgrade takes the package's third line as the device's new version, so a later
       metadata read reports it. */
    package_line(package, size, 2, control.device_version);
    return 0;
}
