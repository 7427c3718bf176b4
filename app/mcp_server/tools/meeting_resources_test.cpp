#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/transcript/transcript_render.h"

namespace vorma::app::mcp_server {
namespace {

namespace reply = mcp_bridge::reply;

class MeetingResources : public database::testing::LibraryTest {
protected:
  void meetings() {
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
         "('m1', 'Standup', 100, 160, 'ended'), ('m2', NULL, 200, 260, 'ended');"
         "INSERT INTO meeting (id, title, startedAt, state) VALUES "
         "('sched', 'Planning', 300, 'scheduled');"
         "INSERT INTO meeting (id, title, startedAt, state, contentKind) VALUES "
         "('imp', 'Podcast', 400, 'ended', 'import');"
         "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'team', 10, 1);"
         "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 1);"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('s1', 'm1', 'microphone', 'Good morning', 3, 4, 110)");
  }

  // The text of a resource reply for `uri`; fails the test on any other reply.
  std::string resource(std::string_view uri) {
    auto answer = read_resource_entry(pool(), uri);
    auto* read = std::get_if<reply::Resource>(&answer);
    if (!read) {
      ADD_FAILURE() << uri << ": " << mcp_bridge::describe_reply(answer);
      return "";
    }
    EXPECT_EQ(read->uri, uri);
    return read->text;
  }
};

TEST_F(MeetingResources, AnEmptyLibraryListsOnlyTheRecentRecordings) {
  auto answer = list_resources_entry(pool());
  auto* list = std::get_if<reply::ResourceList>(&answer);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->entries,
            (std::vector<mcp_bridge::ResourceEntry>{
                {"meeting://recent", "Recent recordings",
                 "The 10 most recent recordings with titles, dates, duration, state, and "
                 "user-applied tags"}}));
  EXPECT_EQ(resource("meeting://recent"), "[]");
}

TEST_F(MeetingResources, RecordingsAreListedNewestFirstWithoutScheduledMeetingsOrImports) {
  meetings();
  auto answer = list_resources_entry(pool());
  auto* list = std::get_if<reply::ResourceList>(&answer);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->entries.size(), 3u);
  EXPECT_EQ(list->entries[1],
            (mcp_bridge::ResourceEntry{"meeting://m2", "New recording",
                                       "Recording metadata for 'New recording'"}));
  EXPECT_EQ(list->entries[2], (mcp_bridge::ResourceEntry{"meeting://m1", "Standup",
                                                         "Recording metadata for 'Standup'"}));

  const std::string recent = resource("meeting://recent");
  EXPECT_TRUE(recent.starts_with("[\n  {\n    \"contentKind\": ")) << recent;
  Json entries = Json::parse(recent);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["id"], "m2");
  EXPECT_EQ(entries[0]["tags"], Json::array());
  EXPECT_EQ(entries[1]["id"], "m1");
  EXPECT_EQ(entries[1]["tags"], Json::array({"team"}));
}

TEST_F(MeetingResources, AMeetingsMetadataTranscriptAndSummary) {
  meetings();
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('abc/summary', 1, 'ended');"
       "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
       "VALUES ('s2', 'abc/summary', 'system', 'Nested id', 1, 2, 5);"
       "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('u1', 'm1', 'notes', '<think>plan</think>  ## Notes  ', 1),"
       "('u2', 'm2', 'notes', '<think>only thinking</think>', 1),"
       "('u3', 'm2', 'chapters', '[]', 2)");

  auto transcript = transcript::format_meeting_transcript(pool(), "m1", std::nullopt);
  ASSERT_TRUE(transcript && *transcript);
  EXPECT_EQ(resource("meeting://m1/transcript"), (*transcript)->text);
  EXPECT_NE(resource("meeting://abc/summary/transcript").find("Nested id"), std::string::npos);
  EXPECT_EQ(resource("meeting://m2/transcript"), "No transcript for this meeting yet.");

  EXPECT_EQ(resource("meeting://m1/summary"), "## Notes");
  EXPECT_EQ(resource("meeting://m2/summary"), ""); // nothing left after the thinking
  EXPECT_EQ(resource("meeting://sched/summary"),
            "No summary has been generated for this meeting yet.");

  // A scheduled meeting is left out of the lists but still read by its URI.
  const std::string planning = resource("meeting://sched");
  EXPECT_TRUE(planning.starts_with("{\n  \"")) << planning;
  EXPECT_EQ(Json::parse(planning)["id"], "sched");
}

TEST_F(MeetingResources, UrisThatNameNothingAreNotFound) {
  meetings();
  for (const char* uri :
       {"meeting://recent/", "meeting://", "Meeting://recent", "meeting:/m1", "meet",
        "meeting://m1/transcript/x", "meeting:///summary", "meeting:///transcript",
        "meeting://nope/transcript", "meeting://nope/summary", "meeting://nope", "file:///etc"}) {
    auto answer = read_resource_entry(pool(), uri);
    auto* missing = std::get_if<reply::NotFound>(&answer);
    ASSERT_NE(missing, nullptr) << uri << ": " << mcp_bridge::describe_reply(answer);
    EXPECT_EQ(missing->message, fmt::format("Unknown resource: {}", uri));
  }
}

