/*
 * Exercises the lock on real files in temporary folders: refusal while held, release by its owner,
 * release by the kernel when a holder is killed, and the error for a path that cannot be opened.
 * The outer result tells whether the attempt worked, the inner optional whether it got the lock.
 */
#include "platform/ipc/file_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::ipc {
namespace {

using vorma::testing::TempFolder;

TEST(FileLock, OneHolderAtATimeAndFreeOnceItGoes) {
  TempFolder dir("vorma-lock");
  const auto path = dir.path() / "vorma.lock";
  auto first = FileLock::try_take(path);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first->has_value());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A second open description of the same file is refused, in this process too.
  auto second = FileLock::try_take(path);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second->has_value());

  // Resetting the optional destroys the lock, which closes its descriptor.
  first->reset();
  auto third = FileLock::try_take(path);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value());
}

TEST(FileLock, AKilledHolderLeavesTheLockFree) {
  TempFolder dir("vorma-lock");
  const auto path = dir.path() / "vorma.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto lock = FileLock::try_take(path);
    if (!lock || !lock->has_value()) _exit(1);
    (void)!::write(ready[1], "r", 1);
    ::pause();
    _exit(0);
  }
  char byte = 0;
  // The child writes this byte only once it has the lock, so the attempt below cannot run too
  // early.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  auto held = FileLock::try_take(path);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->has_value());

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // waitpid has returned, so the child is gone and its descriptors are closed before this attempt.
  auto freed = FileLock::try_take(path);
  ASSERT_TRUE(freed);
  EXPECT_TRUE(freed->has_value());
}

TEST(FileLock, ALockFileThatCannotBeMadeIsAnError) {
  TempFolder dir("vorma-lock");
  auto missing = FileLock::try_take(dir.path() / "no-such-folder" / "vorma.lock");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("no-such-folder"), std::string::npos);
}

} // namespace
} // namespace vorma::ipc
