#ifndef KORVI_NYR_MODULES_H
#define KORVI_NYR_MODULES_H

/* The research layer's modules in the order they start. Initialisation runs
 * the rows from first to last; termination runs the terminators from last to
 * first, so that nothing a terminator uses has already been taken down. A
 * module joins by adding one row at its place in the table. */

#include <stddef.h>

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct korvi_nyr_module_t {
    const char* name;
    /* Returns 0 or the status the failed start reports; may be none. */
    KorviNyrStatus (*initialize)(void);
    /* Returns 0 or a failure status; may be none. Runs only for a module whose
     * initialiser succeeded. */
    KorviNyrStatus (*terminate)(void);
} korvi_nyr_module_t;

/* The layer's own table and its row count. */
const korvi_nyr_module_t* korvi_nyr_modules(size_t* count);

/* For tests: makes the next initialisations use the given rows (none restores
 * the layer's own table). The rows must stay valid while they are in use.
 * Refused with 11 while the layer is initialised. */
KorviNyrStatus korvi_nyr_modules_override(const korvi_nyr_module_t* rows, size_t count);

#ifdef __cplusplus
}
#endif

#endif
