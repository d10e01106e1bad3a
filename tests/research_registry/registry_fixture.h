#ifndef REGISTRY_FIXTURE_H
#define REGISTRY_FIXTURE_H

// Stand-ins for the registry's surroundings: eye trackers (opaque addresses),
// a subscription list that records what it is asked, and callbacks that write
// what they were handed into the delivered record.

#include <mutex>
#include <string>
#include <vector>

#include "korvi_nyr_stream_registry.h"

namespace registry_test {

// Distinct opaque trackers; index -1 gives none.
inline KorviNyrEyeTracker* tracker(int index) {
    static char storage[8];
    return index < 0 ? nullptr : reinterpret_cast<KorviNyrEyeTracker*>(&storage[index]);
}

inline int tracker_index(KorviNyrEyeTracker* t) {
    return static_cast<int>(reinterpret_cast<char*>(t) - reinterpret_cast<char*>(tracker(0)));
}

// The subscription list's side as seen by the registry.
class subscription_list_t {
public:
    static subscription_list_t& instance() {
        static subscription_list_t list;
        return list;
    }
    static KorviNyrStatus add(KorviNyrEyeTracker* t, stream_engine_function_t, stream_engine_function_t,
                              stream_free_function_t, int32_t id) {
        return instance().record("add", t, id);
    }
    static KorviNyrStatus remove(KorviNyrEyeTracker* t, stream_engine_function_t) {
        return instance().record("remove", t, 0);
    }
    static const stream_subscription_hooks_t* hooks() {
        static const stream_subscription_hooks_t h = {add, remove};
        return &h;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        ids_.clear();
        fail_next_add_ = 0;
        for (bool& s : subscribed_) s = false;
        errors_ = 0;
    }
    void fail_next_add(KorviNyrStatus status) {
        std::lock_guard<std::mutex> lock(mutex_);
        fail_next_add_ = status;
    }
    // The calls since the last take, e.g. "add t0, remove t1".
    std::string take_calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string joined;
        for (const std::string& c : calls_) joined += (joined.empty() ? "" : ", ") + c;
        calls_.clear();
        return joined;
    }
    std::vector<int32_t> ids() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }
    bool subscribed(int t) {
        std::lock_guard<std::mutex> lock(mutex_);
        return subscribed_[t];
    }
    // An add for a tracker whose engine stream was already asked for.
    int errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }
    void keep_calls(bool keep) {
        std::lock_guard<std::mutex> lock(mutex_);
        keep_calls_ = keep;
    }

private:
    KorviNyrStatus record(const char* what, KorviNyrEyeTracker* t, int32_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        const int index = tracker_index(t);
        if (keep_calls_) calls_.push_back(std::string(what) + " t" + std::to_string(index));
        if (what[0] != 'a') {
            subscribed_[index] = false;
            return KORVI_NYR_STATUS_OK;
        }
        if (fail_next_add_ != 0) {
            KorviNyrStatus status = fail_next_add_;
            fail_next_add_ = 0;
            return status;
        }
        if (subscribed_[index]) ++errors_;
        subscribed_[index] = true;
        ids_.push_back(id);
        return KORVI_NYR_STATUS_OK;
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<int32_t> ids_;
    KorviNyrStatus fail_next_add_ = 0;
    bool subscribed_[8] = {};
    int errors_ = 0;
    bool keep_calls_ = true;
};

// What a walk delivered: "callback:user" per call.
struct delivered_t {
    std::vector<std::string> calls;
    std::string joined() const {
        std::string s;
        for (const std::string& c : calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }
};

template <int N>
void numbered_callback(const void* record, void* user_data) {
    auto* delivered = static_cast<delivered_t*>(const_cast<void*>(record));
    delivered->calls.push_back(std::to_string(N) + ":" + std::to_string(reinterpret_cast<intptr_t>(user_data)));
}

// Callbacks 1 to 4; 0 gives none.
inline stream_callback_t callback(int n) {
    static const stream_callback_t callbacks[] = {nullptr, numbered_callback<1>, numbered_callback<2>,
                                                  numbered_callback<3>, numbered_callback<4>};
    return callbacks[n];
}

// A whole walk of the id with the variant without meta data, each callback
// handed the delivered record.
inline void walk_into(stream_registry_t* registry, int32_t id, delivered_t* delivered) {
    stream_walk_t walk{};
    stream_callback_t cb = nullptr;
    void* user = nullptr;
    for (int more = stream_get_first_callback(registry, &walk, id, &cb, &user); more != 0;
         more = stream_get_next_callback(registry, &walk, &cb, &user)) {
        cb(delivered, user);
    }
}

inline std::string walk_all(stream_registry_t* registry, int32_t id) {
    delivered_t delivered;
    walk_into(registry, id, &delivered);
    return delivered.joined();
}

}  // namespace registry_test

#endif
