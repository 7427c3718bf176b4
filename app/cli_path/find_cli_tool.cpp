#include "app/cli_path/find_cli_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string_view unquoted(std::string_view entry) {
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
  auto path_list = llm::registry_path();
  if (!path_list) path_list = process_path();
  if (!path_list) return std::nullopt;
  return search_cli_path(name, *path_list);
}

std::optional<fs::path> home_folder(const std::optional<fs::path>& home) {
  if (home) return home;
  if (const char* value = std::getenv("HOME"); value && *value) return fs::path(value);
  return std::nullopt;
}

} // namespace

std::optional<fs::path> search_cli_path(std::string_view name, std::string_view path_list) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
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
  if (const auto base = home_folder(home)) {
    for (const char* sub : {".local/bin", ".npm-global/bin", ".bun/bin", "bin"})
      folders.push_back(*base / sub);
  }
  folders.emplace_back("/usr/local/bin");
  std::vector<fs::path> candidates;
  for (const auto& folder : folders) {
    std::error_code ignored;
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
    const auto earlier = std::ranges::find(found_, name, &decltype(found_)::value_type::first);
    if (earlier != found_.end()) return {earlier->second};
  }

  // A search path on a drive that does not answer must not hold the caller
  // for long: past the limit the search is left to finish on its own and its
  // answer is dropped.
  auto promise = std::make_shared<std::promise<std::optional<fs::path>>>();
  auto answer = promise->get_future();
  std::thread([promise, search = options_.search, name = std::string(name)] {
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
    for (const auto& candidate : cli_fallback_dirs(name, options_.home)) {
      if (is_executable_file(candidate)) {
        path = candidate;
        break;
      }
    }
  }
  if (!path)
    return {std::nullopt, timed_out ? llm::LookupFailure::CheckUnfinished
                                    : llm::LookupFailure::NotFound};

  std::lock_guard lock(mutex_);
  const auto earlier = std::ranges::find(found_, name, &decltype(found_)::value_type::first);
  if (earlier != found_.end()) return {earlier->second};
  found_.emplace_back(std::string(name), *path);
  return {*path};
}

} // namespace vorma::app
