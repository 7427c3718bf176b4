/*
 * Compares the listing of each mode with a golden JSON file and checks prompt names in both
 * directions. Records are compared by position, so the goldens fix the order as well as the
 * content. Remote mode appears twice because its writes flag changes what is offered.
 */
#include "app/mcp_server/catalogue/surface_listing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/testing/source_tree.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::Mode;

std::filesystem::path testdata(const std::string& name) {
  return vorma::testing::source_tree_path("app/mcp_server/catalogue/testdata") / name;
}

Json read_golden(const std::string& name) {
  std::ifstream file(testdata(name));
  std::stringstream text;
  text << file.rdbuf();
  // With exceptions off, a missing or malformed file gives a discarded value, which is not an
  // object, so the caller's is_object check can fail with the path.
  return Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
}

// Compares one list record by record, so a failure names the tool that differs.
void expect_same_records(const Json& actual, const Json& expected, const std::string& list) {
  ASSERT_TRUE(actual.is_array()) << list;
  // Checked before the loop, which indexes both lists by the same i. A failed ASSERT leaves only
  // this helper, so the caller still goes on to compare the prompts.
  ASSERT_EQ(actual.size(), expected.size()) << list << ": " << actual.dump(2);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual[i], expected[i])
        << list << "[" << i << "] " << expected[i].value("name", "")
        << "\nactual:   " << actual[i].dump() << "\nexpected: " << expected[i].dump();
}

struct GoldenCase {
  Mode mode;
  std::string file;
};

TEST(ListSurface, EachSurfaceEqualsItsGoldenListing) {
  const GoldenCase cases[] = {
      {Mode::owner(), "surface_owner.json"},
      {Mode::library(), "surface_library.json"},
      {Mode::remote(true), "surface_remote_writes.json"},
      {Mode::remote(false), "surface_remote_read.json"},
  };
  for (const auto& [mode, file] : cases) {
    SCOPED_TRACE(file);
    const Json golden = read_golden(file);
    ASSERT_TRUE(golden.is_object()) << "unreadable " << testdata(file);
    const mcp_bridge::Surface surface = list_surface(mode);
    expect_same_records(surface.tools, golden.at("tools"), "tools");
    expect_same_records(surface.prompts, golden.at("prompts"), "prompts");
  }
}

TEST(ListSurface, TwoListingsOfOneSurfaceAreEqual) {
  // Each side is a fresh call, so one listing must not use up or alter what the next one reads.
  for (Mode mode : {Mode::owner(), Mode::library(), Mode::remote(true), Mode::remote(false)})
    EXPECT_EQ(list_surface(mode), list_surface(mode));
}

TEST(McpPromptNames, OnlyExactNamesArePrompts) {
  EXPECT_EQ(is_mcp_prompt_name("summarize-meeting"), McpPromptKind::SummarizeMeeting);
  EXPECT_EQ(is_mcp_prompt_name("find-action-items"), McpPromptKind::FindActionItems);
  // Near misses: changed case, a space after or before, empty, one letter short, and a tool name
  // that is not a prompt.
  for (std::string_view name : {"Summarize-meeting", "summarize-meeting ", " find-action-items", "",
                                "summarize-meetin", "get-meeting"})
    EXPECT_EQ(is_mcp_prompt_name(name), std::nullopt) << '"' << name << '"';
  EXPECT_EQ(prompt_name(McpPromptKind::FindActionItems), "find-action-items");
  EXPECT_EQ(prompt_name(McpPromptKind::SummarizeMeeting), "summarize-meeting");
}

} // namespace
} // namespace vorma::app::mcp_server
