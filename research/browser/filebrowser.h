#ifndef KORVI_FILEBROWSER_H
#define KORVI_FILEBROWSER_H

/* The address-file browser: one eye tracker address per line of a text file
 * ("eyetrackers.txt" in the working directory for the discovery thread). */

#include <stdio.h>

#include "eyetracker_browser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest piece of a line handed over at once; a longer line arrives as
 * several pieces. */
#define FILEBROWSER_LINE_MAX 999

/* Opens path (UTF-8) for reading in text mode, not inherited by child
 * processes. A file that cannot be opened leaves
 * the browser without a file (its polls report nothing); creation still
 * succeeds. NULL only when no memory. */
browser_t* filebrowser_create(browser_url_callback_t callback, const char* path);

/* The same over a stream the caller opened; the browser closes it. */
browser_t* filebrowser_create_from_stream(browser_url_callback_t callback, FILE* stream);

/* Closes the file when open and frees the record; NULL allowed. */
void filebrowser_destroy(browser_t* browser);

#ifdef __cplusplus
}
#endif

#endif
