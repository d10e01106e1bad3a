// korvi_wait_for_callbacks on a plug-in device: its own wait. The plug-in
// libraries of tests/plugin are built for Linux only.
#include "device_test_support.h"

#include <string.h>

#include "plugin_control.h"

using namespace device_test;

namespace {

plugin_control_t g_control;

}  // namespace

// Found by the plug-in library when it starts.
extern "C" plugin_control_t* plugin_test_control(void) { return &g_control; }

namespace {

class DeviceWaitPluginTest : public device_fixture {};

TEST_F(DeviceWaitPluginTest, PluginDeviceWithoutDataWaitsInsteadOfSpinning) {
    memset(&g_control, 0, sizeof g_control);
    const std::string url = std::string("korvi-custom://") + PLUGIN_FULL_PATH;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_create(api, url.c_str(), &device));
    korvi_device_t* devices[1] = {device};
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    int returns = 0;
    int timed_out = 0;
    const int64_t start = now_ms();
    while (now_ms() - start < 1000) {
        timed_out += korvi_wait_for_callbacks(nullptr, 1, devices) == KORVI_ERROR_TIMED_OUT;
        korvi_device_process_callbacks(device);
        ++returns;
    }
    EXPECT_LT(returns, 50) << "about ten 100 ms waits per second, not thousands of returns";
    EXPECT_GE(timed_out, returns - 1);
}

}  // namespace
