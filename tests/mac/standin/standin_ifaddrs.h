// Scripted network interfaces. The program links with
// -Wl,--wrap=getifaddrs,--wrap=freeifaddrs.
#ifndef KORVI_STANDIN_IFADDRS_H
#define KORVI_STANDIN_IFADDRS_H

#include <string>
#include <vector>

namespace standin_ifaddrs {

// One entry per interface address, in this order.
void set(const std::vector<std::string>& names);
// The next reads fail.
void refuse(bool refuse);

}  // namespace standin_ifaddrs

#endif
