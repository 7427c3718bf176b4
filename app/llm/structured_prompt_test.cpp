/*
 * Pins down the exact words and JSON that ask a model for meeting metadata. Full outputs are
 * compared for all keys and for chapters alone, and the mixed sets are checked for order, for
 * joining and for traces of keys that were not asked for. Since the expected texts are written out
 * here, a change to a rule, an example or a limit in the builder has to be made in these tests
 * too. The last test ties each provider kind to whether it gets a schema.
 */
#include "app/llm/structured_prompt.h"

#include <gtest/gtest.h>

namespace vorma::app::llm {
namespace {

using settings::LlmProviderKind;

constexpr MetadataKeys kAll{.title = true, .chapters = true, .action_points = true};
// Flags not named here keep their default of false.
constexpr MetadataKeys kChaptersOnly{.chapters = true};

TEST(MetadataSchema, AllKeysInAscendingMemberOrder) {
  // `dump` writes no spaces and sorts object members, so "actionPoints" comes before "title"
  // inside "properties", while the "required" array keeps the asked order and starts with "title".
  // The expected text also shows that an action point requires its description but not its
  // assignee.
  EXPECT_EQ(
      metadata_schema(kAll).dump(),
      R"({"json_schema":{"name":"meeting_metadata","schema":{"properties":{)"
      R"("actionPoints":{"items":{"properties":{"assigneeName":{"type":"string"},)"
      R"("description":{"type":"string"}},"required":["description"],"type":"object"},)"
      R"("maxItems":30,"type":"array"},)"
      R"("chapters":{"items":{"properties":{"timestamp":{"pattern":"^[0-9]{2}:[0-9]{2}:[0-9]{2}$",)"
      R"("type":"string"},"title":{"type":"string"}},"required":["timestamp","title"],)"
      R"("type":"object"},"maxItems":30,"type":"array"},)"
      R"("title":{"type":"string"}},)"
      R"("required":["title","chapters","actionPoints"],"type":"object"}},"type":"json_schema"})");
}

TEST(MetadataSchema, OnlyTheAskedKeysArePropertiesAndRequired) {
  // Each row gives the asked keys and the "required" array as dumped text, so the comparison
  // covers the order of the names as well as the names themselves.
  const std::pair<MetadataKeys, const char*> cases[] = {
      {{.title = true}, R"(["title"])"},
      {kChaptersOnly, R"(["chapters"])"},
      {{.title = true, .action_points = true}, R"(["title","actionPoints"])"},
      {{.chapters = true, .action_points = true}, R"(["chapters","actionPoints"])"},
  };
  for (const auto& [keys, required] : cases) {
    // Steps past the envelope to the inner schema, the part that describes the reply itself.
    const Json schema = metadata_schema(keys).at("json_schema").at("schema");
    EXPECT_EQ(schema.at("required").dump(), required);
    const Json& properties = schema.at("properties");
    // Equal sizes, together with the lookup of each required name below, prove that both places
    // name the same keys: a property that is not required would make the sizes differ.
    EXPECT_EQ(properties.size(), schema.at("required").size()) << required;
    // Compares each property with its counterpart in the schema for all keys, so what a key looks
    // like must not depend on which others are asked for. `at` throws on a missing name, which
    // fails the test.
    for (const auto& name : schema.at("required"))
      EXPECT_EQ(properties.at(name.get<std::string>()), metadata_schema(kAll)
                                                            .at("json_schema")
                                                            .at("schema")
                                                            .at("properties")
                                                            .at(name.get<std::string>()))
          << required;
  }
}

TEST(MetadataInstruction, AllThreeKeys) {
  // Compared as a whole, so spaces, dashes, backticks and line breaks count. The text shows each
  // placeholder filled: the count as "three", the chapter range as 4 and 10, and the key names in
  // the rules and the examples. A comma follows each example but the last.
  EXPECT_EQ(
      metadata_instruction(kAll),
      R"txt(From the meeting above, extract its metadata as a single JSON object with EXACTLY these three top-level keys and NOTHING ELSE:
  "title": string — a concise 3-8 word title for the meeting. No quotes, no trailing punctuation.
  "chapters": array — topical chapters marking the meeting's structural sections. Each item is an object with:
    - `timestamp`: always `HH:MM:SS`, relative to meeting start, taken from the transcript timestamps. Start the first chapter where the meeting's business begins, leaving out people joining, waiting and small talk; if it gets straight to business, that is `00:00:00`.
    - `title`: a short label, 1-3 words, sentence case, no trailing punctuation.
  Aim for between 4 and 10 chapters for a typical meeting; emit an empty array only if the meeting has no clear topical structure.
  "actionPoints": array — concrete to-dos the meeting agreed on. Each item is an object with:
    - `description`: one sentence in the imperative voice (e.g. "Send the contract to legal by Thursday"). Do NOT include the assignee's name in the description itself — the assignee belongs in the dedicated field.
    - `assigneeName`: the literal first name or short label of the owner as it appeared in the discussion (e.g. "Oskar", "Lena"). Do not invent owners; if the discussion left an item unowned, leave the field out entirely.
  Emit one entry per distinct to-do. Emit an empty array when the meeting produced no action items. Do NOT include status updates, decisions, or retrospective observations — only forward-looking commitments.

Example of the CORRECT output shape:
{
  "title": "Onboarding redesign launch planning",
  "chapters": [
    { "timestamp": "00:00:00", "title": "Launch readiness" },
    { "timestamp": "00:04:30", "title": "API concerns" },
    { "timestamp": "00:11:15", "title": "Email scope" },
    { "timestamp": "00:17:40", "title": "Decisions and actions" }
  ],
  "actionPoints": [
    { "description": "Ship fixes for the missing `code` field and the 200-with-error-body endpoint by Wednesday EOD", "assigneeName": "Kofi" },
    { "description": "Chase legal on the welcome-email review and report back by Thursday EOD", "assigneeName": "Lena" },
    { "description": "Draft the launch announcement and circulate by Thursday for review", "assigneeName": "Oskar" }
  ]
}

Output ONLY the JSON object — no preamble, no code fences, no trailing commentary.)txt");
}

TEST(MetadataInstruction, ChaptersAlone) {
  // One key takes the singular wording, "EXACTLY one top-level key", which has its own branch in
  // the count phrase. The single example stands without a comma after its closing bracket.
  EXPECT_EQ(
      metadata_instruction(kChaptersOnly),
      R"txt(From the meeting above, extract its metadata as a single JSON object with EXACTLY one top-level key and NOTHING ELSE:
  "chapters": array — topical chapters marking the meeting's structural sections. Each item is an object with:
    - `timestamp`: always `HH:MM:SS`, relative to meeting start, taken from the transcript timestamps. Start the first chapter where the meeting's business begins, leaving out people joining, waiting and small talk; if it gets straight to business, that is `00:00:00`.
    - `title`: a short label, 1-3 words, sentence case, no trailing punctuation.
  Aim for between 4 and 10 chapters for a typical meeting; emit an empty array only if the meeting has no clear topical structure.

Example of the CORRECT output shape:
{
  "chapters": [
    { "timestamp": "00:00:00", "title": "Launch readiness" },
    { "timestamp": "00:04:30", "title": "API concerns" },
    { "timestamp": "00:11:15", "title": "Email scope" },
    { "timestamp": "00:17:40", "title": "Decisions and actions" }
  ]
}

Output ONLY the JSON object — no preamble, no code fences, no trailing commentary.)txt");
}

TEST(MetadataInstruction, TwoKeysKeepTheirOrderAndJoinTheirExamples) {
  // Leaves out the middle key, so the two that remain must close up with no gap where the chapters
  // would have been.
  const std::string text = metadata_instruction({.title = true, .action_points = true});
  EXPECT_TRUE(text.starts_with("From the meeting above, extract its metadata as a single JSON "
                               "object with EXACTLY these two top-level keys and NOTHING ELSE:\n"
                               "  \"title\": string \u2014 a concise"))
      << text;
  // The end of the title rule meets the start of the next rule with a single line feed, which
  // comes from the second rule's own first line.
  EXPECT_NE(text.find("no trailing punctuation.\n  \"actionPoints\": array \u2014 concrete"),
            std::string::npos);
  // The examples are joined by a comma and a line feed, and the first one follows directly after
  // the frame's opening brace and line break.
  EXPECT_NE(text.find("{\n  \"title\": \"Onboarding redesign launch planning\",\n"
                      "  \"actionPoints\": ["),
            std::string::npos);
  // Searches the whole text, so a leftover rule, example or mention in the frame would be found.
  EXPECT_EQ(text.find("chapters"), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
}

TEST(MetadataResponseFormat, OnlyKindsThatTakeASchemaGetOne) {
  // Lists the seven kinds that `takes_response_format` handles, so a new kind needs a row here as
  // well. Anthropic, Custom, ClaudeCli and Codex are the ones that must get nothing.
  const std::pair<LlmProviderKind, bool> cases[] = {
      {LlmProviderKind::OpenAi, true},     {LlmProviderKind::Anthropic, false},
      {LlmProviderKind::Ollama, true},     {LlmProviderKind::Custom, false},
      {LlmProviderKind::ClaudeCli, false}, {LlmProviderKind::Codex, false},
      {LlmProviderKind::Local, true},
  };
  for (const auto& [kind, takes] : cases) {
    const auto format = metadata_response_format(kind, kChaptersOnly);
    // Names the kind on failure, as the loop would otherwise not show which row was wrong.
    EXPECT_EQ(format.has_value(), takes) << settings::to_string(kind);
    // Guards the dereference below; a format that is wrongly missing has already failed the check
    // above.
    if (format) {
      // The format must be the full envelope, the same for each kind that takes one; taking out
      // the inner schema for Ollama happens later, when the request is written.
      EXPECT_EQ(*format, metadata_schema(kChaptersOnly));
    }
  }
}

} // namespace
} // namespace vorma::app::llm
