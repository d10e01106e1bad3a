/*
 * POSIX bodies of the thread-local key calls. The pthread key is byte-copied into and out of the
 * 64-bit handle of tls_key_t. Each call fails on a NULL key.
 */
#include <pthread.h>
#include <string.h>

#include "tls.h"

static_assert(sizeof(pthread_key_t) <= sizeof(uint64_t), "a key handle must fit tls_key_t");

namespace {

pthread_key_t key_of(const tls_key_t* key) {
    pthread_key_t handle;
    memcpy(&handle, &key->handle, sizeof(handle));
    return handle;
}

}  // namespace

extern "C" bool tls_create(tls_key_t* key, size_t /*size*/) {
    if (key == NULL) {
        return false;
    }
    pthread_key_t handle;
    if (pthread_key_create(&handle, NULL) != 0) {
        return false;
    }
    // Zeroing first leaves any bytes beyond a narrower pthread_key_t set to zero instead of left
    // over.
    key->handle = 0;
    memcpy(&key->handle, &handle, sizeof(handle));
    return true;
}

extern "C" bool tls_destroy(tls_key_t* key) { return key != NULL && pthread_key_delete(key_of(key)) == 0; }

extern "C" bool tls_set(tls_key_t* key, void* value) {
    return key != NULL && pthread_setspecific(key_of(key), value) == 0;
}

extern "C" void* tls_get(tls_key_t* key) { return key != NULL ? pthread_getspecific(key_of(key)) : NULL; }
