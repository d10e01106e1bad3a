#ifndef KORVI_TEST_PLUGIN_CONTROL_H
#define KORVI_TEST_PLUGIN_CONTROL_H

/* How the tests steer the plug-in libraries and watch them. The test program
 * exports plugin_test_control(); a library finds it when it starts and
 * otherwise runs with defaults. The record lives in the test program, so it
 * can still be read after the library is unloaded. Fields that a library's
 * own thread touches are read and written with atomic built-ins. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The receivers in the order the full library calls them in every cycle. */
enum {
    PLUGIN_RECEIVER_GAZE,
    PLUGIN_RECEIVER_PRESENCE,
    PLUGIN_RECEIVER_WEARABLE,
    PLUGIN_RECEIVER_IMAGE,
    PLUGIN_RECEIVER_CLEAN_IR,
    PLUGIN_RECEIVER_NOTIFICATION,
    PLUGIN_RECEIVER_TIMESYNC,
    PLUGIN_RECEIVER_DIAGNOSTICS_IMAGE,
    PLUGIN_RECEIVER_HEAD_POSE,
    PLUGIN_RECEIVER_COUNT
};

#define PLUGIN_CALL_TEXT_SIZE 256

typedef struct plugin_control_t {
    /* Set by the test before the library is started. */
    int32_t initialize_result;
    int32_t terminate_result;
    int32_t operation_result; /* the answer of every other entry point */
    uint32_t period_us;       /* > 0: the library's own thread emits one cycle per period */

    /* Kept up by the libraries. */
    int32_t initialize_calls;
    int32_t terminate_calls;
    int32_t threads_running;
    uint32_t cycles_emitted;
    uint32_t refusals; /* receiver answers other than 0 */
    int32_t last_answers[PLUGIN_RECEIVER_COUNT];
    uint32_t wrong_blocks;                 /* entry point calls with another block than custom_initialize got */
    uint32_t calls;                        /* entry point calls apart from custom_initialize and custom_terminate */
    char last_call[PLUGIN_CALL_TEXT_SIZE]; /* "custom_name(arguments)" */

    /* Set by the full library while it is started: emits one cycle with this
     * sequence number on the calling thread and gives the number of refusals. */
    uint32_t (*emit)(uint32_t sequence);
} plugin_control_t;

plugin_control_t* plugin_test_control(void);

#ifdef __cplusplus
}
#endif

#endif
