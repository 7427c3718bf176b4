/*
 * Checks the reading of metadata replies, first alone and then as part of a whole chat exchange.
 * Table rows feed raw reply texts to the parser and compare the complete result, so a part that
 * should be absent counts as much as one that should be there. The exchange tests build a request
 * with instruction and schema, let a test server stream the answer, and then look at both the
 * parsed reply and the request body that was sent.
 */
#include "app/llm/structured_output.h"

#include <ostream>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/llm/streaming.h"
#include "app/llm/testing/stream_fixture.h"

namespace vorma::app::llm {

void PrintTo(const MeetingMetadata& m, std::ostream* out) {
  *out << "{title " << m.title.value_or("<none>") << "; chapters";
  if (m.chapters)
    for (const auto& c : *m.chapters)
      *out << " [" << c.timestamp << " " << c.title << "]";
  else
    *out << " <none>";
  *out << "; actionPoints";
  if (m.action_points)
    for (const auto& p : *m.action_points)
      *out << " [" << p.description << " / " << p.assignee_name.value_or("<none>") << "]";
  else
    *out << " <none>";
  *out << "}";
}

namespace {

using content::ChapterRecord;

constexpr MetadataKeys kAll{.title = true, .chapters = true, .action_points = true};

struct Case {
  const char* what;
  std::string answer;
  MetadataKeys keys;
  MeetingMetadata expected;
};

TEST(ParseMetadataReply, ReadsWhatItCanAndLeavesTheRestAbsent) {
  // Holds all three parts, so the rows that use it differ only in the keys asked for, and a part
  // that was not asked for must be missing from the result.
  const std::string full =
      R"({"title":"Plan","chapters":[{"timestamp":"00:00:00","title":"Intro"}],)"
      R"("actionPoints":[{"description":"Ship it"}]})";
  // The cut runs from the first brace to the last, so a remark like "{none}" after the object
  // makes the parse fail and even the good title is lost. Of the five chapter elements two
  // survive: "04:30" lacks the hours, one title is blank and one element is a bare string. Of the
  // six action points three survive, since a blank or missing description or a bare string drops
  // the element, while a blank or numeric owner is only left out.
  const Case cases[] = {
      {"preamble and code fence",
       "Here is the metadata:\n```json\n{\"title\": \"Weekly sync\"}\n```\n",
       kAll,
       {.title = "Weekly sync"}},
      {"braces inside the reasoning span do not count",
       "<think>maybe {\"title\":\"Wrong\"} or }</think>\n{\"title\":\"Right\"}",
       kAll,
       {.title = "Right"}},
      {"a remark in braces after the object spoils the cut",
       "{\"title\":\"Plan\"}\nNote: {none}",
       kAll,
       {}},
      {"no braces", "I could not find a title.", kAll, {}},
      {"closing brace before the opening one", "} nothing {", kAll, {}},
      {"invalid JSON between the braces", "{\"title\": \"Plan\",}", kAll, {}},
      {"quotes and spaces around the title",
       R"({"title":"  \"'Budget review'\" "})",
       kAll,
       {.title = "Budget review"}},
      {"a title of spaces and quotes only", R"({"title":" \" ' \" "})", kAll, {}},
      {"a title that is not a string", R"({"title":42})", kAll, {}},
      {"an empty chapter list is absent, not empty", R"({"chapters":[]})", kAll, {}},
      {"chapters that are not a list", R"({"chapters":{"timestamp":"00:00:00"}})", kAll, {}},
      {"chapters read as the content store reads them",
       R"({"chapters":[{"timestamp":" 00:01:00 ","title":" Budget "},)"
       R"({"timestamp":"04:30","title":"Minutes and seconds"},)"
       R"({"timestamp":"00:02:00","title":"  "},"00:03:00",)"
       R"({"title":"Late","timestamp":"00:09:00","extra":1}]})",
       kAll,
       {.chapters = std::vector<ChapterRecord>{{"00:01:00", "Budget"}, {"00:09:00", "Late"}}}},
      {"action points: blank descriptions go, blank owners become none",
       R"({"actionPoints":[{"description":"   ","assigneeName":"Lena"},)"
       R"({"description":" Send the deck ","assigneeName":"  "},)"
       R"({"description":"Book the room","assigneeName":" Kofi ","title":"ignored"},)"
       R"({"description":"Call legal","assigneeName":7},"Loose text",{"assigneeName":"Oskar"}]})",
       kAll,
       {.action_points = std::vector<ParsedActionPoint>{{"Send the deck", std::nullopt},
                                                        {"Book the room", "Kofi"},
                                                        {"Call legal", std::nullopt}}}},
      {"only chapters asked",
       full,
       {.chapters = true},
       {.chapters = std::vector<ChapterRecord>{{"00:00:00", "Intro"}}}},
      {"nothing asked", full, {}, {}},
      {"everything asked",
       full,
       kAll,
       {.title = "Plan",
        .chapters = std::vector<ChapterRecord>{{"00:00:00", "Intro"}},
        .action_points = std::vector<ParsedActionPoint>{{"Ship it", std::nullopt}}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_metadata_reply(c.answer, c.keys), c.expected) << c.what;
}

TEST(ParseMetadataReply, KeepsEveryReadableChapterPastTheSchemaLimit) {
  // Forty chapters exceed the `maxItems` of 30 in the schema, yet the parser must keep them all.
  // Minutes run from 0 to 39 and are padded to two digits, so the last timestamp is "00:39:00".
  Json chapters = Json::array();
  for (int minute = 0; minute < 40; ++minute)
    chapters.push_back({{"timestamp", fmt::format("00:{:02}:00", minute)},
                        {"title", fmt::format("Part {}", minute)}});
  const auto metadata = parse_metadata_reply(Json{{"chapters", chapters}}.dump(), kAll);
  // Ends the test here if the list is absent, before the optional is dereferenced.
  ASSERT_TRUE(metadata.chapters);
  ASSERT_EQ(metadata.chapters->size(), 40u);
  EXPECT_EQ(metadata.chapters->back(), (ChapterRecord{"00:39:00", "Part 39"}));
}

TEST(ActionPointFromJson, NeedsAnObjectWithADescription) {
  EXPECT_FALSE(action_point_from_json(Json("Send the deck")));
  // A number is not converted to text, so this counts as having no description.
  EXPECT_FALSE(action_point_from_json(Json{{"description", 3}}));
  EXPECT_EQ(action_point_from_json(Json{{"description", "Go"}, {"assigneeName", "Lena"}}),
            (ParsedActionPoint{"Go", "Lena"}));
  // A lone object is not taken as a list of one, even though it would be readable as an element.
  EXPECT_TRUE(collect_action_points(Json{{"description", "Go"}}).empty()); // not an array
  EXPECT_TRUE(collect_chapters(Json("00:00:00")).empty());
}

// One whole exchange: the schema travels in the request of each wire form,
// the reply streams back in pieces around a code fence and is read.
class MetadataExchange : public testing::StreamTest {
protected:
  // Two keys, so the instruction must use its plural wording and action points must stay out of
  // the schema.
  static constexpr MetadataKeys kKeys{.title = true, .chapters = true};
  // The remark and the code fence around the object mean that the reply can be read only after the
  // cut to its braces.
  static constexpr const char* kReply =
      "Sure.\n```json\n{\"title\": \"Budget review\", \"chapters\": "
      "[{\"timestamp\": \"00:00:00\", \"title\": \"Opening\"}]}\n```";

