/*
 * Finds a command-line tool by name: first among the tools already found, then along the search
 * path, then in a list of usual install folders. The search path is walked on a detached thread
 * with a time limit, while the fallback folders are checked on the caller's thread. Hits are
 * remembered under a mutex; misses are not, so a tool installed later is found by the next call.
 */
#include "app/cli_path/find_cli_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& path) {
  // stat follows symbolic links, so a link to a program counts, while a folder fails the
  // regular-file test even though its execute bit is set.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string_view unquoted(std::string_view entry) {
  // The size check keeps a lone quote, which is both first and last character, from being cut to a
  // negative length.
  if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
    return entry.substr(1, entry.size() - 2);
  return entry;
}

std::optional<std::string> process_path() {
  const char* value = std::getenv("PATH");
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> search_current_path(std::string_view name) {
  auto path_list = registry_path();
  // PATH is read just when registry_path gives nothing; the two lists are not merged.
  if (!path_list) path_list = process_path();
  if (!path_list) return std::nullopt;
  return search_cli_path(name, *path_list);
}

std::optional<fs::path> environment_folder(const char* variable) {
  // A variable set to the empty string counts as unset; it would otherwise become an empty path.
  if (const char* value = std::getenv(variable); value && *value) return fs::path(value);
  return std::nullopt;
}

std::optional<fs::path> home_folder(const std::optional<fs::path>& home) {
  if (home) return home;
  return environment_folder("HOME");
}

// "v20.11.1" as (20, 11, 1); nothing for a name that is not a version.
std::optional<std::array<unsigned long, 3>> node_version(const std::string& name) {
  std::array<unsigned long, 3> parts{};
  if (name.size() < 2 || name[0] != 'v') return std::nullopt;
  const char* at = name.data() + 1;
  const char* end = name.data() + name.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // For "v20.11.1" the rounds read 20, 11 and 1, stepping over a dot after the first two. A
    // missing or overflowing number ends the parse.
    const auto [next, ec] = std::from_chars(at, end, parts[i]);
    if (ec != std::errc()) return std::nullopt;
    at = next;
    if (i + 1 < parts.size()) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
  }
  // Leftover text refuses names such as "v20.11.1-rc".
  if (at != end) return std::nullopt;
  return parts;
}

// The bin folders of the nodes nvm installed under `nvm_dir`, newest first.
std::vector<fs::path> nvm_node_bins(const fs::path& nvm_dir) {
  std::vector<std::pair<std::array<unsigned long, 3>, fs::path>> nodes;
  std::error_code ec;
  // A missing folder or a failed step sets ec, which ends the loop without an exception and keeps
  // the nodes gathered so far.
  for (fs::directory_iterator it(nvm_dir / "versions" / "node", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (auto version = node_version(it->path().filename().string()))
      nodes.emplace_back(*version, it->path() / "bin");
  }
  // The numbers are compared, not the names: v20.11.1 comes before v9.0.0, which sorting by text
  // would reverse.
  std::ranges::sort(nodes, std::greater<>{}, &decltype(nodes)::value_type::first);
  std::vector<fs::path> bins;
  for (auto& node : nodes)
    bins.push_back(std::move(node.second));
  return bins;
}

} // namespace

std::optional<fs::path> search_cli_path(std::string_view name, std::string_view path_list) {
  // A name with a slash is a path and could lead out of the listed folders.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  // For "/a:/b" the entries start at 0 and 3; the last one ends at size 5 and sets start to 6,
  // which stops the loop. An empty list gets one round with an empty entry, which is skipped.
  while (start <= path_list.size()) {
    const auto end = std::min(path_list.find(':', start), path_list.size());
    const auto entry = unquoted(path_list.substr(start, end - start));
    start = end + 1;
    // A relative entry would make the answer depend on the working folder.
    if (entry.empty() || entry.front() != '/') continue;
    const fs::path candidate = fs::path(entry) / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> cli_fallback_dirs(std::string_view name,
                                        const std::optional<fs::path>& home) {
  std::vector<fs::path> folders;
  const auto base = home_folder(home);
  if (base) {
    // npm's global tools: a user prefix, then every node that nvm installed.
    folders.push_back(*base / ".npm-global/bin");
    std::optional<fs::path> nvm = environment_folder("NVM_DIR");
    if (!nvm) nvm = *base / ".nvm";
    for (auto& folder : nvm_node_bins(*nvm))
      folders.push_back(std::move(folder));
    // The user's package managers and their own folders.
    for (const char* sub : {".cargo/bin", ".local/bin", ".bun/bin", "bin"})
      folders.push_back(*base / sub);
  } else if (auto nvm = environment_folder("NVM_DIR")) {
    // Without a home folder, NVM_DIR is the one source of per-user folders left.
    folders = nvm_node_bins(*nvm);
  }
  // Tools installed for every user.
  folders.emplace_back("/usr/local/bin");

  std::vector<fs::path> candidates;
  for (const auto& folder : folders) {
    std::error_code ignored;
    // The error code overload makes an unreadable folder count as absent instead of throwing. The
    // tool itself is not checked here; find does that.
    if (fs::is_directory(folder, ignored)) candidates.push_back(folder / name);
  }
  return candidates;
}

CliToolFinder::CliToolFinder(CliToolFinderOptions options) : options_(std::move(options)) {
  if (!options_.search) options_.search = search_current_path;
}

CliLookup CliToolFinder::find(std::string_view name) {
  {
    std::lock_guard lock(mutex_);
    // A remembered path is returned without a look at the disk.
    const auto earlier = std::ranges::find(found_, name, &decltype(found_)::value_type::first);
    if (earlier != found_.end()) return {earlier->second};
  }

  // A search path on a drive that does not answer must not hold the caller
  // for long: past the limit the search is left to finish on its own and its
  // answer is dropped.
  auto promise = std::make_shared<std::promise<std::optional<fs::path>>>();
  // The thread shares ownership of the promise and has its own copies of the search and the name,
  // so it can outlast this call and the finder. Dropping the future does not wait for it, as one
  // from std::async would.
  auto answer = promise->get_future();
  std::thread([promise, search = options_.search, name = std::string(name)] {
    // An exception that left a detached thread would end the program, so a search that throws
    // counts as one that found nothing.
    try {
      promise->set_value(search(name));
    } catch (...) {
      promise->set_value(std::nullopt);
    }
  }).detach();

  std::optional<fs::path> path;
  bool timed_out = false;
  if (answer.wait_for(options_.search_limit) == std::future_status::ready)
    path = answer.get();
  else
    timed_out = true;

  if (!path) {
    // The folders are tried after a timeout as well, so a slow search path does not hide a tool
    // installed in a usual place.
    for (const auto& candidate : cli_fallback_dirs(name, options_.home)) {
      if (is_executable_file(candidate)) {
        path = candidate;
        break;
      }
    }
  }
  // Unfinished tells the caller that the search path was not fully checked, so the tool may still
  // exist.
  if (!path)
    return {std::nullopt, timed_out ? LookupFailure::CheckUnfinished : LookupFailure::NotFound};

  // The lock was free during the search, so lookups of other tools did not wait for it.
  std::lock_guard lock(mutex_);
  // A lookup that ran beside this one may have remembered the tool meanwhile.
  if (std::ranges::find(found_, name, &decltype(found_)::value_type::first) == found_.end())
    found_.emplace_back(std::string(name), *path);
  return {*path};
}

} // namespace vorma::app
