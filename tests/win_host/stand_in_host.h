// The test host's own library: a stand-in of the host's interpreter library
// (built under the file name the module imports from) providing the mex*/mx*
// functions the module calls, plus the calls a test program makes to play
// the script: run mexFunction as one host call, read the warnings and the
// error it raised, clear the module (its exit hook) and count what leaked.
//
// Arrays are the stand-in's own records behind the opaque mxArray pointer.
// As in the host, arrays and mxMalloc memory made during a call belong to
// that call and are freed when it ends, except the outputs, which pass to
// the script; an error ends the call at once (longjmp back into the frame
// of stand_in_call: the raising function never returns).
#ifndef KORVI_STAND_IN_HOST_H
#define KORVI_STAND_IN_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "mex.h"

#ifdef KORVI_STAND_IN_HOST_BUILD
#define STAND_IN_API extern "C" __declspec(dllexport)
#else
#define STAND_IN_API extern "C" __declspec(dllimport)
#endif

typedef void (*stand_in_entry_t)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// One host call: 0 when the entry returned, 1 when it raised an error (then
// stand_in_error_* tell which and the outputs are left empty).
STAND_IN_API int stand_in_call(stand_in_entry_t entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
STAND_IN_API const char* stand_in_error_identifier(void);
STAND_IN_API const char* stand_in_error_message(void);

// Warnings raised since the last take, oldest first, as "identifier\ttext"
// lines each ending in '\n'. The text stays valid until the next take.
STAND_IN_API const char* stand_in_take_warnings(void);

// Clears the module as the host does: runs the exit hooks it registered,
// then forgets them. Returns how many ran.
STAND_IN_API int stand_in_run_exit_hooks(void);

// Arrays the last host call made and neither destroyed nor handed back (as
// an output or inside one). The host frees them as the call ends; a call
// that returned should leave none (an output made twice leaves the first).
// A call that raised an error hands back nothing: every array it made counts.
STAND_IN_API size_t stand_in_dropped_arrays(void);

// Frees an array the script holds (an input it made or an output it got),
// with everything inside it.
STAND_IN_API void stand_in_destroy(mxArray* array);

// What the stand-in saw go wrong: a host function called from a thread other
// than the host's, memory freed twice or never made here, a host call made
// while no call runs where it must, a field or cell index out of range.
// Each is counted and the first text kept.
STAND_IN_API int stand_in_fault_count(void);
STAND_IN_API const char* stand_in_first_fault(void);

// Arrays and mxMalloc blocks alive now (those the script holds included).
STAND_IN_API size_t stand_in_live_arrays(void);
STAND_IN_API size_t stand_in_live_blocks(void);

#endif
