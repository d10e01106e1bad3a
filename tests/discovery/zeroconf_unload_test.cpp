// Loading and unloading a module with the avahi body of the DNS-SD browser,
// as a host loads and clears the extension module. The message bus library
// under the avahi client keeps process-wide state that only its shutdown call
// frees; were the library unloaded with the module, each unload would lose
// that state (LeakSanitizer reports it at exit) and the next load would make
// it again. The library must stay loaded once a browser has used it. This
// program itself links neither avahi nor the message bus library.

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

const char kMessageBusLibrary[] = "libdbus-1.so.3";

bool loaded(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

TEST(ZeroconfUnload, TheMessageBusLibraryOutlivesTheUnloadedModule) {
    ASSERT_FALSE(loaded(kMessageBusLibrary)) << "the test program must not load it itself";
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        void* module = dlopen(ZEROCONF_UNLOAD_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto make_and_destroy =
            reinterpret_cast<int (*)(void)>(dlsym(module, "zeroconf_unload_module_make_and_destroy"));
        ASSERT_NE(make_and_destroy, nullptr) << dlerror();
        EXPECT_EQ(make_and_destroy(), 1);
        EXPECT_EQ(dlclose(module), 0);
        EXPECT_TRUE(loaded(kMessageBusLibrary));
    }
}

}  // namespace
