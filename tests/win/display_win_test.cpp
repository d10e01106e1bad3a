// The Windows display query: a table of adapters and monitors through the
// seam, and the one monitor Wine shows through the real calls.

#include <gtest/gtest.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "display_device.h"
#include "display_device_win.h"

namespace {

// One adapter's name with the interface names of its monitors, in the index order the seams report
// them.
struct adapter_row {
    std::wstring name;
    std::vector<std::wstring> monitors;
};

// The table both seam functions read; each test fills it and clears it before it ends.
std::vector<adapter_row> adapters;

// Past the last row it returns false; the copy keeps at most SIZE - 1 characters and terminates it
// itself, since wcsncpy adds no NUL to a source that fills the limit.
bool table_adapter(DWORD index, wchar_t name[DISPLAY_ADAPTER_NAME_SIZE]) {
    if (index >= adapters.size()) return false;
    wcsncpy(name, adapters[index].name.c_str(), DISPLAY_ADAPTER_NAME_SIZE - 1);
    name[DISPLAY_ADAPTER_NAME_SIZE - 1] = L'\0';
    return true;
}

// The first row with this adapter's name answers; an unknown adapter or an index past its monitors
// gives false.
bool table_monitor(const wchar_t* adapter, DWORD index, wchar_t interface_name[DISPLAY_INTERFACE_NAME_SIZE]) {
    for (const adapter_row& row : adapters) {
        if (row.name != adapter) continue;
        if (index >= row.monitors.size()) return false;
        wcsncpy(interface_name, row.monitors[index].c_str(), DISPLAY_INTERFACE_NAME_SIZE - 1);
        interface_name[DISPLAY_INTERFACE_NAME_SIZE - 1] = L'\0';
        return true;
    }
    return false;
}

// Installed with display_use_seams for the table test and removed with nullptr at its end.
const display_seams_t kTableSeams = {table_adapter, table_monitor};

TEST(DisplayQueryWin, IdentifierMatchesWholeSegmentsWithoutCase) {
    adapters = {
        {L"\\\\.\\DISPLAY1", {}},  // no monitor
        {L"\\\\.\\DISPLAY2", {L"monitor#abc#1"}},
        {L"\\\\.\\DISPLAY3",
         {L"\\\\?\\DISPLAY#DEL40B5#5&1a2b&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
          L"\\\\?\\DISPLAY#GSM5B09#4&ff&0&UID1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"}},
    };
    display_use_seams(&kTableSeams);
    const struct {
        const char* id;
        size_t size;
        const char* found;  // nullptr: no match
    } cases[] = {
        {"MONITOR\\ABC", 64, "\\\\.\\DISPLAY2"},
        {"monitor\\abc", 64, "\\\\.\\DISPLAY2"},
        {"Monitor\\Abc\\1", 64, "\\\\.\\DISPLAY2"},
        {"ABC\\1", 64, "\\\\.\\DISPLAY2"},
        {"DISPLAY\\DEL40B5", 64, "\\\\.\\DISPLAY3"},
        {"display\\gsm5b09\\4&ff&0&uid1", 64, "\\\\.\\DISPLAY3"},  // the adapter's second monitor
        {"", 64, nullptr},
        {"MONITOR\\AB", 64, nullptr},  // part of a segment
        {"ONITOR\\ABC", 64, nullptr},
        {"BC", 64, nullptr},
        {"MONITOR\\ABC\\1\\2", 64, nullptr},
        {"\\", 64, nullptr},
        {"\\MONITOR\\ABC", 64, nullptr},
        {"MONITOR\\ABC\\", 64, nullptr},
        {"MONITOR\\ABC", 13, "\\\\.\\DISPLAY2"},  // 12 characters and the NUL
        {"MONITOR\\ABC", 12, nullptr},            // one short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        char name[64];
        // Filling with 'x' makes a result left without its NUL show up in the string comparison.
        memset(name, 'x', sizeof name);
        const bool found = find_display_device_name(name, c.size, c.id);
        EXPECT_EQ(found, c.found != nullptr);
        // The name is compared only when a match was both expected and found, so a wrong outcome
        // is reported once, by the check above.
        if (c.found != nullptr && found) {
            EXPECT_STREQ(name, c.found);
        }
    }
    char name[64];
    // A null identifier, a zero-size buffer and an empty table each find nothing.
    EXPECT_FALSE(find_display_device_name(name, sizeof name, nullptr));
    EXPECT_FALSE(find_display_device_name(name, 0, "MONITOR\\ABC"));
    adapters.clear();
    EXPECT_FALSE(find_display_device_name(name, sizeof name, "MONITOR\\ABC"));
    display_use_seams(nullptr);
}

TEST(DisplayQueryWin, WinesOneMonitorThroughTheSystemCalls) {
    // Only Wine's ntdll exports wine_get_version, so elsewhere the test is skipped.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) GTEST_SKIP() << "Wine's monitor";
    wchar_t adapter[DISPLAY_ADAPTER_NAME_SIZE];
    ASSERT_TRUE(display_system_seams.adapter(0, adapter));
    EXPECT_STREQ(adapter, L"\\\\.\\DISPLAY1");
    wchar_t monitor[DISPLAY_INTERFACE_NAME_SIZE];
    ASSERT_TRUE(display_system_seams.monitor(adapter, 0, monitor));
    ASSERT_NE(monitor[0], L'\0');
    // The monitor's interface name after its "\\?\" folder, with '\' for
    // '#' and in lower case, names that adapter.
    const wchar_t* segments = wcsncmp(monitor, L"\\\\?\\", 4) == 0 ? monitor + 4 : monitor;
    std::string id;
    for (const wchar_t* c = segments; *c != L'\0'; ++c) {
        ASSERT_LT(*c, 128) << "ASCII interface name";
        // The cast to char is exact only for ASCII, which the check above makes sure of.
        id += *c == L'#' ? '\\' : static_cast<char>(tolower(static_cast<int>(*c)));
    }
    char name[64];
    ASSERT_TRUE(find_display_device_name(name, sizeof name, id.c_str())) << id;
    EXPECT_STREQ(name, "\\\\.\\DISPLAY1");
    EXPECT_FALSE(find_display_device_name(name, sizeof name, "MONITOR\\NO-SUCH-MONITOR"));
}

}  // namespace
