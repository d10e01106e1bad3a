// POSIX body of run-time library loading: immediate binding, and the
// library's symbols stay out of the global namespace.

#include "korvi_lib.h"

#include <dlfcn.h>

extern "C" {

korvi_lib_t* korvi_lib_load(const char* file_name) {
    // An empty name would give the program itself.
    if (file_name == nullptr || file_name[0] == '\0') return nullptr;
    return static_cast<korvi_lib_t*>(dlopen(file_name, RTLD_NOW | RTLD_LOCAL));
}

void* korvi_lib_function(korvi_lib_t* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void korvi_lib_free(korvi_lib_t* library) {
    if (library != nullptr) dlclose(library);
}

}  // extern "C"
