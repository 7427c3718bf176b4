#include "app/device_capabilities/device_capabilities.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::device {
namespace {

TEST(CapabilityVerdicts, TheLocalModelNeedsSixPointEightGibibytes) {
  struct Case {
    double gib;
    bool available;
    const char* shown; // the memory the reason names
  };
  for (const Case& c : {Case{0, false, "0"}, Case{3.9, false, "3"}, Case{6.79, false, "6"},
                        Case{6.8, true, nullptr}, Case{31.3, true, nullptr}}) {
    const DeviceCapabilities device{.total_ram_gb = c.gib, .cpu_cores = 8};
    const auto verdict = capability_verdicts(device);
    EXPECT_EQ(verdict.available, c.available) << c.gib;
    EXPECT_EQ(local_llm_supported(device), c.available) << c.gib;
    if (c.shown)
      EXPECT_EQ(verdict.reason, fmt::format("This computer has {}GB of memory, and vorma needs "
                                            "about 7GB to run the local model. You can use a "
                                            "cloud provider instead.",
                                            c.shown));
    else
      EXPECT_FALSE(verdict.reason) << c.gib;
  }
}

TEST(DeviceCapabilitiesProbe, ReadsThisMachineAndLogsItsVerdict) {
  vorma::testing::LogCapture logs;
  const auto device = device_capabilities_probe();
  EXPECT_GT(device.total_ram_gb, 0);
  EXPECT_GE(device.cpu_cores, 1u);
  EXPECT_TRUE(logs.contains("Device capabilities probed: memory="));
}

} // namespace
} // namespace vorma::app::device