// The instruction texts, line by line, as the client must receive them.
const std::vector<std::string> kSummarizeLines = {
    "You are an expert meeting note-taker. Produce comprehensive, detailed meeting notes from the "
    "transcript below.",
    "",
    "If the user has provided their own notes taken during the meeting, incorporate them — they "
    "reflect what the user found most important. Weave them naturally into the notes rather than "
    "listing them separately.",
    "",
    "Format your notes using Markdown. Use headings (##), bold (**), and bullet lists (-) to "
    "structure the content clearly.",
    "",
    "Structure your notes as:",
    "- **Overview**: 2-3 sentences describing the meeting's purpose and outcome",
    "- **Topics**: a chronological list of topics discussed, each prefixed with the timestamp "
    "where that topic begins (e.g. \"- [00:04:32] Design review for onboarding flow\"). Use the "
    "timestamps from the transcript to identify when each topic starts.",
    "- **Key discussion points**: detailed bullet points with relevant context",
    "- **Decisions made**: bullet points (if any)",
    "- **Action items**: bullet points with owner if identifiable (if any)",
    "- **Additional notes**: anything else noteworthy",
    "",
    "Be thorough and detailed. Use the speakers' own words where possible. Do not invent "
    "information that isn't in the transcript. If a section has no relevant content, omit it "
    "entirely rather than writing \"None\" or \"N/A\"."};

const std::vector<std::string> kActionItemLines = {
    "You are an expert at extracting action items from meeting transcripts. Identify every "
    "commitment, task, or follow-up mentioned in the transcript.",
    "",
    "For each action item, extract:",
    "- **Task**: what needs to be done (clear, concise description)",
    "- **Owner**: who committed to doing it (use the speaker's name if identifiable, "
    "\"Unassigned\" otherwise)",
    "- **Deadline**: any mentioned deadline or timeframe (\"Next week\", \"By Friday\", \"No "
    "deadline mentioned\")",
    "- **Context**: a brief quote or reference to where in the transcript this was discussed",
    "",
    "Format your output as a numbered markdown list. Group items by owner if there are multiple "
    "owners. If no action items are found, say so clearly.",
    "",
    "Only extract action items that were explicitly stated or clearly implied in the transcript. "
    "Do not invent tasks that weren't discussed."};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text)
    count += (byte & 0xC0) != 0x80;
  return count;
}

class MeetingPrompts : public MeetingResources {
protected:
  void SetUp() override {
    MeetingResources::SetUp();
    meetings();
  }

  reply::Prompt prompt(std::string_view name, Json args) {
    auto answer = meeting_prompt_entry(pool(), name, args);
    auto* body = std::get_if<reply::Prompt>(&answer);
    if (!body) {
      ADD_FAILURE() << name << ": " << mcp_bridge::describe_reply(answer);
      return {};
    }
    return *body;
  }
};

TEST_F(MeetingPrompts, WrapThePlainTranscriptInTheirInstructions) {
  ASSERT_EQ(characters(joined(kSummarizeLines)), 1242u);
  ASSERT_EQ(characters(joined(kActionItemLines)), 819u);
  auto plain = transcript::plain_transcript_text(pool(), "m1", true);
  ASSERT_TRUE(plain && *plain);

  auto summary = prompt("summarize-meeting", {{"meeting_id", "m1"}});
  EXPECT_EQ(summary.description, "Generate comprehensive meeting notes with overview, topics, key "
                                 "discussion points, decisions, and action items.");
  EXPECT_EQ(summary.text, joined(kSummarizeLines) +
                              "\n\nPlease summarize the following meeting transcript:\n\n" +
                              **plain);

  auto actions = prompt("find-action-items", Json::parse(R"(["m1"])"));
  EXPECT_EQ(actions.description, "Extract action items, commitments, and follow-ups from a "
                                 "meeting transcript. Identifies tasks, owners, and deadlines.");
  EXPECT_EQ(actions.text,
            joined(kActionItemLines) +
                "\n\nExtract action items from the following meeting transcript:\n\n" + **plain);
}

TEST_F(MeetingPrompts, MissingTranscriptsAreSaidInThePromptItself) {
  auto unknown = prompt("summarize-meeting", {{"meeting_id", "nope"}});
  EXPECT_EQ(unknown.text, "Meeting not found: nope");
  EXPECT_TRUE(unknown.description && unknown.description->starts_with("Generate comprehensive"));
  EXPECT_EQ(prompt("find-action-items", {{"meeting_id", "m2"}}).text,
            "No transcript found for meeting: m2");
}

TEST_F(MeetingPrompts, BadArgumentsAndUnknownNamesFail) {
  struct Case {
    const char* name;
    Json args;
    const char* message;
  };
  for (const Case& c :
       {Case{"summarize-meeting", Json::object(), "missing field `meeting_id`"},
        Case{"no-such-prompt", Json::object(), "missing field `meeting_id`"},
        Case{"no-such-prompt", {{"meeting_id", "m1"}}, "Unknown prompt: no-such-prompt"},
        Case{"Summarize-meeting", {{"meeting_id", "m1"}}, "Unknown prompt: Summarize-meeting"}}) {
    auto answer = meeting_prompt_entry(pool(), c.name, c.args);
    auto* failed = std::get_if<reply::Failed>(&answer);
    ASSERT_NE(failed, nullptr) << c.name;
    EXPECT_EQ(failed->message, c.message);
  }
}

} // namespace
} // namespace vorma::app::mcp_server
