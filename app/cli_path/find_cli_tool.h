// Finding a command-line tool (`claude`, `codex`) to start: first along the
// search path as the machine and the user have it now (not only the one this
// process inherited), for at most 5 seconds, then in the usual per-user and
// machine install folders. Every path found is remembered for the rest of the
// process, so later lookups answer at once.
//
//   auto lookup = state.cli_tools->find("claude");
//   if (!lookup.path) return fail(cli_not_found_error("claude", "Claude Code", lookup.failure));
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli_path/search_path.h"

namespace vorma::app {

struct CliLookup {
  std::optional<std::filesystem::path> path; // set when found
  // Why nothing was found; meaningless when `path` is set.
  LookupFailure failure = LookupFailure::NotFound;
};

// The search-path stage: the first executable file named `name` in an
// absolute entry of the search path.
using CliPathSearch = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

struct CliToolFinderOptions {
  // How long the search-path stage may take before the install folders are tried.
  std::chrono::milliseconds search_limit{std::chrono::seconds(5)};
  // Empty: `search_cli_path` over `registry_path()`, else the process PATH.
  CliPathSearch search{};
  // The home folder the install folders are found under; empty: $HOME.
  std::optional<std::filesystem::path> home{};
};

// The first executable regular file `name` in an absolute entry of the
// ":"-separated `path_list` (quotes around an entry dropped; relative entries skipped).
std::optional<std::filesystem::path> search_cli_path(std::string_view name,
                                                     std::string_view path_list);

// The install folders' candidates for `name`, in test order, only those whose
// folder exists: npm's global tools (~/.npm-global/bin, then the bin folder of
// every node under $NVM_DIR, else ~/.nvm, newest version first), the user's
// package managers and own folders (~/.cargo/bin, ~/.local/bin, ~/.bun/bin,
// ~/bin), then /usr/local/bin. `home` empty: $HOME; without either, only the
// folders that need no home are tried.
std::vector<std::filesystem::path>
cli_fallback_dirs(std::string_view name, const std::optional<std::filesystem::path>& home);

// One per application (the application state holds it); lookups may run
// concurrently and share only the list of earlier finds.
class CliToolFinder {
public:
  explicit CliToolFinder(CliToolFinderOptions options = {});

  // Blocks for at most the search limit plus the install-folder checks.
  CliLookup find(std::string_view name);

private:
  CliToolFinderOptions options_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::filesystem::path>> found_;
};

} // namespace vorma::app
