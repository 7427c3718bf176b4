// Every command the front end sends is a row of the command table: a name the
// table lacks only shows at run time, as a call that always fails.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "app/commands/command_table.h"
#include "vorma-core/testing/source_tree.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;

fs::path frontend_sources() { return vorma::testing::source_tree_path("frontend/src"); }

// The page's own code: tests and their fakes send made-up names on purpose.
bool is_page_source(const fs::path& file) {
  const std::string name = file.filename().string();
  if (!name.ends_with(".ts") && !name.ends_with(".tsx")) return false;
  if (name.find(".test.") != std::string::npos) return false;
  for (const auto& part : file)
    if (part == "testing") return false;
  return true;
}

// Each literal command name at a call site, with the places it is sent from.
// The senders: the channel's and the bridge's `invoke`, `call` (and its local
// alias `c`) and `fire`, the stores' `send` and the views' `useCommand`
// (whose name follows the channel), each with optional type arguments.
std::map<std::string, std::vector<std::string>> sent_commands(const fs::path& root) {
  static const RE2 kCallSite(
      R"(\b(?:invoke|call|fire|send|c|useCommand)\s*(?:<[^()]*?>)?\(\s*(?:[\w.!?]+\s*,\s*)?)"
      R"(['"`]([a-z][a-z0-9_]*)['"`])");
  std::map<std::string, std::vector<std::string>> sites;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !is_page_source(entry.path())) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    re2::StringPiece rest(source);
    std::string name;
    while (RE2::FindAndConsume(&rest, kCallSite, &name)) {
      const auto line = 1 + std::count(source.data(), rest.data(), '\n');
      sites[name].push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(line));
    }
  }
  return sites;
}

TEST(FrontendCommands, EveryCommandThePageSendsIsInTheTable) {
  const fs::path root = frontend_sources();
  ASSERT_TRUE(fs::is_directory(root)) << root;
  const auto sites = sent_commands(root);

  // One name per way of sending, so that a scan that misses a form shows.
  for (const char* known : {
           "db_fetch_meetings",          // the bridge's `c(...)`
           "llm_is_summary_queued",      // `c<boolean>(...)`
           "engine_pick_import_files",   // `b.call<string[] | null>(...)`
           "llm_cancel",                 // `b.fire(...)`
           "boot_get_mode",              // `channel.invoke(...)`
           "settings_set",               // a store's `send(...)`
           "app_get_environment",        // `useCommand<unknown>(channel, ...)`
           "screenshot_finalize_region", // the overlay's bare `invoke(...)`
       })
    EXPECT_TRUE(sites.contains(known)) << known << " was not found at any call site";

  // Sent knowingly without a back end: the onboarding's step report has no
  // receiver in this program, and the view ignores its refusal.
  const std::set<std::string, std::less<>> unanswered = {"ping_onboarding"};
  for (const auto& [name, where] : sites) {
    if (unanswered.contains(name)) continue;
    std::string places;
    for (const auto& place : where)
      places += " " + place;
    EXPECT_TRUE(find_command(name) != nullptr)
        << "no command bears the name " << name << ", sent from" << places;
  }
}

} // namespace
} // namespace vorma::app
