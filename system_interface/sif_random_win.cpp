#include <windows.h>
#include <wincrypt.h>

#include "sif.h"
#include "sif_layout_win.h"

namespace {

bool acquire_provider(HCRYPTPROV* provider) {
    return CryptAcquireContextW(provider, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) != 0;
}

}  // namespace

/* The context's provider is acquired on the first request and kept for the
 * context's life; a failed acquisition fails only this request. Without a
 * context a provider serves this request alone. */
extern "C" int sif_get_random_data(sif_context_t* context, void* buffer, int32_t length) {
    if (length < 0 || (buffer == NULL && length > 0)) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (context == NULL) {
        HCRYPTPROV own = 0;
        if (!acquire_provider(&own)) {
            return -1;
        }
        const bool filled = CryptGenRandom(own, static_cast<DWORD>(length), static_cast<BYTE*>(buffer)) != 0;
        CryptReleaseContext(own, 0);
        return filled ? 0 : -1;
    }
    ULONG_PTR provider = 0;
    {
        sif_section_guard guard(&context->lock);
        if (context->system.crypto_provider == 0) {
            HCRYPTPROV acquired = 0;
            if (!acquire_provider(&acquired)) {
                return -1;
            }
            context->system.crypto_provider = acquired;
        }
        provider = context->system.crypto_provider;
    }
    return CryptGenRandom(provider, static_cast<DWORD>(length), static_cast<BYTE*>(buffer)) ? 0 : -1;
}
