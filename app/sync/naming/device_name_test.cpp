/*
 * Runs the host name rule over a table of inputs, then asks for this computer's real name.
 */
#include "app/sync/naming/device_name.h"

#include <gtest/gtest.h>

namespace vorma::app::sync {
namespace {

TEST(DeviceNameTest, TheHostNameLosesItsLocalAndLanEndings) {
  // The null entry stands for a host name that could not be read.
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {"Studio.local", "Studio"},
      {"box.lan.local", "box"},
      {"box.local.lan", "box.local"},
      {"box.local.local", "box"},
      {"  Desk  ", "Desk"},
      {"Box.LOCAL", "Box.LOCAL"}, // the endings compare exactly
      {".local", "My computer"},
      {"   ", "My computer"},
      {"", "My computer"},
      {std::nullopt, "My computer"},
  };
  for (const auto& [host, name] : cases)
    EXPECT_EQ(device_name_from_host(host), name) << (host ? *host : "(unreadable)");
}

// The real name differs between machines, so only its presence can be checked.
TEST(DeviceNameTest, ThisComputerHasAName) { EXPECT_FALSE(device_name().empty()); }

} // namespace
} // namespace vorma::app::sync
