// Starts an installed program with arguments and waits for it, for checks
// against other implementations of the same formats.
//
//   auto ran = run_program("/usr/bin/age", {"-d", "-i", key, "-o", out, in}, dir.path());
//   EXPECT_EQ(ran.exit_code, 0) << ran.err;
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vorma-core/testing/temp_dir.h"

extern char** environ;

namespace vorma::sync::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string err; // what the program wrote to standard error
};

inline bool program_installed(const std::filesystem::path& program) {
  return ::access(program.c_str(), X_OK) == 0;
}

// Standard input is /dev/null; standard error goes through a file in `scratch`.
inline ProgramRun run_program(const std::filesystem::path& program,
                              const std::vector<std::string>& args,
                              const std::filesystem::path& scratch) {
  const std::filesystem::path err_file = scratch / "program-stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProgramRun run;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, "could not start " + program.string()};
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = vorma::testing::read_file(err_file);
  return run;
}

} // namespace vorma::sync::testing
