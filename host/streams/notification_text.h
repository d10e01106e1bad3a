#ifndef KORVI_HOST_NOTIFICATION_TEXT_H
#define KORVI_HOST_NOTIFICATION_TEXT_H

#include <stddef.h>

#include "korvi_nyr_records.h"

/* A notification as a host warning: identifier "KORVI:NOTIFICATION:<kind>"
 * and the kind's text followed by the tracker's address and the time stamp.
 * Both buffers hold KORVI_HOST_NOTIFICATION_TEXT_SIZE characters; a kind
 * outside the table gives "KORVI:NOTIFICATION:unknown". Plain formatting, so
 * any thread may call it. */
#define KORVI_HOST_NOTIFICATION_TEXT_SIZE 1024

void notification_text(const KorviNyrNotification* notification, const char* address,
                       char identifier[KORVI_HOST_NOTIFICATION_TEXT_SIZE],
                       char message[KORVI_HOST_NOTIFICATION_TEXT_SIZE]);

#endif
