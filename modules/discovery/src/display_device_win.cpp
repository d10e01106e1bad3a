// The Windows display query: walks the adapters and their monitors and
// matches the service's display identifier against each monitor's
// device-interface name.
#include <windows.h>

#include <string.h>
#include <wctype.h>

#include "display_device.h"
#include "display_device_win.h"

namespace {

bool system_adapter(DWORD index, wchar_t name[DISPLAY_ADAPTER_NAME_SIZE]) {
    DISPLAY_DEVICEW device;
    memset(&device, 0, sizeof device);
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) return false;
    wcsncpy(name, device.DeviceName, DISPLAY_ADAPTER_NAME_SIZE - 1);
    name[DISPLAY_ADAPTER_NAME_SIZE - 1] = L'\0';
    return true;
}

bool system_monitor(const wchar_t* adapter, DWORD index, wchar_t interface_name[DISPLAY_INTERFACE_NAME_SIZE]) {
    DISPLAY_DEVICEW device;
    memset(&device, 0, sizeof device);
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(adapter, index, &device, EDD_GET_DEVICE_INTERFACE_NAME)) return false;
    wcsncpy(interface_name, device.DeviceID, DISPLAY_INTERFACE_NAME_SIZE - 1);
    interface_name[DISPLAY_INTERFACE_NAME_SIZE - 1] = L'\0';
    return true;
}

const display_seams_t* seams = &display_system_seams;

wchar_t folded(wchar_t c) { return c == L'#' ? L'\\' : static_cast<wchar_t>(towupper(c)); }

// Whether the identifier equals a run of whole '\'-separated segments of the
// interface name ('#' read as '\'), without regard to case on either side.
bool holds_segments(const wchar_t* interface_name, const wchar_t* id) {
    const size_t name_length = wcslen(interface_name);
    const size_t id_length = wcslen(id);
    if (id_length == 0 || id_length > name_length) return false;
    // A run of segments neither begins nor ends with a separator.
    if (folded(id[0]) == L'\\' || folded(id[id_length - 1]) == L'\\') return false;
    for (size_t start = 0; start + id_length <= name_length; ++start) {
        if (start > 0 && folded(interface_name[start - 1]) != L'\\') continue;
        const size_t end = start + id_length;
        if (end < name_length && folded(interface_name[end]) != L'\\') continue;
        size_t i = 0;
        while (i < id_length && folded(interface_name[start + i]) == folded(id[i])) ++i;
        if (i == id_length) return true;
    }
    return false;
}

}  // namespace

const display_seams_t display_system_seams = {system_adapter, system_monitor};

void display_use_seams(const display_seams_t* replacement) {
    seams = replacement != nullptr ? replacement : &display_system_seams;
}

bool find_display_device_name(char* name, size_t size, const char* display_id) {
    if (name == nullptr || size == 0 || display_id == nullptr || display_id[0] == '\0') return false;
    wchar_t id[DISPLAY_INTERFACE_NAME_SIZE];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, display_id, -1, id, DISPLAY_INTERFACE_NAME_SIZE) <= 0)
        return false;  // not UTF-8, or longer than any interface name
    wchar_t adapter[DISPLAY_ADAPTER_NAME_SIZE];
    for (DWORD a = 0; seams->adapter(a, adapter); ++a) {
        wchar_t monitor[DISPLAY_INTERFACE_NAME_SIZE];
        for (DWORD m = 0; seams->monitor(adapter, m, monitor); ++m) {
            if (!holds_segments(monitor, id)) continue;
            char utf8[DISPLAY_ADAPTER_NAME_SIZE * 3];
            const int length = WideCharToMultiByte(CP_UTF8, 0, adapter, -1, utf8, sizeof utf8, nullptr, nullptr);
            if (length <= 0 || static_cast<size_t>(length) > size) return false;
            memcpy(name, utf8, static_cast<size_t>(length));
            return true;
        }
    }
    return false;
}
