#include "platform/system/system_info.h"

#include <gtest/gtest.h>

#include <limits>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::system {
namespace {

TEST(OsRelease, ReadsQuotedAndPlainValues) {
  const auto release = parse_os_release("# a comment\n"
                                        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                        "NAME=\"Debian GNU/Linux\"\n"
                                        "VERSION_ID=12\r\n"
                                        "ID=debian\n");
  EXPECT_EQ(release.name, "Debian GNU/Linux");
  EXPECT_EQ(release.version_id, "12");
  EXPECT_EQ(release.pretty_name, "Debian GNU/Linux 12 (bookworm)");
}

TEST(OsRelease, EscapesSingleQuotesAndMissingName) {
  const auto release = parse_os_release("PRETTY_NAME='It''s'\nVERSION_ID=\"a\\\"b\"\n");
  EXPECT_EQ(release.name, "Linux");
  EXPECT_EQ(release.version_id, "a\"b");
  EXPECT_EQ(parse_os_release("").name, "Linux");
}

TEST(OsRelease, ReadsAFileAndReportsAMissingOne) {
  vorma::testing::TempFolder dir("vorma-os-release");
  vorma::testing::write_file(dir.path() / "os-release", "NAME=Arch Linux\n");
  auto release = read_os_release(dir.path() / "os-release");
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->name, "Arch Linux");
  EXPECT_EQ(release->version_id, "");
  EXPECT_FALSE(read_os_release(dir.path() / "missing").has_value());
}

TEST(Meminfo, ConvertsKibAndComputesSwapUse) {
  const auto status = parse_meminfo("MemTotal:       16303200 kB\n"
                                    "MemFree:          500000 kB\n"
                                    "MemAvailable:    8000000 kB\n"
                                    "SwapTotal:       2097148 kB\n"
                                    "SwapFree:        1048574 kB\n");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->total_bytes, 16303200ull * 1024);
  EXPECT_EQ(status->available_bytes, 8000000ull * 1024);
  EXPECT_EQ(status->swap_total_bytes, 2097148ull * 1024);
  EXPECT_EQ(status->swap_used_bytes, 1048574ull * 1024);
}

TEST(Meminfo, EdgeCases) {
  EXPECT_FALSE(parse_meminfo("MemFree: 5 kB\n").has_value());
  // An old kernel without MemAvailable; no swap lines.
  auto old = parse_meminfo("MemTotal: 10 kB\nMemFree: 4 kB\n");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->available_bytes, 4096u);
  EXPECT_EQ(old->swap_total_bytes, 0u);
  EXPECT_EQ(old->swap_used_bytes, 0u);
  // Free above total never wraps; huge figures saturate.
  auto odd = parse_meminfo("MemTotal: 99999999999999999999 kB\nMemTotal: 18446744073709551 kB\n"
                           "SwapTotal: 1 kB\nSwapFree: 2 kB\n");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->total_bytes, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(odd->swap_used_bytes, 0u);
}

TEST(SystemInfo, LiveReadingsArePlausible) {
  EXPECT_GE(processor_count(), 1u);
  auto memory = read_memory_status();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(memory->total_bytes, 0u);
  EXPECT_LE(memory->available_bytes, memory->total_bytes);
  auto probe = new_system_probe();
  EXPECT_EQ(probe.total_bytes, 0u);
  query_memory_status(probe, false, true);
  EXPECT_EQ(probe.total_bytes, 0u);
  query_memory_status(probe, true, true);
  EXPECT_EQ(probe.total_bytes, memory->total_bytes);
  auto kernel = read_kernel_info();
  ASSERT_TRUE(kernel.has_value());
  EXPECT_EQ(kernel->name, "Linux");
  EXPECT_TRUE(uptime_milliseconds().has_value());
  EXPECT_FALSE(build_architecture().empty());
}

} // namespace
} // namespace vorma::system
