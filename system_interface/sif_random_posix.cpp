/*
 * Fills the buffer from /dev/urandom, reading until every byte has arrived; the context is not
 * used.
 */
#include <stdio.h>

#include "sif.h"

extern "C" int sif_get_random_data(sif_context_t* /*context*/, void* buffer, int32_t length) {
    if (length < 0 || (buffer == NULL && length > 0)) {
        return -1;
    }
    FILE* device = fopen("/dev/urandom", "rb");
    if (device == NULL) {
        return -1;
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t filled = 0;
    const size_t wanted = static_cast<size_t>(length);
    int result = 0;
    while (filled < wanted) {
        const size_t got = fread(out + filled, 1, wanted - filled, device);
        // A read that returns nothing means end of file or an error, and the partly filled buffer
        // is reported as a failure.
        if (got == 0) {
            result = -1;
            break;
        }
        filled += got;
    }
    fclose(device);
    return result;
}
