// The firmware-upgrade library as the layer drives it, without a tracker:
// loading by name, the functions it needs, the metadata comparison, the
// library's codes, its log lines, the refused models and the versions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "fwstandin_control.h"
#include "korvi_nyr_firmware_internal.h"
#include "korvi_nyr_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_logging.h"

namespace {

// The stand-in's control record, through a handle of the test's own: the
// library stays loaded (and keeps its record) while the layer loads and
// unloads it.
class standin {
public:
    // Opens the file the layer itself loads. Because dlopen counts references to one mapping,
    // control_ points at the same record the layer's calls write to. When the file or its exported
    // function is missing, control_ stays null and SetUp fails with the path hint.
    standin() {
        handle_ = dlopen(fwupgrade_library_file_name, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        void* function = dlsym(handle_, "fwstandin_control");
        if (function != nullptr) control_ = reinterpret_cast<fwstandin_control_function_t>(function)();
    }
    // Members are destroyed after TearDown, so this reference is dropped only after the layer has
    // closed its own.
    ~standin() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    fwstandin_control_t* control() const { return control_; }

private:
    void* handle_ = nullptr;
    fwstandin_control_t* control_ = nullptr;
};

std::string package_text(const std::string& first, const std::string& second, const std::string& version) {
    return first + "\n" + second + "\n" + version;
}

// Each test gets an opened library with a freshly zeroed control record; the record outlives the
// layer's open and close because of the standin member.
class WholeLibrary : public ::testing::Test {
protected:
    standin library_file;
    fwstandin_control_t* control = nullptr;
    // Zeroed: TearDown closes it also after SetUp stopped at a failed
    // assertion before the library was opened.
    fwupgrade_library_t library{};

