#include "vorma-core/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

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

// The stack size the calling thread runs on, as the system reports it.
std::size_t own_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

std::size_t default_stack_size() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(NamedThread, RunsOnTheStackSizeAskedFor) {
  // Larger than the default whatever the limit says, and a whole number of pages.
  const std::size_t asked = 2 * default_stack_size() + 4 * 1024 * 1024;
  std::size_t seen = 0;
  // First: a finished thread's stack is kept for reuse, and a later thread
  // may run on a larger one than it asked for.
  auto plain = NamedThread::spawn("plain-stack", [&] { seen = own_stack_size(); });
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->join());
  EXPECT_LT(seen, asked) << "0 keeps the platform's default";

  auto big = NamedThread::spawn(
      "big-stack", [&] { seen = own_stack_size(); }, asked);
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->join());
  EXPECT_GE(seen, asked);
}

} // namespace
} // namespace vorma
