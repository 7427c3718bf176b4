#include "app/mcp_bridge/host/agent_jobs.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vorma::app::mcp_bridge {

namespace {

struct ProcessLinks {
  pid_t parent = 0;
  pid_t group = 0;
};

// The parent and the process group from `<proc>/<pid>/stat`: the fields after
// the command name, which sits in parentheses and may itself hold them.
std::optional<ProcessLinks> read_links(const std::filesystem::path& proc, pid_t pid) {
  std::ifstream file(proc / std::to_string(pid) / "stat");
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  char state = 0;
  ProcessLinks links;
  if (!(fields >> state >> links.parent >> links.group)) return std::nullopt;
  return links;
}

// Parent links always end at the first process; the bound only guards
// against a table read while it changes.
constexpr int kMaxAncestors = 4096;

} // namespace

std::vector<pid_t> AgentJobList::process_groups() const {
  std::lock_guard lock(mutex_);
  return groups_;
}

void AgentJobList::add(pid_t process_group) {
  std::lock_guard lock(mutex_);
  if (std::find(groups_.begin(), groups_.end(), process_group) == groups_.end())
    groups_.push_back(process_group);
}

void AgentJobList::remove(pid_t process_group) {
  std::lock_guard lock(mutex_);
  std::erase(groups_, process_group);
}

bool descends_from_agent_job(pid_t pid, std::span<const pid_t> groups,
                             const std::filesystem::path& proc) {
  if (groups.empty()) return false;
  for (int step = 0; pid > 0 && step < kMaxAncestors; ++step) {
    const auto links = read_links(proc, pid);
    if (!links) return false;
    if (std::find(groups.begin(), groups.end(), links->group) != groups.end()) return true;
    if (links->parent == pid) return false;
    pid = links->parent;
  }
  return false;
}

} // namespace vorma::app::mcp_bridge
