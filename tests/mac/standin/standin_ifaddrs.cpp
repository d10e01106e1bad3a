/*
 * Stands in for getifaddrs and freeifaddrs through the linker's wrap option, serving a scripted
 * list of interface names that set and refuse change under one mutex. Each read builds a fresh
 * calloc'd chain in the scripted order, with only ifa_name filled and every other field zero. The
 * wrapped freeifaddrs frees exactly the two allocations per entry that a read made.
 */
#include "standin_ifaddrs.h"

#include <errno.h>
#include <ifaddrs.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

namespace {

std::mutex lock;
// Until set is called, every read gives the single name lo0.
std::vector<std::string> current = {"lo0"};
bool refusing = false;

}  // namespace

namespace standin_ifaddrs {

void set(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> guard(lock);
    current = names;
}

void refuse(bool refuse) {
    std::lock_guard<std::mutex> guard(lock);
    refusing = refuse;
}

}  // namespace standin_ifaddrs

extern "C" {

int __wrap_getifaddrs(struct ifaddrs** out) {
    std::lock_guard<std::mutex> guard(lock);
    *out = nullptr;
    // A refused read has already set *out to null, so a caller that frees the list after a failure
    // frees nothing.
    if (refusing) {
        errno = ENOMEM;
        return -1;
    }
    struct ifaddrs** tail = out;
    for (const std::string& name : current) {
        struct ifaddrs* entry = static_cast<struct ifaddrs*>(calloc(1, sizeof(struct ifaddrs)));
        entry->ifa_name = strdup(name.c_str());
        *tail = entry;
        tail = &entry->ifa_next;
    }
    return 0;
}

void __wrap_freeifaddrs(struct ifaddrs* list) {
    while (list != nullptr) {
        struct ifaddrs* next = list->ifa_next;
        free(list->ifa_name);
        free(list);
        list = next;
    }
}

}  // extern "C"
