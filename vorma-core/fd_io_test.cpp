/*
 * Checks write_all over pipes and open_for_append in a temporary folder, reading back what
 * arrived.
 */
#include "vorma-core/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma {
namespace {

// More than a pipe holds at once, so the writer sees short writes and blocks.
TEST(WriteAll, DeliversTextLargerThanThePipeBuffer) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text(1 << 20, 'x');
  std::string received;
  // Must run beside the writer: with nobody draining the pipe, write_all would block for good.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(write_all(fds[1], text));
  ::close(fds[1]);
  // The reader ends when read returns 0, which needs the write end closed first; otherwise this
  // join would hang.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, text);
}

TEST(WriteAll, ReportsAClosedDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  EXPECT_FALSE(write_all(fds[1], "lost"));
  EXPECT_EQ(errno, EBADF);
  ::close(fds[0]);
}

TEST(OpenForAppend, CreatesAndAppends) {
  testing::TempFolder dir("vorma-fd-io");
  const auto path = dir.path() / "log.txt";
  for (std::string_view line : {"one\n", "two\n"}) {
    // Reopened for each line, so the second open must neither truncate the file nor overwrite its
    // start.
    const int fd = open_for_append(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_all(fd, line));
    ::close(fd);
  }
  EXPECT_EQ(testing::read_file(path), "one\ntwo\n");
  // O_CREAT makes the file but not its missing parent folder.
  EXPECT_LT(open_for_append((dir.path() / "missing" / "log.txt").c_str()), 0);
}

} // namespace
} // namespace vorma
