// The plug-in tracker's operations: each one is forwarded to the library's
// entry point with the plug-in block first, except the few that have an
// answer of their own.
#include "tracker_custom.h"
#include "tracker_log.h"

namespace {

const char kSourceName[] = "tracker_custom";

}  // namespace

tracker_error_t tracker_custom_t::failed(tracker_error_t error, const char* operation, int line) {
    if (has_logger_) logged_error_ex(&logger_, error, kSourceName, operation, line);
    return error;
}

template <tracker_custom_slot_t Slot, typename Entry, typename... Args>
tracker_error_t tracker_custom_t::forward(const char* operation, Args... args) {
    if constexpr (Slot == TRACKER_CUSTOM_SLOT_acquire_transports || Slot == TRACKER_CUSTOM_SLOT_release_transports) {
        // No transports to lend: the engine falls back to wait_for_data.
        (void)operation;
        return TRACKER_ERROR_NOT_SUPPORTED;
    } else if constexpr (Slot == TRACKER_CUSTOM_SLOT_wait_for_data) {
        (void)operation;
        return wait(args...);
    } else {
        // Slots without an entry point (see has_entry_point) stay empty.
        const tracker_custom_entry_t entry = entries_[Slot];
        if (!entry) return failed(TRACKER_ERROR_NOT_SUPPORTED, operation, __LINE__);
        const int result = reinterpret_cast<Entry>(entry)(&block_, args...);
        if (result != TRACKER_ERROR_NO_ERROR) return failed(tracker_error_t(result), operation, __LINE__);
        return TRACKER_ERROR_NO_ERROR;
    }
}

// The entry point's type: the block, then the operation's parameters; its
// result is a tracker_error_t value, passed through as the library gave it.
// The comma must vanish for operations without parameters (see
// TRACKER_WITH_SELF).
#if defined(_MSC_VER) && !defined(__clang__) && (!defined(_MSVC_TRADITIONAL) || _MSVC_TRADITIONAL)
#define TRACKER_CUSTOM_WITH_BLOCK(...) (tracker_custom_block_t * block, __VA_ARGS__)
#define TRACKER_CUSTOM_AFTER_NAME(...) , __VA_ARGS__
#else
#define TRACKER_CUSTOM_WITH_BLOCK(...) (tracker_custom_block_t * block __VA_OPT__(, ) __VA_ARGS__)
#define TRACKER_CUSTOM_AFTER_NAME(...) __VA_OPT__(, ) __VA_ARGS__
#endif

#define TRACKER_CUSTOM_DEFINE_OPERATION(operation, function, parameters, arguments)                                  \
    tracker_error_t tracker_custom_t::operation parameters {                                                         \
        typedef int(*entry_type) TRACKER_CUSTOM_WITH_BLOCK parameters;                                               \
        return forward<TRACKER_CUSTOM_SLOT_##operation, entry_type>(#operation TRACKER_CUSTOM_AFTER_NAME arguments); \
    }
TRACKER_OPERATIONS(TRACKER_CUSTOM_DEFINE_OPERATION)
#undef TRACKER_CUSTOM_DEFINE_OPERATION