  ChatRequest metadata_request(LlmProfile profile) {
    ChatRequest r = request(profile);
    // Replaces the text of the last message. The instruction follows the transcript because it
    // speaks of "the meeting above".
    r.messages.back().content =
        "[00:00:00] Lena: Let's start.\n\n--- Your task ---\n" + metadata_instruction(kKeys);
    r.response_format = metadata_response_format(profile.provider, kKeys);
    return r;
  }
  void expect_read(const Result<ChatReply>& reply) {
    // A failed ASSERT returns from this helper only; the calling test goes on to its checks of the
    // request.
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(parse_metadata_reply(reply->text, kKeys),
              (MeetingMetadata{.title = "Budget review",
                               .chapters = std::vector<ChapterRecord>{{"00:00:00", "Opening"}}}));
  }
};

TEST_F(MetadataExchange, OpenAiCompatibleStreamCarriesTheSchema) {
  // Stored before the request runs; the entry's name ends in "p1", the first field of the profile
  // used below.
  store_->put("Vorma", "vorma-llm-p1", "sk-test");
  const std::string reply = kReply;
  // Falls just after "Bud", inside the title string. Neither half is valid JSON by itself, so the
  // test passes only if the pieces are joined before they are read.
  const std::size_t cut = reply.find("Budget") + 3;
  server_.answer(
      {.pieces = {
           {testing::sse_data(
               Json{{"choices", {{{"delta", {{"content", reply.substr(0, cut)}}}}}}}.dump())},
           {testing::sse_data(
               Json{{"choices", {{{"delta", {{"content", reply.substr(cut)}}}}}}}.dump())},
           {testing::sse_data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})")},
           {"data: [DONE]\n\n"}}});
  expect_read(run(metadata_request({"p1", "Work", LlmProviderKind::OpenAi, "gpt", std::nullopt})));
  const Json sent = Json::parse(server_.requests().at(0).body);
  // This wire form carries the whole envelope, with its type and the schema's name, unlike the
  // Ollama form below.
  EXPECT_EQ(sent.at("response_format"), metadata_schema(kKeys));
  // Two asked keys give the count phrase "these two", which shows that the instruction travels
  // along with the schema.
  EXPECT_NE(sent.at("messages").at(1).at("content").get<std::string>().find("EXACTLY these two"),
            std::string::npos);
}

TEST_F(MetadataExchange, OllamaGetsTheInnerSchemaAsItsFormat) {
  // The stream is one JSON object per line, so each piece ends in a line feed: first the whole
  // reply, then the line that marks the end and gives the reason.
  server_.answer({.headers = {"Content-Type: application/x-ndjson"},
                  .pieces = {{Json{{"message", {{"content", kReply}}}}.dump() + "\n"},
                             {R"({"done":true,"done_reason":"stop"})"
                              "\n"}}});
  expect_read(
      run(metadata_request({"p1", "Home", LlmProviderKind::Ollama, "llama3", std::nullopt})));
  const Json sent = Json::parse(server_.requests().at(0).body);
  EXPECT_EQ(sent.at("format"), metadata_schema(kKeys).at("json_schema").at("schema"));
}

TEST_F(MetadataExchange, KindsWithoutStructuredOutputAreSentNoFormat) {
  // The reply is a bare object because only the request matters here.
  server_.answer({.pieces = {{testing::sse_content("{}")}, {"data: [DONE]\n\n"}}});
  ASSERT_TRUE(run(metadata_request(custom())));
  // The member must be missing altogether; `contains` would also be true for one sent as null.
  EXPECT_FALSE(Json::parse(server_.requests().at(0).body).contains("response_format"));
}

} // namespace
} // namespace vorma::app::llm
