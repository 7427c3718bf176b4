/*
 * Checks tool names, the per-mode catalogue walk, the messages for removed names and the sharing
 * of argument schemas. One handwritten table of names and ids serves both the name tests and the
 * sequence test, which cuts its expected lists out of it by position. The schema tests compare
 * addresses to tell sharing from mere equality, so they hold on to the pointers they compare.
 */
#include "app/mcp_server/catalogue/tool_catalogue.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/mcp_server/catalogue/internal/argument_schema.h"
#include "app/mcp_server/catalogue/internal/tool_texts.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::Mode;

// Written out by hand so that a reordering in the catalogue shows up as a failure. The order
// matters here too: the seven read tools must come first and import-file last, because the
// sequence test slices by position.
const std::vector<std::pair<std::string, ToolId>> kCurrentTools = {
    {"search-transcripts", {ToolGroup::Read, 0}},
    {"find-meetings", {ToolGroup::Read, 1}},
    {"get-meeting", {ToolGroup::Read, 2}},
    {"get-transcript", {ToolGroup::Read, 3}},
    {"get-open-meeting", {ToolGroup::Read, 4}},
    {"find-dictations", {ToolGroup::Read, 5}},
    {"get-dictation", {ToolGroup::Read, 6}},
    {"update-meeting", {ToolGroup::Write, 0}},
    {"edit-action-point", {ToolGroup::Write, 1}},
    {"add-note", {ToolGroup::Write, 2}},
    {"schedule-meeting", {ToolGroup::Write, 3}},
    {"cancel-scheduled-meeting", {ToolGroup::Write, 4}},
    {"import-file", {ToolGroup::Local, 0}},
};

TEST(ToolCatalogueNames, EachCurrentNameClassifiesAndNamesBack) {
  for (const auto& [name, id] : kCurrentTools) {
    EXPECT_EQ(classify_tool(name), id) << name;
    EXPECT_EQ(tool_name(id), name);
  }
}

TEST(ToolCatalogueNames, OtherNamesAreUnknown) {
  // Includes list-meetings, a removed name, which must count as unknown here even though it has a
  // redirect.
  for (std::string_view name : {"", "Get-meeting", "get-meeting ", " get-meeting", "list-meetings",
                                "get-meetin", "import-file\n", "prompt"})
    EXPECT_EQ(classify_tool(name), std::nullopt) << '"' << name << '"';
}

TEST(ToolCatalogueNames, LocalNameIgnoresTheIndexAndOutOfRangeNamesNothing) {
  // The local group has one tool, so its index is not looked at. For the other groups, 7 and 5 are
  // the first indexes past the end.
  EXPECT_EQ(tool_name({ToolGroup::Local, 3}), "import-file");
  EXPECT_EQ(tool_name({ToolGroup::Read, 7}), "");
  EXPECT_EQ(tool_name({ToolGroup::Write, 5}), "");
  EXPECT_EQ(tool_name({ToolGroup::Read, -1}), "");
}

std::vector<std::string> drained_names(Mode mode) {
  std::vector<std::string> names;
  ToolCatalogue catalogue(mode);
  while (auto record = catalogue.next())
    names.push_back(record->at("name").get<std::string>());
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_EQ(catalogue.next(), std::nullopt) << "a finished sequence stays finished";
  return names;
}

TEST(ToolCatalogueSequence, WalksCatalogueOrderSkippingWhatTheSurfaceDoesNotOffer) {
  std::vector<std::string> all;
  for (const auto& entry : kCurrentTools)
    all.push_back(entry.first);
  // The first 7 entries run from search-transcripts to get-dictation; dropping only the last entry
  // leaves the 12 tools without import-file.
  const std::vector<std::string> reads(all.begin(), all.begin() + 7);
  const std::vector<std::string> without_import(all.begin(), all.end() - 1);

  EXPECT_EQ(drained_names(Mode::owner()), all);
  EXPECT_EQ(drained_names(Mode::remote(true)), without_import);
  EXPECT_EQ(drained_names(Mode::remote(false)), reads);
  EXPECT_EQ(drained_names(Mode::library()), reads);
}

