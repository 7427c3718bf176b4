/*
 * Pins the built-in templates down to their line and byte counts, and runs the resolution rule
 * through a table of cases. The counts catch an accidental edit to the long bodies without
 * repeating their text here.
 */
#include "app/settings/document_templates.h"

#include <gtest/gtest.h>

namespace vorma::app::settings {
namespace {

// Counts newlines and adds one for the last line, which has no newline of its own: "a\nb" gives 2.
std::size_t count_lines(const std::string& body) {
  return static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1;
}

TEST(DocumentTemplates, BuiltinsAreExactlyThree) {
  auto list = builtin_document_templates();
  // An assertion, not an expectation, because the loop below indexes three entries.
  ASSERT_EQ(list.size(), 3u);
  struct Expected {
    const char* id;
    const char* name;
    std::size_t lines, bytes;
  } expected[] = {{"builtin-default", "Default note", 40, 421},
                  {"builtin-frontmatter", "Frontmatter note", 40, 419},
                  {"builtin-transcript", "Transcript only", 5, 61}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].id, expected[i].id);
    EXPECT_EQ(list[i].name, expected[i].name);
    EXPECT_EQ(count_lines(list[i].body), expected[i].lines) << list[i].id;
    EXPECT_EQ(list[i].body.size(), expected[i].bytes) << list[i].id;
    // Keeps the plus one in count_lines correct; a trailing newline would count an extra line.
    EXPECT_NE(list[i].body.back(), '\n');
  }
  EXPECT_TRUE(list[0].body.starts_with("# {title:raw}\n\n**Date:** {date:raw}\n"));
  EXPECT_TRUE(list[1].body.starts_with("---\ntitle: {title}\ndate: {date}\n"));
  EXPECT_EQ(list[2].body, "# {title:raw}\n{#if transcript}\n\n{transcript:timestamps}\n{/if}");
}

TEST(DocumentTemplates, Resolution) {
  // Two entries share the id "a" and differ in name, so comparing names shows which one was
  // picked. "B2" is there for a request that differs in case alone.
  const std::vector<DocumentTemplate> list = {
      {"a", "First A", "1"}, {"b", "B", "2"}, {"a", "Second A", "3"}, {"B2", "Upper", "4"}};
  struct Case {
    const char* what;
    std::vector<DocumentTemplate> templates;
    std::optional<std::string_view> requested;
    std::string_view default_id;
    const char* expected_name;
  } cases[] = {
      {"requested wins", list, "b", "a", "B"},
      {"unknown request falls back to the default", list, "zzz", "b", "B"},
      {"unknown default gives the first", list, std::nullopt, "zzz", "First A"},
      {"earlier duplicate wins", list, "a", "b", "First A"},
      {"case differs: no match", list, "b2", "x", "First A"},
      {"empty list gives the first built-in",
       {},
       "builtin-transcript",
       "builtin-frontmatter",
       "Default note"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_document_template(c.templates, c.requested, c.default_id).name,
              c.expected_name)
        << c.what;
}

} // namespace
} // namespace vorma::app::settings
