/*
 * Checks how a tool is located: the search along a given path list, the ordered install-folder
 * candidates, and the finder that runs the first, falls back to the second and remembers what it
 * finds. The tests put fake tools in temporary folders, and several override HOME, NVM_DIR or PATH
 * so that the machine's own settings don't decide the result. Most finder tests replace the search
 * stage with a lambda, so a miss, a hang or a hit can be produced at will.
 */
#include "app/cli_path/find_cli_tool.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>

#include <gtest/gtest.h>

#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using vorma::testing::TempFolder;

// The mode is set with chmod after writing, so the umask can't change it; 0644 gives a file that
// exists but can't be executed.
fs::path tool_at(const fs::path& folder, std::string_view name, mode_t mode = 0755) {
  fs::create_directories(folder);
  const auto path = folder / name;
  vorma::testing::write_file(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(SearchCliPath, TakesTheFirstExecutableInAnAbsoluteEntry) {
  TempFolder dir("vorma-cli-find");
  const auto plain = tool_at(dir.path() / "plain", "claude", 0644);
  const auto quoted = tool_at(dir.path() / "quoted", "claude");
  const auto later = tool_at(dir.path() / "later", "claude");
  fs::create_directories(dir.path() / "rel");
  tool_at(dir.path() / "rel", "claude");

  struct Case {
    std::string path_list;
    std::optional<fs::path> expected;
  };
  const std::string d = dir.path().string();
  const Case cases[] = {
      // Not executable: skipped, as the shell would.
      {d + "/plain:" + d + "/later", later},
      {"\"" + d + "/quoted\":" + d + "/later", quoted},
      // A relative entry would depend on the working folder.
      {"rel:" + d + "/later", later},
      {"::" + d + "/later:", later},
      {d + "/plain", std::nullopt},
      {"", std::nullopt},
  };
  // From the temp folder "rel" would resolve; it must not be tried at all.
  const auto previous = fs::current_path();
  // The working folder belongs to the whole process, so it is put back at the end of the test.
  fs::current_path(dir.path());
  for (const auto& c : cases)
    EXPECT_EQ(search_cli_path("claude", c.path_list), c.expected) << c.path_list;
  // Joined to the entry, this name would reach the executable in later, so the empty answer shows
  // that a name with a folder part is refused, not resolved.
  EXPECT_EQ(search_cli_path("../later/claude", d + "/rel"), std::nullopt);
  fs::current_path(previous);
}

TEST(CliFallbackDirs, ListsOnlyExistingFoldersInOrder) {
  TempFolder home("vorma-cli-home");
  llm::testing::ScopedEnv no_nvm("NVM_DIR", nullptr);
  // Made in reverse of the test order, with the nodes out of version order.
  for (const char* sub :
       {"bin", ".bun/bin", ".local/bin", ".cargo/bin", ".nvm/versions/node/v9.1.0/bin",
        ".nvm/versions/node/v20.11.1/bin", ".nvm/versions/node/v20.9.0/bin",
        ".nvm/versions/node/system/bin", ".npm-global/bin"})
    fs::create_directories(home.path() / sub);
  auto candidates = cli_fallback_dirs("codex", home.path());
  // /usr/local/bin needs no home and is listed on machines that have it; dropping it keeps the
  // expected list the same everywhere.
  std::erase(candidates, fs::path("/usr/local/bin/codex"));
  // Versions compare by number: 20.11.1 comes before 20.9.0, though as text "9" sorts above "11",
  // and 9.1.0 comes last. The folder named system is not a version and yields no candidate.
  EXPECT_EQ(candidates, (std::vector<fs::path>{
                            home.path() / ".npm-global/bin/codex",
                            home.path() / ".nvm/versions/node/v20.11.1/bin/codex",
                            home.path() / ".nvm/versions/node/v20.9.0/bin/codex",
                            home.path() / ".nvm/versions/node/v9.1.0/bin/codex",
                            home.path() / ".cargo/bin/codex", home.path() / ".local/bin/codex",
                            home.path() / ".bun/bin/codex", home.path() / "bin/codex"}));

  // Missing folders are dropped, the order kept.
  fs::remove_all(home.path() / ".nvm");
  fs::remove_all(home.path() / ".local");
  candidates = cli_fallback_dirs("codex", home.path());
  std::erase(candidates, fs::path("/usr/local/bin/codex"));
  EXPECT_EQ(candidates, (std::vector<fs::path>{
                            home.path() / ".npm-global/bin/codex", home.path() / ".cargo/bin/codex",
                            home.path() / ".bun/bin/codex", home.path() / "bin/codex"}));
}

TEST(CliFallbackDirs, NvmDirAndHomeComeFromTheEnvironment) {
  TempFolder home("vorma-cli-home");
  TempFolder nvm("vorma-cli-nvm");
  fs::create_directories(home.path() / ".local/bin");
  fs::create_directories(home.path() / ".nvm/versions/node/v18.0.0/bin"); // not nvm's folder now
  fs::create_directories(nvm.path() / "versions/node/v22.1.0/bin");
  // With NVM_DIR set, the node folders come from there alone, so v18.0.0 under the home's .nvm
  // must not appear in either list.
  llm::testing::ScopedEnv nvm_dir("NVM_DIR", nvm.path().c_str());
  {
    llm::testing::ScopedEnv env_home("HOME", home.path().c_str());
    auto candidates = cli_fallback_dirs("claude", std::nullopt);
    std::erase(candidates, fs::path("/usr/local/bin/claude"));
    EXPECT_EQ(candidates, (std::vector<fs::path>{nvm.path() / "versions/node/v22.1.0/bin/claude",
                                                 home.path() / ".local/bin/claude"}));
  }
  // Without a home only the folders that need none are left.
  llm::testing::ScopedEnv no_home("HOME", nullptr);
  auto candidates = cli_fallback_dirs("claude", std::nullopt);
  std::erase(candidates, fs::path("/usr/local/bin/claude"));
  EXPECT_EQ(candidates, (std::vector<fs::path>{nvm.path() / "versions/node/v22.1.0/bin/claude"}));
}

TEST(CliToolFinder, FindsAToolOnlyInAnInstallFolderOfTheHomeFolder) {
  TempFolder home("vorma-cli-home");
  TempFolder empty("vorma-cli-path");
  llm::testing::ScopedEnv env_home("HOME", home.path().c_str());
  llm::testing::ScopedEnv no_nvm("NVM_DIR", nullptr);
  // PATH names an empty folder and the home has neither .local/bin nor bin, so the search-path
  // stage can't find the tool in them; the find has to come from the install folders.
  llm::testing::ScopedEnv path("PATH", empty.path().c_str());
  // A name no machine has in /usr/local/bin.
  const std::string name = "vorma-test-tool-" + home.path().filename().string();
  const auto installed = tool_at(home.path() / ".npm-global/bin", name);
  tool_at(home.path() / ".bun/bin", name); // later in the order

  CliToolFinder finder; // the real search path, the real home
  const auto lookup = finder.find(name);
  EXPECT_EQ(lookup.path, installed);
}

TEST(CliToolFinder, FallsBackToTheInstallFoldersAndRemembersTheFind) {
  TempFolder home("vorma-cli-home");
  const auto installed = tool_at(home.path() / ".bun/bin", "claude");
  std::atomic<int> searches = 0;
  CliToolFinder finder({.search = [&](std::string_view) -> std::optional<fs::path> {
                          ++searches;
                          return std::nullopt;
                        },
                        .home = home.path()});

  EXPECT_EQ(finder.find("claude").path, installed);
  // With the file gone, neither stage could give this path again, so a second success can only
  // come from the remembered one, which isn't checked against the disk.
  fs::remove(installed);
  // Answered from the list of earlier finds, without searching again.
  EXPECT_EQ(finder.find("claude").path, installed);
  EXPECT_EQ(searches, 1);

  const auto missing = finder.find("codex");
  EXPECT_FALSE(missing.path);
  EXPECT_EQ(missing.failure, LookupFailure::NotFound);
  // A miss is never remembered.
  finder.find("codex");
  // One search for claude, then one for each of the two codex misses: 1 + 2 = 3.
  EXPECT_EQ(searches, 3);
}

TEST(CliToolFinder, ASearchPastItsLimitIsUnfinishedUnlessAnInstallFolderHoldsTheTool) {
  TempFolder home("vorma-cli-home");
  // Shared with the search, which outlives the lookup that gave up on it.
  struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
  };
  auto gate = std::make_shared<Gate>();
  const auto hung = [gate](std::string_view) -> std::optional<fs::path> {
    std::unique_lock lock(gate->mutex);
    // The predicate covers spurious wake-ups and a search that starts waiting only after the
    // release.
    gate->released.wait(lock, [&] { return gate->release; });
    return fs::path("/late/answer");
  };
  CliToolFinder finder(
      {.search_limit = std::chrono::milliseconds(50), .search = hung, .home = home.path()});

  const auto unfinished = finder.find("claude");
  EXPECT_FALSE(unfinished.path);
  EXPECT_EQ(unfinished.failure, LookupFailure::CheckUnfinished);

  // The first miss wasn't remembered, so the next lookup searches again, runs into the limit again
  // and then finds the tool that now exists in an install folder.
  const auto installed = tool_at(home.path() / ".local/bin", "claude");
  EXPECT_EQ(finder.find("claude").path, installed);
  {
    // Setting the flag under the mutex keeps a search from checking it, missing the notification
    // and then sleeping for good.
    std::lock_guard lock(gate->mutex);
    gate->release = true;
  }
  gate->released.notify_all();
}

TEST(CliToolFinder, TheSearchPathAnswerComesFirst) {
  TempFolder home("vorma-cli-home");
  tool_at(home.path() / "bin", "codex");
  // The search's answer is returned as it is: the test creates nothing at /opt/tools, yet that
  // path wins over the executable that does exist in the home's bin.
  CliToolFinder finder({.search = [](std::string_view name) -> std::optional<fs::path> {
                          return fs::path("/opt/tools") / name;
                        },
                        .home = home.path()});
  EXPECT_EQ(finder.find("codex").path, fs::path("/opt/tools/codex"));
}

} // namespace
} // namespace vorma::app
