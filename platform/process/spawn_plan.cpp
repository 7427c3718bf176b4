/*
 * Turns a Command into the data that a fork and exec need. The environment is built first, because
 * the program is looked up on the PATH it contains; then the string stores are filled, pointers
 * into them are taken, and the pipes are opened last. If a pipe fails, the ones already opened are
 * closed by their OwnedFd members as the plan is dropped.
 */
#include "platform/process/spawn_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vorma::process {

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Removal applies to inherited entries only, so a name in both env_remove and env_set still
// reaches the child with the set value.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> env;
  const auto overridden = [&](std::string_view name) {
    for (const auto& removed : command.env_remove)
      if (removed == name) return true;
    for (const auto& set : command.env_set)
      if (name_of(set) == name) return true;
    return false;
  };
  if (!command.clear_env)
    for (char** entry = environ; entry && *entry; ++entry)
      if (!overridden(name_of(*entry))) env.emplace_back(*entry);
  for (const auto& set : command.env_set)
    env.push_back(set);
  return env;
}

std::string path_list_of(const std::vector<std::string>& env) {
  // The lookup uses the first PATH entry: "PATH=/bin" gives "/bin". The default serves only when
  // there is no such entry.
  for (const auto& entry : env)
    if (name_of(entry) == "PATH") return entry.substr(5);
  return kDefaultPath;
}

} // namespace

Result<SpawnPlan> SpawnPlan::prepare(const Command& command) {
  if (command.program.empty()) return fail("Failed to start a program: no program given");
  SpawnPlan plan;
  plan.env_store = child_environment(command);
  auto path = find_on_path(command.program, path_list_of(plan.env_store));
  if (!path) return fail("Failed to start {}: program not found", command.program);
  plan.path = std::move(*path);
  // The child sees its name as the caller wrote it, not the resolved path.
  plan.arg_store.push_back(command.program);
  plan.arg_store.insert(plan.arg_store.end(), command.args.begin(), command.args.end());
  // Pointers are taken only once the store is full: growing it could move the strings and leave
  // earlier pointers dangling.
  for (auto& arg : plan.arg_store)
    plan.argv.push_back(arg.data());
  plan.argv.push_back(nullptr);
  for (auto& entry : plan.env_store)
    plan.envp.push_back(entry.data());
  plan.envp.push_back(nullptr);
  if (command.working_dir) plan.working_dir = command.working_dir->string();
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int stream = 0; stream < 3; ++stream) {
    if (modes[stream] == Stdio::Null) plan.child_fds[stream] = kNull;
    if (modes[stream] != Stdio::Piped) continue;
    int fds[2];
    // Close-on-exec from the start keeps these ends out of programs that other threads start
    // meanwhile; a stray write end would hold back end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return fail("Failed to start {}: pipe: {}", command.program, std::strerror(errno));
    // stdin: the child reads fds[0]; stdout and stderr: the child writes fds[1].
    const int child_end = stream == 0 ? fds[0] : fds[1];
    const int parent_end = stream == 0 ? fds[1] : fds[0];
    plan.child_ends[stream] = OwnedFd(child_end);
    plan.parent_fds[stream] = OwnedFd(parent_end);
    plan.child_fds[stream] = child_end;
  }
  return plan;
}

// A write end left open here would keep the parent's reads of stdout or stderr from reaching end
// of file.
void SpawnPlan::close_child_ends() {
  for (auto& end : child_ends)
    end.reset();
}

} // namespace vorma::process
