// Stand-in command-line tools for tests: shell scripts written into a
// temporary folder that a tool finder searches (and nothing else: its home is
// an empty folder), each recording the arguments of every start; and a guard
// that sets or clears an environment variable for one test.
//
//   StandInTools tools;
//   tools.write("claude", tool_script("echo 2.1.0", R"(echo '{"loggedIn":true}')"));
//   auto version = cli_version_status(tools.finder(), "claude");
//   EXPECT_EQ(tools.calls("claude"), "--version\n");
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli_path/find_cli_tool.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm::testing {

class ScopedEnv {
public:
  // `value` null: unset for the guard's life.
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

// A script that runs `on_version` for "--version" and `on_other` for any
// other arguments, after appending its arguments as one line to "<name>.calls".
inline std::string tool_script(std::string_view on_version, std::string_view on_other) {
  std::string script = "#!/bin/sh\necho \"$@\" >> \"$0.calls\"\n";
  script += "if [ \"$1\" = --version ]; then\n";
  script += on_version;
  script += "\nelse\n";
  script += on_other;
  script += "\nfi\n";
  return script;
}

class StandInTools {
public:
  StandInTools()
      : finder_(std::make_shared<CliToolFinder>(
            CliToolFinderOptions{.search =
                                     [bin = bin(), lookups = lookups_](std::string_view name) {
                                       ++*lookups;
                                       return search_cli_path(name, bin.string());
                                     },
                                 .home = home_.path()})) {}

  std::filesystem::path bin() const { return folder_.path(); }
  CliToolFinder& finder() { return *finder_; }
  std::shared_ptr<CliToolFinder> shared_finder() { return finder_; }

  // Writes an executable script `name` into the searched folder.
  std::filesystem::path write(const std::string& name, const std::string& script) {
    const auto path = bin() / name;
    vorma::testing::write_file(path, script);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Whether the finder would find a real `name` in the machine's install
  // folders (/usr/local/bin): a test of a missing tool then cannot run.
  bool installed_on_machine(std::string_view name) const {
    for (const auto& candidate : cli_fallback_dirs(name, home_.path()))
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    return false;
  }
  // How often the finder searched the folder.
  int lookups() const { return *lookups_; }
  // The argument lines of every start of `name`, in order.
  std::string calls(const std::string& name) const {
    return vorma::testing::read_file(bin() / (name + ".calls"));
  }

private:
  vorma::testing::TempFolder folder_{"vorma-stand-in"};
  vorma::testing::TempFolder home_{"vorma-stand-in-home"};
  std::shared_ptr<std::atomic<int>> lookups_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<CliToolFinder> finder_;
};

} // namespace vorma::app::llm::testing