    // Zeroing the whole record clears the codes, call log and live_contexts of an earlier test.
    // The device then reports "eye tracker", "board 7", "1.2.3", which is what every package below
    // is compared against.
    void SetUp() override {
        control = library_file.control();
        ASSERT_NE(control, nullptr) << "the stand-in library is on LD_LIBRARY_PATH";
        memset(control, 0, sizeof *control);
        snprintf(control->device_first, sizeof control->device_first, "%s", "eye tracker");
        snprintf(control->device_second, sizeof control->device_second, "%s", "board 7");
        snprintf(control->device_version, sizeof control->device_version, "%s", "1.2.3");
        // Sets the settle wait to 0 so the tests do not sleep through it; TearDown puts back 2000.
        fwupgrade_waits.settle = 0;
        ASSERT_EQ(KORVI_NYR_STATUS_OK, fwupgrade_library_open(1, &library));
    }
    void TearDown() override {
        fwupgrade_library_close(&library);
        fwupgrade_waits.settle = 2000;
    }
    // Splits the call log at newlines. Since note() ends every entry with one, each complete entry
    // becomes a line; a text after the last newline would be dropped.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string all = control->calls, line;
        for (char c : all) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
};

TEST_F(WholeLibrary, ComparesTheMetadataOfDeviceAndPackage) {
    const struct {
        const char* name;
        std::string package;
        int32_t compatible;
        int32_t relation;
        const char* package_version;
    } cases[] = {
        {"same version", package_text("eye tracker", "board 7", "1.2.3"), 1, KORVI_NYR_FIRMWARE_VERSION_SAME, "1.2.3"},
        {"package newer", package_text("eye tracker", "board 7", "1.10.0"), 1, KORVI_NYR_FIRMWARE_VERSION_OLDER,
         "1.10.0"},
        {"package older", package_text("eye tracker", "board 7", "1.1.9"), 1, KORVI_NYR_FIRMWARE_VERSION_NEWER,
         "1.1.9"},
        {"version unreadable", package_text("eye tracker", "board 7", "1.2"), 1,
         KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE, "1.2"},
        {"other product", package_text("other tracker", "board 7", "1.2.3"), 0,
         KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE, "1.2.3"},
        {"other board", package_text("eye tracker", "board 8", "9.9.9"), 0, KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE,
         "9.9.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KorviNyrPackageCompatibility result;
        // Fills the result with a non-zero byte pattern first, so a field the check leaves
        // unwritten cannot match the expected values by chance.
        memset(&result, 0x5a, sizeof result);
        EXPECT_EQ(KORVI_NYR_STATUS_OK,
                  fwupgrade_run_check(&library, "127.0.37.40", c.package.data(), c.package.size(), &result));
        EXPECT_EQ(c.compatible, result.compatible);
        EXPECT_EQ(c.relation, result.version_relation);
        EXPECT_STREQ("1.2.3", result.device_firmware_version);
        EXPECT_STREQ(c.package_version, result.package_firmware_version);
        // The check makes a context and must destroy it again before returning.
        EXPECT_EQ(0, control->live_contexts);
    }
}

// A suitable package takes five library calls in this order, with the upgrade told the package's
// byte count.
TEST_F(WholeLibrary, UpgradesOnlyASuitablePackage) {
    const std::string suitable = package_text("eye tracker", "board 7", "1.3.0");
    EXPECT_EQ(KORVI_NYR_STATUS_OK, fwupgrade_run_upgrade(&library, "127.0.37.41", suitable.data(), suitable.size()));
    const std::vector<std::string> expected = {"create 127.0.37.41", "device metadata", "package metadata",
                                               "upgrade " + std::to_string(suitable.size()), "destroy"};
    EXPECT_EQ(expected, calls());
    EXPECT_STREQ("1.3.0", control->device_version);

    // An older package goes to the library like any other.
    control->calls[0] = '\0';
    const std::string older = package_text("eye tracker", "board 7", "1.0.0");
    EXPECT_EQ(KORVI_NYR_STATUS_OK, fwupgrade_run_upgrade(&library, "127.0.37.41", older.data(), older.size()));
    // The same five calls as before: a package older than the device is not refused by the layer.
    EXPECT_EQ(4u + 1u, calls().size());

    control->calls[0] = '\0';
    const std::string unsuitable = package_text("eye tracker", "board 8", "2.0.0");
    // Board 8 differs from the device's board 7, so the layer stops after the two metadata reads.
    // It never calls upgrade, and device_version keeps the 1.0.0 the previous upgrade wrote.
    EXPECT_EQ(KORVI_NYR_STATUS_FWUPGRADE_PACKAGE_DEVICE_MISMATCH,
              fwupgrade_run_upgrade(&library, "127.0.37.41", unsuitable.data(), unsuitable.size()));
    const std::vector<std::string> refused = {"create 127.0.37.41", "device metadata", "package metadata", "destroy"};
    EXPECT_EQ(refused, calls());
    EXPECT_STREQ("1.0.0", control->device_version);
    EXPECT_EQ(0, control->live_contexts);
}

// Every library code of every step becomes 400..410; a code the library
// should not make is its internal failure; each context made is released.
TEST_F(WholeLibrary, EveryLibraryCodeIsMapped) {
    // Pointers to members pick which of the four steps (create, device metadata, package metadata,
    // upgrade) answers the code under test, so one loop covers every step.
    int32_t fwstandin_control_t::*const steps[] = {
        &fwstandin_control_t::create_code, &fwstandin_control_t::device_metadata_code,
        &fwstandin_control_t::package_metadata_code, &fwstandin_control_t::upgrade_code};
    const std::string package = package_text("eye tracker", "board 7", "1.2.4");
    for (int step = 0; step < 4; ++step) {
        for (int32_t code = 1; code <= 13; ++code) {
            SCOPED_TRACE("step " + std::to_string(step) + " code " + std::to_string(code));
            // Loop values 12 and 13 become -1 and 1000, which lie outside the library's 1..11; 1
            // to 11 pass through unchanged.
            const int32_t library_code = code == 12 ? -1 : code == 13 ? 1000 : code;
            // Worked mapping: code 1 gives 400, code 5 gives 404, code 11 gives 410; -1 and 1000
            // both give the internal failure.
            const KorviNyrStatus expected = code <= 11 ? 399 + code : KORVI_NYR_STATUS_FWUPGRADE_INTERNAL;
            control->*steps[step] = library_code;
            EXPECT_EQ(expected, fwupgrade_run_upgrade(&library, "127.0.37.42", package.data(), package.size()));
            // The check never calls the upgrade function, so a failing upgrade step is tested
            // through the upgrade alone.
            if (step < 3) {
                KorviNyrPackageCompatibility result;
                EXPECT_EQ(expected,
                          fwupgrade_run_check(&library, "127.0.37.42", package.data(), package.size(), &result));
            }
            // Resets the step's code so that in each iteration only one step fails.
            control->*steps[step] = 0;
            // Back to zero whether create failed, so no context was made, or a later step failed
            // after one was made, which must then have been destroyed.
            EXPECT_EQ(0, control->live_contexts);
        }
    }
}

// Texts the library leaves unterminated are read as 511 characters.
TEST_F(WholeLibrary, UnterminatedMetadataIsCutAt511) {
    // fill() now writes 512 'u' bytes with no terminator into each metadata text, whatever the
    // package holds.
    control->unterminated = 1;
    const std::string package = package_text("a", "b", "c");
    KorviNyrPackageCompatibility result;
    memset(&result, 0x5a, sizeof result);
    EXPECT_EQ(KORVI_NYR_STATUS_OK,
              fwupgrade_run_check(&library, "127.0.37.43", package.data(), package.size(), &result));
    EXPECT_EQ(std::string(511, 'u'), std::string(result.device_firmware_version));
    EXPECT_EQ(std::string(511, 'u'), std::string(result.package_firmware_version));
    // Both sides carry identical 511-character texts. Identical version texts compare as SAME even
    // though they are not numbers, just as "" against "" does in the version test.
    EXPECT_EQ(1, result.compatible);
    EXPECT_EQ(KORVI_NYR_FIRMWARE_VERSION_SAME, result.version_relation);
}

// Shared by the logging callback and the test body, hence the mutex around both.
std::mutex lines_mutex;
std::vector<std::string> lines;
// Records each line as "<source>/<level> <message>" so one string comparison checks source, level
// and text together.
void keep_line(int64_t, KorviNyrLogSource source, int32_t level, const char* message) {
    std::lock_guard<std::mutex> lock(lines_mutex);
    lines.push_back(std::to_string(source) + "/" + std::to_string(level) + " " + message);
}

TEST_F(WholeLibrary, ItsLogLinesReachTheLoggerAsItsOwnSource) {
    ASSERT_EQ(KORVI_NYR_STATUS_OK, korvi_nyr_logging_subscribe(keep_line));
    ASSERT_EQ(KORVI_NYR_STATUS_OK, korvi_nyr_initialize());
    const std::string package = package_text("eye tracker", "board 7", "1.2.3");
    KorviNyrPackageCompatibility result;
    EXPECT_EQ(KORVI_NYR_STATUS_OK,
              fwupgrade_run_check(&library, "127.0.37.44", package.data(), package.size(), &result));
    korvi_nyr_internal_flush();
    EXPECT_EQ(KORVI_NYR_STATUS_OK, korvi_nyr_terminate());
    korvi_nyr_logging_unsubscribe();
    std::lock_guard<std::mutex> lock(lines_mutex);
    const std::string expected =
        std::to_string(KORVI_NYR_LOG_SOURCE_FIRMWARE_UPGRADE) + "/2 stand-in context for 127.0.37.44";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

TEST_F(WholeLibrary, TheCheckNeedsNoUpgradeFunction) {
    fwupgrade_library_t check_only;
    // Opening without the upgrade use resolves the metadata functions but leaves upgrade_firmware
    // null.
    ASSERT_EQ(KORVI_NYR_STATUS_OK, fwupgrade_library_open(0, &check_only));
    EXPECT_EQ(nullptr, check_only.upgrade_firmware);
    EXPECT_NE(nullptr, check_only.get_package_metadata);
    fwupgrade_library_close(&check_only);
    // Closing clears the handle, which is what lets TearDown close a library that was never
    // opened.
    EXPECT_EQ(nullptr, check_only.handle);
}

// Opening for the upgrade and for the check alone both answer `status`.
void expect_open_fails(KorviNyrStatus status) {
    // The local library is not zero-initialised, so a null handle afterwards shows that a failed
    // open clears it itself.
    for (int with_upgrade : {1, 0}) {
        fwupgrade_library_t library;
        EXPECT_EQ(status, fwupgrade_library_open(with_upgrade, &library)) << with_upgrade;
        EXPECT_EQ(nullptr, library.handle);
    }
}

// Under this suite the library found lacks a function the layer needs, so both uses answer
// FATAL_ERROR.
TEST(MissingFunction, EitherUseRefusesTheLibrary) { expect_open_fails(KORVI_NYR_STATUS_FATAL_ERROR); }

// With no library file to load, both uses answer INVALID_OPERATION instead.
TEST(NoLibrary, EitherUseIsAnInvalidOperation) { expect_open_fails(KORVI_NYR_STATUS_INVALID_OPERATION); }

// Each case compares a against b. Leading spaces, a leading minus and text after the third part
// are accepted. 2147483647 still fits into int32_t, while 2147483648 and the 20-digit part
// overflow and make the pair NOT_COMPARABLE. An empty part ("1..2.3") or a non-digit part also
// makes the pair NOT_COMPARABLE.
TEST(Versions, ComparedAsThreeRangeCheckedNumbers) {
    const struct {
        const char* a;
        const char* b;
        int32_t relation;
    } cases[] = {
        {"1.2.3", "1.2.3", KORVI_NYR_FIRMWARE_VERSION_SAME},
        {"1.10.0", "1.9.9", KORVI_NYR_FIRMWARE_VERSION_NEWER},
        {"1.2.3", "2.0.0", KORVI_NYR_FIRMWARE_VERSION_OLDER},
        {"1.2", "1.2.0", KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE},
        {"1.2.3", "1.2.4", KORVI_NYR_FIRMWARE_VERSION_OLDER},
        {"1.3.0", "1.2.9", KORVI_NYR_FIRMWARE_VERSION_NEWER},
        {"1.2.3-beta", "1.2.3", KORVI_NYR_FIRMWARE_VERSION_SAME},  // text after the revision is ignored
        {" 1.2.3", "1.2.3", KORVI_NYR_FIRMWARE_VERSION_SAME},
        {"-1.0.0", "0.0.0", KORVI_NYR_FIRMWARE_VERSION_OLDER},
        {"2147483647.0.0", "2147483646.0.0", KORVI_NYR_FIRMWARE_VERSION_NEWER},
        {"2147483648.0.0", "1.0.0", KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE},
        {"1.0.99999999999999999999", "1.0.0", KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE},
        {"", "1.0.0", KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE},
        {"", "", KORVI_NYR_FIRMWARE_VERSION_SAME},
        {"1..2.3", "1.2.3", KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE},
        {"a.b.c", "1.2.3", KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE},
        {"1.2.3", "1.2.x", KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE},
    };
    // The failure message names both texts, since one loop holds every case.
    for (const auto& c : cases) {
        EXPECT_EQ(c.relation, fwupgrade_compare_versions(c.a, c.b)) << c.a << " against " << c.b;
    }
}

// Only the first five characters count, and case matters. "QM7K" is too short, "qm7k4" has the
// wrong case, and "XQM7K4" holds the prefix at the wrong place.
TEST(Versions, RefusedModelsByTheirFirstFiveCharacters) {
    const char* refused[] = {"QM7K4", "QM7J2", "QM7C4-0001", "QM7H7", "QM7E6",
                             "QM7D2", "QM7B3", "QM7F8",      "QM7G5", "QM7M3xyz"};
    for (const char* serial : refused) EXPECT_EQ(1, fwupgrade_serial_refused(serial)) << serial;
    const char* accepted[] = {"", "QM7K", "qm7k4", "QM7X9", "SIM-0001", "XQM7K4"};
    for (const char* serial : accepted) EXPECT_EQ(0, fwupgrade_serial_refused(serial)) << serial;
}

}  // namespace
