#ifndef KORVI_NYR_DIAGNOSTICS_STORE_INTERNAL_H
#define KORVI_NYR_DIAGNOSTICS_STORE_INTERNAL_H

/* The diagnostics packages kept between a size query and the next call for
 * the same address. At most one per address. */

#include <stddef.h>

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct diagnostics_package_t {
    char* address;
    unsigned char* bytes;
    size_t size;
} diagnostics_package_t;

/* Keeps `bytes` (heap, taken over) under `address`, replacing and freeing any
 * package kept for it; frees `bytes` when the store is not running or out of
 * memory. */
void diagnostics_store_keep(const char* address, unsigned char* bytes, size_t size);
/* The package kept for `address`, taken out of the store (the caller frees it
 * with diagnostics_package_free), or none. */
diagnostics_package_t* diagnostics_store_take(const char* address);
void diagnostics_package_free(diagnostics_package_t* package);
/* How many packages are kept. */
size_t diagnostics_store_count(void);

/* The "diagnostics" module row: the store of kept packages. Terminating frees
 * every package still kept. */
KorviNyrStatus diagnostics_initialize(void);
KorviNyrStatus diagnostics_terminate(void);

#ifdef __cplusplus
}
#endif

#endif
