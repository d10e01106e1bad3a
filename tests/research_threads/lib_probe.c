/* A library for the run-time loader's tests: one exported function. */
#ifdef _WIN32
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT __attribute__((visibility("default")))
#endif

PROBE_EXPORT int korvi_lib_probe_answer(void) { return 42; }
