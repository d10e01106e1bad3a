// The stand-in host library's records, shared by its array and call files.
#ifndef KORVI_STAND_IN_STATE_H
#define KORVI_STAND_IN_STATE_H

#include <stddef.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "mex.h"

namespace stand_in {

struct array_t {
    mxClassID class_id = mxUNKNOWN_CLASS;
    size_t rows = 0;
    size_t columns = 0;
    size_t element_size = 0;
    std::vector<unsigned char> bytes;  // numeric, logical and char data
    std::vector<std::string> fields;   // struct field names
    std::vector<array_t*> children;    // struct: element x field; cell: element
    bool call_owned = false;           // made during the running call
};

struct state_t {
    std::set<array_t*> arrays;
    std::map<void*, bool> blocks;  // mxMalloc memory: call-owned or not
    bool in_call = false;
    unsigned long host_thread = 0;  // the thread of the first host call
    int faults = 0;
    std::string first_fault;
    std::string warnings;
    std::string taken_warnings;
    std::string error_identifier;
    std::string error_message;
    std::vector<void (*)(void)> exit_hooks;
    size_t dropped_arrays = 0;  // of the last call, see stand_in_dropped_arrays
};

state_t& state();
// Counts a misuse and keeps the first text.
void fault(const std::string& what);
// Checks that the caller is the host thread; counts a fault otherwise.
void host_thread_only(const char* function);
array_t* from_mx(const mxArray* array);
mxArray* to_mx(array_t* array);
// Ends a call: everything it made that the outputs do not hold is freed.
void end_call(int output_slots, mxArray* outputs[], bool keep_outputs);
void destroy(array_t* array);

}  // namespace stand_in

#endif
