// Windows body of run-time library loading (see sif_library_open for where a
// bare name is looked up).

#include "korvi_lib.h"

#include "sif_library.h"

extern "C" {

korvi_lib_t* korvi_lib_load(const char* file_name) {
    return reinterpret_cast<korvi_lib_t*>(sif_library_open(file_name));
}

void* korvi_lib_function(korvi_lib_t* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void korvi_lib_free(korvi_lib_t* library) {
    if (library != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

}  // extern "C"
