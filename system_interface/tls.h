#ifndef KORVI_TLS_H
#define KORVI_TLS_H

/* Thread-local data: one key per owner, one value per thread and key.
 * A key is an opaque slot kept inside its owner's record. */

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Large enough for any platform's key handle. */
typedef struct tls_key_t {
    uint64_t handle;
} tls_key_t;

/* true when the key was created (no destructor is attached; `size` is not
 * used). */
bool tls_create(tls_key_t* key, size_t size);
/* true when the key was deleted. */
bool tls_destroy(tls_key_t* key);
/* true when the calling thread's value was stored. */
bool tls_set(tls_key_t* key, void* value);
/* The calling thread's value; NULL when never set. */
void* tls_get(tls_key_t* key);

#ifdef __cplusplus
}
#endif

#endif
