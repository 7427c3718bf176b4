// Everything a fork needs, prepared before it: the resolved program, the
// argument and environment arrays, and the pipes. Internal to the process
// facility; the child may only read it (no allocation after fork).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/process/spawn.h"
#include "vorma-core/error.h"

namespace vorma::process {

struct SpawnPlan {
  static constexpr int kInherit = -1;
  static constexpr int kNull = -2;

  // Resolves the program on the child's PATH, builds the arrays and opens the
  // pipes; an error when the program cannot be found or a pipe not opened.
  static Result<SpawnPlan> prepare(const Command& command);

  // Closes the child's pipe ends in the parent once the child holds them.
  void close_child_ends();

  std::string path;
  std::vector<std::string> arg_store, env_store;
  // Null-terminated, pointing into the stores' elements, which stay in place when
  // the plan moves; nothing points into the plan itself.
  std::vector<char*> argv, envp;
  std::optional<std::string> working_dir;            // the child's; none keeps the parent's
  int child_fds[3] = {kInherit, kInherit, kInherit}; // stdin, stdout, stderr in the child
  OwnedFd child_ends[3];
  OwnedFd parent_fds[3];
};

} // namespace vorma::process
