#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_bridge/wire/bridge_wire.h"
#include "app/mcp_server/catalogue/surface_listing.h"
#include "app/mcp_server/tools/read_tools.h"
#include "app/mcp_server/tools/testing/tool_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/mcp_server/tools/write_tools.h"

namespace vorma::app::mcp_server {
namespace {

class ToolRunners : public database::testing::LibraryTest {};

std::string describe(const ToolOutcome& outcome) {
  if (const auto* error = std::get_if<McpError>(&outcome.value))
    return std::to_string(error->code) + " " + error->message;
  const auto& result = std::get<ToolResult>(outcome.value);
  if (result.structured) return "structured " + result.structured->dump();
  return "text " + (result.texts.empty() ? std::string() : result.texts.front());
}

TEST_F(ToolRunners, AReadIndexOutsideTheCatalogueRunsSearchTranscripts) {
  const Json args = {{"query", "budget"}};
  const ReadToolContext context;
  const auto search = describe(read_tools(pool(), 0, args, context));
  EXPECT_EQ(describe(read_tools(pool(), 7, args, context)), search);
  EXPECT_EQ(describe(read_tools(pool(), -1, args, context)), search);
}

TEST_F(ToolRunners, AWriteIndexOutsideTheCatalogueIsAnInternalError) {
  const auto outcome = write_tools(pool(), 5, Json::object(), ToolCallContext{});
  EXPECT_EQ(describe(outcome), "-32603 Unknown write tool 5");
  EXPECT_TRUE(outcome.effects.empty());
}

// What a client reads in a tool's input schema is what the tool decodes: an
// integer argument the schema allows (0) is taken, one it rules out (-1, below
// its minimum) is refused with the argument's name.
TEST_F(ToolRunners, EveryReadToolsIntegerArgumentsDecodeAsTheirSchemaSays) {
  const std::string_view read_names[] = {
      "search-transcripts", "find-meetings",   "get-meeting",  "get-transcript",
      "get-open-meeting",   "find-dictations", "get-dictation"};
  int integer_fields = 0;
  for (const Json& tool : list_surface(mcp_bridge::Mode::owner()).tools) {
    const auto name = tool["name"].get<std::string>();
    const auto* index = std::find(std::begin(read_names), std::end(read_names), name);
    if (index == std::end(read_names)) continue;
    const Json& schema = tool["inputSchema"];
    Json required = Json::object();
    for (const auto& key : schema.value("required", Json::array()))
      required[key.get<std::string>()] = "x";
    for (const auto& [key, field] : schema["properties"].items()) {
      if (field["type"] != Json::array({"integer", "null"})) continue;
      SCOPED_TRACE(name + " " + key);
      ++integer_fields;
      EXPECT_EQ(field["format"], "uint64");
      EXPECT_EQ(field["minimum"], 0);
      const int read_index = static_cast<int>(index - std::begin(read_names));
      Json args = required;
      args[key] = 0;
      EXPECT_FALSE(describe(read_tools(pool(), read_index, args, {})).starts_with("-32602"));
      args[key] = -1;
      EXPECT_EQ(describe(read_tools(pool(), read_index, args, {})),
                fmt::format("-32602 `{}`: invalid type: integer `-1`, expected u64", key));
    }
  }
  EXPECT_EQ(integer_fields, 6); // limit and offset, speaker_count and limit, wait_ms, limit
}

// Every read tool, prompt and resource over a meeting that has a line of
// each kind of content, once as the owner and once on the library surface,
// which also asks whether the meeting may be shown.
class ReadsBesideAHeldWriter : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state, externalRef) VALUES "
         "('m1', 'Budget', 1700000000, 1700003600, 'ended', 'work:a:b');"
         "INSERT INTO meeting (id, title, startedAt, state, scheduledStartAt) VALUES "
         "('soon', 'Budget later', 4000000000, 'scheduled', 4000000000);"
         "INSERT INTO speaker (id, label) VALUES ('ana', 'Ana');"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m1', 'ana', 1);"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt) VALUES ('s1', 'm1', 'ana', 'microphone', 'the budget is fine', 7, 8, 1);"
         "INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, isOrganiser, "
         "createdAt) VALUES ('m1', 'lee@example.com', 'Lee', 'accepted', 1, 1);"
         "INSERT INTO note (id, meetingId, text, startTime, createdAt, updatedAt) VALUES "
         "('n1', 'm1', 'check this', 3, 2, 2);"
         "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
         "('sum', 'm1', 'notes', 'Fine', 1700000000), "
         "('ch', 'm1', 'chapters', '[{\"timestamp\":\"00:00:00\",\"title\":\"Intro\"}]', 1);"
         "INSERT INTO action_point (id, sourceMeetingId, description, status, assigneeSpeakerId, "
         "createdBy, createdAt, updatedAt) VALUES "
         "('ap1', 'm1', 'Send the deck', 'open', 'ana', 'user', 1700000000, 1700000000);"
         "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES "
         "('ap1', 'm1', 1);"
         "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 1, 1);"
         "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 1);"
         "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
         "('d1', 'send the budget', 1700000000, 4000, 3)");
  }

  // What each read answers, by name.
  std::vector<std::pair<std::string, std::string>> answers(McpSurface surface) {
    ReadToolContext context;
    context.surface = surface;
    context.live.viewed_meeting_id = "m1";
    context.live.active_meeting_id = "m1";
    context.live.live_lines = {{"s1", "microphone", "the budget is fine", "Ana", 7, 8, false},
                               {"u2", "system", "and the plan", std::nullopt, 9, 10, true}};
    const Json tool_args[] = {
        {{"query", "budget"}},    {{"query", "budget"}}, {{"meeting_id", "m1"}},
        {{"meeting_id", "m1"}},   Json::object(),        {{"query", "budget"}},
        {{"dictation_id", "d1"}},
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (int index = 0; index < 7; ++index)
      out.emplace_back(fmt::format("read tool {}", index),
                       testing::outcome_text(read_tools(pool(), index, tool_args[index], context)));
    if (surface != McpSurface::Owner) return out;
    const Json meeting = {{"meeting_id", "m1"}};
    out.emplace_back("prompt",
                     reply_text(meeting_prompt_entry(pool(), "summarize-meeting", meeting)));
    out.emplace_back("resources", reply_text(list_resources_entry(pool())));
    for (const char* uri :
         {"meeting://recent", "meeting://m1", "meeting://m1/transcript", "meeting://m1/summary"})
      out.emplace_back(uri, reply_text(read_resource_entry(pool(), uri)));
    return out;
  }

  // "reply: " and the reply's whole line, "refused: " for a failure or a
  // resource not found.
  static std::string reply_text(const mcp_bridge::McpReply& reply) {
    const bool refused = std::holds_alternative<mcp_bridge::reply::Failed>(reply) ||
                         std::holds_alternative<mcp_bridge::reply::NotFound>(reply);
    return (refused ? "refused: " : "reply: ") + mcp_bridge::write_reply_line(reply, "boot");
  }
};

// A read that took the writer would wait for as long as another thread holds
// it: after a bulk write that is the pool's index upkeep, a refresh of the
// insights or the next write. Each read must answer, and answer as it does
// with the writer free.
TEST_F(ReadsBesideAHeldWriter, EveryReadAnswersWhileAnotherThreadHoldsTheWriter) {
  for (auto surface : {McpSurface::Owner, McpSurface::Library}) {
    SCOPED_TRACE(static_cast<int>(surface));
    const auto free_answers = answers(surface);
    for (const auto& [name, answer] : free_answers)
      EXPECT_TRUE(answer.starts_with("json: ") || answer.starts_with("reply: "))
          << name << ": " << answer;

    std::promise<void> taken;
    std::promise<void> release;
    std::thread holder([&] {
      auto writer = pool().lock_writer();
      taken.set_value();
      release.get_future().wait();
    });
    taken.get_future().wait();
    auto held = std::async(std::launch::async, [&] { return answers(surface); });
    // Not a measure of speed: a read that waits for the writer never ends
    // while it is held, so any generous bound tells the two apart.
    const bool answered = held.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(answered) << "a read waited for the writer";
    EXPECT_EQ(held.get(), free_answers);
  }
}

} // namespace
} // namespace vorma::app::mcp_server
