/*
 * Windows bodies of the thread-local key calls. A TlsAlloc index is stored in the 64-bit handle
 * and narrowed back to a DWORD on each use. Each call fails on a NULL key.
 */
#include <windows.h>

#include "tls.h"

extern "C" bool tls_create(tls_key_t* key, size_t /*size*/) {
    if (key == NULL) {
        return false;
    }
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) {
        return false;
    }
    key->handle = index;
    return true;
}

extern "C" bool tls_destroy(tls_key_t* key) { return key != NULL && TlsFree(static_cast<DWORD>(key->handle)) != 0; }

extern "C" bool tls_set(tls_key_t* key, void* value) {
    return key != NULL && TlsSetValue(static_cast<DWORD>(key->handle), value) != 0;
}

extern "C" void* tls_get(tls_key_t* key) { return key != NULL ? TlsGetValue(static_cast<DWORD>(key->handle)) : NULL; }
