// The mex* functions of the stand-in host library and the script's side of
// a host call: errors end the call by a jump back into stand_in_call's frame
// (the raising function never returns, as in the host), warnings are kept
// for the script, the exit hook runs when the script clears the module.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "stand_in_host.h"
#include "stand_in_state.h"

namespace stand_in {

state_t& state() {
    static state_t s;
    return s;
}

void fault(const std::string& what) {
    stand_in::state_t& s = state();
    if (s.faults++ == 0) s.first_fault = what;
}

void host_thread_only(const char* function) {
    stand_in::state_t& s = state();
    unsigned long self = GetCurrentThreadId();
    if (s.host_thread == 0) s.host_thread = self;
    if (self != s.host_thread) fault(std::string(function) + " called from a thread other than the host's");
}

array_t* from_mx(const mxArray* array) { return static_cast<array_t*>(const_cast<mxArray*>(array)); }
mxArray* to_mx(array_t* array) { return static_cast<mxArray*>(array); }

void destroy(array_t* array) {
    if (array == nullptr || state().arrays.erase(array) == 0) return;
    for (array_t* child : array->children) destroy(child);
    delete array;
}

namespace {

void hold(array_t* array) {
    if (array == nullptr || !array->call_owned) return;
    array->call_owned = false;
    for (array_t* child : array->children) hold(child);
}

}  // namespace

void end_call(int output_slots, mxArray* outputs[], bool keep_outputs) {
    stand_in::state_t& s = state();
    for (int i = 0; i < output_slots; ++i) {
        if (keep_outputs) {
            hold(from_mx(outputs[i]));
        } else {
            outputs[i] = nullptr;
        }
    }
    std::vector<array_t*> dropped;
    for (array_t* a : s.arrays)
        if (a->call_owned) dropped.push_back(a);
    for (array_t* a : dropped) {
        s.arrays.erase(a);
        delete a;
    }
    s.dropped_arrays = dropped.size();
    for (auto it = s.blocks.begin(); it != s.blocks.end();) {
        if (it->second) {
            free(it->first);
            it = s.blocks.erase(it);
        } else {
            ++it;
        }
    }
    s.in_call = false;
}

}  // namespace stand_in

using stand_in::state;

namespace {

// Where an error raised inside the running call lands; __builtin_setjmp and
// __builtin_longjmp restore the frame without unwinding, like the C library's
// jump, and work the same in every image of the process.
void* error_landing[5];
bool landing_set = false;

void format_into(std::string* out, const char* format, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    int length = vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        out->assign("(unformattable text)");
        return;
    }
    out->assign(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&(*out)[0], out->size(), format, arguments);
    out->resize(static_cast<size_t>(length));
}

}  // namespace

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    stand_in::host_thread_only("mexErrMsgIdAndTxt");
    state().error_identifier = identifier != nullptr ? identifier : "";
    va_list arguments;
    va_start(arguments, format);
    format_into(&state().error_message, format != nullptr ? format : "", arguments);
    va_end(arguments);
    if (!landing_set) {
        // An error with no call to end (in the exit hook) takes the host down.
        fprintf(stderr, "stand-in host: error raised outside a call: %s: %s\n", state().error_identifier.c_str(),
                state().error_message.c_str());
        abort();
    }
    __builtin_longjmp(error_landing, 1);
}

void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...) {
    stand_in::host_thread_only("mexWarnMsgIdAndTxt");
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    format_into(&text, format != nullptr ? format : "", arguments);
    va_end(arguments);
    state().warnings += std::string(identifier != nullptr ? identifier : "") + "\t" + text + "\n";
}

int mexAtExit(void (*hook)(void)) {
    stand_in::host_thread_only("mexAtExit");
    // The host keeps one exit hook per module: a second registration replaces it.
    state().exit_hooks.assign(1, hook);
    return 0;
}

namespace {

// Kept apart from stand_in_call so that nothing with a destructor lives in
// the frame the error lands in.
__attribute__((noinline)) int run_guarded(stand_in_entry_t entry, int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[]) {
    if (__builtin_setjmp(error_landing) != 0) return 1;
    entry(nlhs, plhs, nrhs, prhs);
    return 0;
}

}  // namespace

STAND_IN_API int stand_in_call(stand_in_entry_t entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    stand_in::host_thread_only("stand_in_call");
    stand_in::state_t& s = state();
    if (s.in_call) {
        stand_in::fault("a host call inside a host call");
        return 1;
    }
    // The host always offers one output slot (the script's "ans").
    int slots = nlhs > 0 ? nlhs : 1;
    for (int i = 0; i < slots; ++i) plhs[i] = nullptr;
    s.error_identifier.clear();
    s.error_message.clear();
    s.in_call = true;
    landing_set = true;
    int raised = run_guarded(entry, nlhs, plhs, nrhs, prhs);
    landing_set = false;
    stand_in::end_call(slots, plhs, raised == 0);
    return raised;
}

STAND_IN_API const char* stand_in_error_identifier(void) { return state().error_identifier.c_str(); }
STAND_IN_API const char* stand_in_error_message(void) { return state().error_message.c_str(); }

STAND_IN_API const char* stand_in_take_warnings(void) {
    state().taken_warnings.swap(state().warnings);
    state().warnings.clear();
    return state().taken_warnings.c_str();
}

STAND_IN_API int stand_in_run_exit_hooks(void) {
    std::vector<void (*)(void)> hooks;
    hooks.swap(state().exit_hooks);
    state().in_call = true;
    for (void (*hook)(void) : hooks) hook();
    mxArray* none[1] = {nullptr};
    stand_in::end_call(1, none, false);
    return static_cast<int>(hooks.size());
}

STAND_IN_API void stand_in_destroy(mxArray* array) {
    stand_in::host_thread_only("stand_in_destroy");
    if (array == nullptr) return;
    if (state().arrays.count(stand_in::from_mx(array)) == 0) {
        stand_in::fault("stand_in_destroy: not a live array");
        return;
    }
    stand_in::destroy(stand_in::from_mx(array));
}

STAND_IN_API size_t stand_in_dropped_arrays(void) { return state().dropped_arrays; }

STAND_IN_API int stand_in_fault_count(void) { return state().faults; }
STAND_IN_API const char* stand_in_first_fault(void) { return state().first_fault.c_str(); }
