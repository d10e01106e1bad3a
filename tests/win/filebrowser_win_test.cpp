// The address file on Windows: a UTF-8 path reaches the system as UTF-16, the
// stream's handle is not inherited by child processes, and lines saved with
// either line end name the same addresses.

#include <gtest/gtest.h>
#include <windows.h>

#include <io.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "filebrowser.h"
#include "filebrowser_open_internal.h"

namespace {

std::vector<std::string> found;

void keep_url(const char* url, const char* /*source*/) { found.emplace_back(url); }

// "Adressdatei-ä-日本.txt" in UTF-16 and in UTF-8.
const wchar_t kWideName[] = L"Adressdatei-\u00e4-\u65e5\u672c.txt";
const char kUtf8Name[] = "Adressdatei-\xc3\xa4-\xe6\x97\xa5\xe6\x9c\xac.txt";

void write_wide(const wchar_t* name, const char* content) {
    FILE* file = _wfopen(name, L"wb");
    ASSERT_NE(file, nullptr);
    fputs(content, file);
    fclose(file);
}

TEST(FileBrowserWindows, AUtf8PathOpensTheFileOfThatName) {
    write_wide(kWideName, "10.0.0.5\r\nvam-tcp://10.0.0.6\n");
    found.clear();
    browser_t* browser = filebrowser_create(keep_url, kUtf8Name);
    ASSERT_NE(browser, nullptr);
    browser->poll(browser, 100);
    filebrowser_destroy(browser);
    EXPECT_EQ(found, (std::vector<std::string>{"10.0.0.5", "vam-tcp://10.0.0.6"}));
    _wremove(kWideName);
}

TEST(FileBrowserWindows, TheStreamIsNotInheritedAndBadPathsOpenNothing) {
    write_wide(L"inherit.txt", "10.0.0.7\n");
    FILE* stream = filebrowser_open("inherit.txt");
    ASSERT_NE(stream, nullptr);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    fclose(stream);
    _wremove(L"inherit.txt");

    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"no such file", "no such file.txt"},
        {"not UTF-8", "Adressdatei-\xe4.txt"},
        {"no path", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filebrowser_open(c.path), nullptr);
    }
}

}  // namespace
