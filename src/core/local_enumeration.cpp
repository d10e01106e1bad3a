#include "local_enumeration.h"

#include "api_context.h"
#include "enumeration.h"
#include "module_log.h"

namespace {

// Sets the calling thread's callback flag and puts back the value it had.
class callback_flag_scope {
public:
    explicit callback_flag_scope(korvi_api_t* api) : api_(api), before_(is_callback_in_progress(api)) {
        set_callback_in_progress(api_, true);
    }
    ~callback_flag_scope() { set_callback_in_progress(api_, before_); }
    callback_flag_scope(const callback_flag_scope&) = delete;
    callback_flag_scope& operator=(const callback_flag_scope&) = delete;

private:
    korvi_api_t* api_;
    bool before_;
};

}  // namespace

int internal_enumerate_devices(korvi_api_t* api, korvi_url_receiver_t receiver, void* user_data, uint32_t mask) {
    const discovery_custom_log_t log = {api, discovery_log};
    callback_flag_scope flag(api);
    return static_cast<int>(enumerate_devices(&log, receiver, user_data, mask));
}
