#ifndef KORVI_DISCOVERY_DISPLAY_DEVICE_WIN_H
#define KORVI_DISCOVERY_DISPLAY_DEVICE_WIN_H

/* The display query's calls into the system, which tests replace (Wine shows
 * one fixed monitor). */

#include <windows.h>

#define DISPLAY_ADAPTER_NAME_SIZE 32
#define DISPLAY_INTERFACE_NAME_SIZE 128

typedef struct display_seams_t {
    /* The name of adapter `index` in system order; false when there are no
     * more. */
    bool (*adapter)(DWORD index, wchar_t name[DISPLAY_ADAPTER_NAME_SIZE]);
    /* The device-interface name of monitor `index` of the adapter; false when
     * there are no more. */
    bool (*monitor)(const wchar_t* adapter, DWORD index, wchar_t interface_name[DISPLAY_INTERFACE_NAME_SIZE]);
} display_seams_t;

/* The system's answers (EnumDisplayDevicesW). */
extern const display_seams_t display_system_seams;

/* Replaces the seams for the following queries (NULL restores the system's).
 * Tests set it while no query runs. */
void display_use_seams(const display_seams_t* seams);

#endif
