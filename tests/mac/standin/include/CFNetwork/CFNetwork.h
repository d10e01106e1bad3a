/* Test stand-in: the network-service browsing and resolving calls of the
 * DNS-SD browser body, playing scripted events (standin_cf.h) through the
 * run loop of CoreFoundation/CoreFoundation.h. */
#ifndef KORVI_STANDIN_CFNETWORK_H
#define KORVI_STANDIN_CFNETWORK_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct standin_cf_browser* CFNetServiceBrowserRef;
typedef struct standin_cf_service* CFNetServiceRef;

/* A failed search or resolve fills in a nonzero domain and code, while a resolution that completes
   hands its callback {0, 0}. */
typedef struct {
    CFIndex domain;
    SInt32 error;
} CFStreamError;

/* Only info is read, by browser creation and CFNetServiceSetClient; the retain, release and
   copyDescription hooks are never called, so the caller keeps info alive while callbacks can fire. */
typedef struct {
    CFIndex version;
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
} CFNetServiceClientContext;

enum {
    kCFNetServiceFlagMoreComing = 1u << 0,
    kCFNetServiceFlagIsDomain = 1u << 1,
    kCFNetServiceFlagIsDefault = 1u << 2,
    kCFNetServiceFlagRemove = 1u << 3,
};

typedef void (*CFNetServiceBrowserClientCallBack)(CFNetServiceBrowserRef browser, CFOptionFlags flags,
                                                  CFTypeRef domain_or_service, CFStreamError* error, void* info);
typedef void (*CFNetServiceClientCallBack)(CFNetServiceRef service, CFStreamError* error, void* info);

CFNetServiceBrowserRef CFNetServiceBrowserCreate(CFAllocatorRef allocator, CFNetServiceBrowserClientCallBack callback,
                                                 CFNetServiceClientContext* context);
/* Takes effect only for the loop from CFRunLoopGetCurrent with kCFRunLoopCommonModes; any other
   loop or mode is silently ignored. */
void CFNetServiceBrowserScheduleWithRunLoop(CFNetServiceBrowserRef browser, CFRunLoopRef run_loop, CFStringRef mode);
void CFNetServiceBrowserUnscheduleFromRunLoop(CFNetServiceBrowserRef browser, CFRunLoopRef run_loop, CFStringRef mode);
/* Succeeds only for the domain "local", a type not refused by the script, and a browser not
   already searching. */
Boolean CFNetServiceBrowserSearchForServices(CFNetServiceBrowserRef browser, CFStringRef domain, CFStringRef type,
                                             CFStreamError* error);
void CFNetServiceBrowserStopSearch(CFNetServiceBrowserRef browser, CFStreamError* error);
void CFNetServiceBrowserInvalidate(CFNetServiceBrowserRef browser);

Boolean CFNetServiceSetClient(CFNetServiceRef service, CFNetServiceClientCallBack callback,
                              CFNetServiceClientContext* context);
void CFNetServiceScheduleWithRunLoop(CFNetServiceRef service, CFRunLoopRef run_loop, CFStringRef mode);
void CFNetServiceUnscheduleFromRunLoop(CFNetServiceRef service, CFRunLoopRef run_loop, CFStringRef mode);
/* Needs a client set first; without one the call fails and is counted as a blocking resolve. */
Boolean CFNetServiceResolveWithTimeout(CFNetServiceRef service, CFTimeInterval timeout, CFStreamError* error);
void CFNetServiceCancel(CFNetServiceRef service);
CFArrayRef CFNetServiceGetAddressing(CFNetServiceRef service);

#ifdef __cplusplus
}
#endif

#endif
