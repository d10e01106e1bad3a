/* What every platform's context does alike: the size of a block and where
 * it is placed. The records themselves are the platform's. */

#include <stdlib.h>
#include <string.h>

#include "sif.h"
#if defined(_WIN32)
#include "sif_layout_win.h"
#else
#include "sif_layout_posix.h"
#endif

// Counts are widened to 64 bits before the layout arithmetic; a negative count gives 0, which
// doubles as the refusal value.
extern "C" uint64_t sif_context_required_size(int32_t mutex_count, int32_t event_count, int32_t thread_count) {
    if (mutex_count < 0 || event_count < 0 || thread_count < 0) {
        return 0;
    }
    return sif_layout::block_size(static_cast<uint64_t>(mutex_count), static_cast<uint64_t>(event_count),
                                  static_cast<uint64_t>(thread_count));
}

namespace sif_layout {

unsigned char* place_block(void* storage, uint64_t storage_size, uint64_t needed, int32_t* owned) {
    *owned = 0;
    if (storage != NULL) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(storage);
        // Bytes skipped to reach the first address aligned for the block: start 0x1003 with
        // alignment 8 gives padding 5.
        const uint64_t padding = align_up(start, block_alignment) - start;
        // Tested in two steps so that storage_size - padding is only computed when it cannot wrap
        // below zero.
        if (storage_size < padding || storage_size - padding < needed) {
            return NULL;
        }
        unsigned char* block = static_cast<unsigned char*>(storage) + padding;
        // Only the block is zeroed; the padding bytes before it and any storage after it are left
        // as they were.
        memset(block, 0, needed);
        return block;
    }
    // Where size_t is narrower than 64 bits, a larger request could not be passed to calloc
    // unchanged.
    if (needed > SIZE_MAX) {
        return NULL;
    }
    unsigned char* block = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(needed)));
    *owned = block != NULL ? 1 : 0;
    return block;
}

// The offsets come from the same functions as block_size, so each pool starts exactly where the
// size computation reserved room for it.
void assign_pools(sif_context_t* context, unsigned char* block, int32_t mutex_count, int32_t event_count) {
    context->mutexes = reinterpret_cast<sif_mutex_t*>(block + mutexes_offset());
    context->events = reinterpret_cast<sif_event_t*>(block + events_offset(mutex_count));
    context->threads = reinterpret_cast<sif_thread_t*>(block + threads_offset(mutex_count, event_count));
}

}  // namespace sif_layout
