/*
 * Compares the reported path with this process's own link in /proc, then covers a process that has
 * ended and paths on both sides of the length limit.
 */
#include "platform/process/exe_path.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/job_service.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::process {
namespace {

namespace fs = std::filesystem;

TEST(ProcessExePath, NamesTheRunningExecutable) {
  EXPECT_EQ(process_exe_path(::getpid()), fs::read_symlink("/proc/self/exe").string());
}

TEST(ProcessExePath, ProcessThatIsGoneHasNoPath) {
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(0);
  ASSERT_GT(pid, 0);
  ::waitpid(pid, nullptr, 0);
  // Once reaped, the process has no /proc entry from which the link could be read.
  EXPECT_EQ(process_exe_path(pid), std::nullopt);
}

// A copy of `sleep` at a path of exactly `length` bytes.
fs::path program_at_length(const fs::path& base, std::size_t length) {
  fs::path dir = base;
  // Folders of 100 characters until the rest fits one file name.
  while (length - dir.string().size() - 1 > 200) {
    // Each turn adds 101 bytes, slash included: from a base of 30 bytes towards 1024, eight
    // folders reach 838, and a slash and a 185-character name make up the rest.
    dir /= std::string(100, 'd');
    fs::create_directory(dir);
  }
  const fs::path program = dir / std::string(length - dir.string().size() - 1, 'p');
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

TEST(ProcessExePath, PathsLongerThanTheLimitAreNotReported) {
  auto service = JobService::start();
  ASSERT_TRUE(service);
  // A path of exactly the limit must be reported, and one byte more must not.
  for (const std::size_t length : {kMaxExePathBytes, kMaxExePathBytes + 1}) {
    SCOPED_TRACE(length);
    vorma::testing::TempFolder base("vorma-exe");
    const fs::path program = program_at_length(base.path(), length);
    ASSERT_EQ(program.string().size(), length);
    // The copy sleeps for 100 seconds, which keeps the process there while its link is read.
    auto child = (*service)->spawn({.program = program.string(), .args = {"100"}});
    ASSERT_TRUE(child) << child.error().message;
    const auto path = process_exe_path(child->pid());
    if (length <= kMaxExePathBytes)
      EXPECT_EQ(path, program.string());
    else
      EXPECT_EQ(path, std::nullopt);
  }
}

} // namespace
} // namespace vorma::process
