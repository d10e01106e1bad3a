#ifndef KORVI_EXPORT_H
#define KORVI_EXPORT_H

/* Engine entry points carry plain, unmangled names. */
#ifdef __cplusplus
#define KORVI_EXTERN_C extern "C"
#else
#define KORVI_EXTERN_C
#endif

#if defined(_WIN32)
#define KORVI_EXPORT KORVI_EXTERN_C
#else
#define KORVI_EXPORT KORVI_EXTERN_C __attribute__((visibility("default")))
#endif

#endif
