#include "vorma-core/thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vorma {
namespace {

std::string g_crash_thread;
std::string g_crash_description;
void record_crash(std::string_view name, std::string_view description) {
  g_crash_thread = name;
  g_crash_description = description;
}

TEST(NamedThread, CarriesItsNameAndJoinsClean) {
  std::string seen;
  auto t = NamedThread::spawn("session-metrics-long-name", [&] { seen = current_thread_name(); });
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->join());
  EXPECT_EQ(seen, "session-metrics-long-name");
  EXPECT_EQ(current_thread_name(), "main");
}

TEST(NamedThread, UnnamedThreadIsCalledUnnamed) {
  std::string seen;
  auto t = NamedThread::spawn("", [&] { seen = current_thread_name(); });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(seen, "unnamed");
}

TEST(NamedThread, EscapingExceptionIsReportedAsTheThreadsCrash) {
  set_thread_crash_reporter(&record_crash);
  auto t = NamedThread::spawn("boom", [] { throw std::runtime_error("disk on fire"); });
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->join());
  EXPECT_EQ(g_crash_thread, "boom");
  EXPECT_NE(g_crash_description.find("std::runtime_error: disk on fire"), std::string::npos);
  set_thread_crash_reporter(nullptr);
}

TEST(NamedThread, HonoursALargeStack) {
  auto t = NamedThread::spawn(
      "big-stack",
      [] {
        volatile char buffer[6 * 1024 * 1024];
        buffer[0] = 1;
        buffer[sizeof(buffer) - 1] = buffer[0];
      },
      8 * 1024 * 1024);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->join());
}

} // namespace
} // namespace vorma
