/* Test stand-in: the CoreFoundation calls the DNS-SD browser body makes, as
 * plain reference-counted objects and one scripted run loop (standin_cf.h).
 * Written for these tests from what the body needs; values are this
 * project's own. */
#ifndef KORVI_STANDIN_COREFOUNDATION_H
#define KORVI_STANDIN_COREFOUNDATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef int32_t SInt32;
typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef uint32_t CFStringEncoding;

typedef const void* CFTypeRef;
typedef const struct standin_cf_object* CFStringRef;
typedef const struct standin_cf_object* CFAllocatorRef;
typedef const struct standin_cf_object* CFArrayRef;
typedef const struct standin_cf_object* CFDataRef;
typedef struct standin_cf_run_loop* CFRunLoopRef;

#define kCFStringEncodingUTF8 ((CFStringEncoding)1)

enum {
    kCFRunLoopRunFinished = 1,
    kCFRunLoopRunStopped = 2,
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4,
};

extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFStringRef kCFRunLoopDefaultMode;
extern const CFStringRef kCFRunLoopCommonModes;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);

CFIndex CFArrayGetCount(CFArrayRef array);
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

const UInt8* CFDataGetBytePtr(CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);

CFRunLoopRef CFRunLoopGetCurrent(void);
SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean return_after_source_handled);

#ifdef __cplusplus
}
#endif

#endif