TEST(ToolCatalogueSequence, OnlyTheOwnersTranscriptDescriptionStopsAtTheToolText) {
  auto description = [](Mode mode) {
    ToolCatalogue catalogue(mode);
    while (auto record = catalogue.next())
      if (record->at("name") == "get-transcript")
        return record->at("description").get<std::string>();
    // Reached only if the surface does not offer get-transcript. The empty result then fails the
    // comparisons below.
    return std::string();
  };
  const std::string owner = description(Mode::owner());
  // The leading space is the separator that description_for puts before the paragraph.
  const std::string paragraph = " " + std::string(internal::kLongTranscriptParagraph);
  for (Mode mode : {Mode::library(), Mode::remote(false), Mode::remote(true)})
    EXPECT_EQ(description(mode), owner + paragraph);
  // Pins where the owner's text ends. The comparisons above only show that the others have one
  // paragraph more than the owner, not that the owner has none.
  EXPECT_TRUE(owner.ends_with("`recording` false means nothing more will arrive."));
}

struct RedirectCase {
  std::string old_name;
  std::string replacement;
};

TEST(LegacyToolRedirect, EachRemovedNamePointsAtItsReplacement) {
  const RedirectCase cases[] = {
      {"list-meetings", "find-meetings"},           {"get-summary", "get-meeting"},
      {"list-action-points", "get-meeting"},        {"update-meeting-title", "update-meeting"},
      {"update-summary", "update-meeting"},         {"add-meeting-tag", "update-meeting"},
      {"remove-meeting-tag", "update-meeting"},     {"update-chapters", "update-meeting"},
      {"create-action-point", "edit-action-point"}, {"update-action-point", "edit-action-point"},
      {"delete-action-point", "edit-action-point"},
  };
  // The expected text is put together from the table here; the next test spells one message out
  // whole, so the wording is also checked without any assembly.
  for (const auto& [old_name, replacement] : cases)
    EXPECT_EQ(legacy_tool_redirect(old_name),
              old_name + " was removed in vorma 1.16; use " + replacement +
                  ". This client's tools/list predates 1.16: reconnect the vorma MCP server to "
                  "reload it.");
}

TEST(LegacyToolRedirect, ComparesExactly) {
  EXPECT_EQ(legacy_tool_redirect("get-summary"),
            "get-summary was removed in vorma 1.16; use get-meeting. This client's tools/list "
            "predates 1.16: reconnect the vorma MCP server to reload it.");
  // A current name gets no redirect, nor does a removed name with changed case, a trailing space
  // or a missing letter.
  for (std::string_view name : {"find-meetings", "Get-summary", "get-summary ", "get-summar", ""})
    EXPECT_EQ(legacy_tool_redirect(name), std::nullopt) << '"' << name << '"';
}

TEST(ArgumentSchemaCache, OneThreadSharesOneObjectPerRecord) {
  // Both tools, search-transcripts and update-meeting, must keep an argument record, since the
  // pointers are dereferenced unchecked.
  const internal::SchemaRecord& record = *internal::read_tool_texts()[0].arguments;
  const internal::SchemaRecord& other = *internal::write_tool_texts()[0].arguments;
  auto first = internal::argument_schema(record);
  // Compares addresses, not contents. Holding `first` keeps the object alive, so a match cannot
  // come from a new schema placed at a freed address.
  EXPECT_EQ(internal::argument_schema(record).get(), first.get());
  EXPECT_NE(internal::argument_schema(other).get(), first.get());
  EXPECT_EQ(*first, internal::generate_argument_schema(record));
}

TEST(ArgumentSchemaCache, AnotherThreadMakesItsOwnEqualSchema) {
  const internal::SchemaRecord& record = *internal::read_tool_texts()[0].arguments;
  auto here = internal::argument_schema(record);
  std::shared_ptr<const Json> there;
  // Joining at once makes the write to `there` visible here and keeps the captured references
  // valid while the thread runs. The shared_ptr keeps the schema alive after the thread has ended.
  std::thread([&] { there = internal::argument_schema(record); }).join();
  ASSERT_NE(there, nullptr);
  // Both pointers are still held, so different addresses mean two separate live objects; the next
  // line shows that their contents agree.
  EXPECT_NE(there.get(), here.get());
  EXPECT_EQ(*there, *here);
}

} // namespace
} // namespace vorma::app::mcp_server
