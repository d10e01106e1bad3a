// Run-time library loading: by path, by a bare name that exists only in the
// working folder (never loaded from there), missing functions and libraries.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "korvi_lib.h"

namespace {

namespace fs = std::filesystem;

using answer_fn = int (*)(void);

int call_answer(korvi_lib_t* library) {
    void* address = korvi_lib_function(library, "korvi_lib_probe_answer");
    if (address == nullptr) return -1;
    return reinterpret_cast<answer_fn>(address)();
}

TEST(ResearchLib, LoadsByPathAndFindsFunctions) {
    korvi_lib_t* library = korvi_lib_load(LIB_PROBE_PATH);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(call_answer(library), 42);
    EXPECT_EQ(korvi_lib_function(library, "no_such_function"), nullptr);
    EXPECT_EQ(korvi_lib_function(library, nullptr), nullptr);
    korvi_lib_free(library);
}

TEST(ResearchLib, MissingLibrariesAndHandlesGiveNothing) {
    EXPECT_EQ(korvi_lib_load(nullptr), nullptr);
    EXPECT_EQ(korvi_lib_load(""), nullptr);
    EXPECT_EQ(korvi_lib_load("korvi_no_such_library_anywhere.dll"), nullptr);
    EXPECT_EQ(korvi_lib_function(nullptr, "korvi_lib_probe_answer"), nullptr);
    korvi_lib_free(nullptr);
}

// Restores the working folder and removes the planted copy on every path.
class planted_folder_t {
public:
    planted_folder_t() {
        std::error_code error;
        previous_ = fs::current_path(error);
        // A folder no other run of this test uses at the same time: every
        // process draws the same std::rand() sequence, and another run's
        // destructor would remove the folder this one loads from. Only the
        // run that creates a folder takes it.
        const fs::path temp = fs::temp_directory_path(error);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            folder_ = temp / ("korvi_lib_planted_" + std::to_string(std::rand()));
            if (fs::create_directory(folder_, error)) break;
            folder_.clear();
        }
        if (folder_.empty()) return;
        fs::copy_file(LIB_PROBE_PATH, folder_ / planted_name(), fs::copy_options::overwrite_existing, error);
        ok_ = !error;
        if (ok_) fs::current_path(folder_, error);
        ok_ = ok_ && !error;
    }
    ~planted_folder_t() {
        std::error_code error;
        fs::current_path(previous_, error);
        fs::remove_all(folder_, error);
    }
    bool ok() const { return ok_; }
    static std::string planted_name() { return std::string("planted_") + LIB_PROBE_NAME; }

private:
    fs::path previous_;
    fs::path folder_;
    bool ok_ = false;
};

TEST(ResearchLib, BareNameIsNotLoadedFromTheWorkingFolder) {
    planted_folder_t planted;
    ASSERT_TRUE(planted.ok());
    korvi_lib_t* library = korvi_lib_load(planted_folder_t::planted_name().c_str());
    EXPECT_EQ(library, nullptr);
    korvi_lib_free(library);
    // The same file named with its folder ("./") is the caller's choice.
    const std::string explicit_path = "./" + planted_folder_t::planted_name();
    library = korvi_lib_load(explicit_path.c_str());
    EXPECT_NE(library, nullptr);
    EXPECT_EQ(call_answer(library), 42);
    korvi_lib_free(library);
}

}  // namespace
