#include <cmath>
#include <map>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {
namespace {

constexpr double kBigStart = 1770000000;

class TranscriptPages : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m', 'Weekly', 1741165662, "
         "'ended');"
         "INSERT INTO meeting (id, title, startedAt, state, agentWorkspaceId) VALUES "
         "('private', 'Private', 1741165662, 'ended', 'none');"
         "INSERT INTO meeting (id, title, startedAt, state) VALUES ('empty', 'Empty', 1, 'ended')");
  }

  void line(std::string_view meeting, std::string_view id, std::string_view source,
            std::string_view text, double start, double created) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('{}', '{}', '{}', '{}', {}, {}, {})",
                     id, meeting, source, text, start, start + 1, created));
  }

  // 200 lines of 100 one-syllable words each, saved one second apart; each
  // line opens with its marker "L000".."L199".
  void big_meeting() {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state) VALUES ('big', 'Big', {}, "
                     "'ended')",
                     kBigStart));
    std::string sql;
    for (int i = 0; i < 200; ++i) {
      std::string text = fmt::format("L{:03}", i);
      for (int k = 1; k < 100; ++k)
        text += " ab";
      sql += fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                         "createdAt) VALUES ('L{:03}', 'big', 'microphone', '{}', {}, {}, {});",
                         i, text, i * 10, i * 10 + 9, kBigStart + i + 0.25);
    }
    exec(sql);
  }

  ToolOutcome run(McpSurface surface, Json args, LiveContext live = {}) {
    ReadToolContext context;
    context.surface = surface;
    context.live = std::move(live);
    return get_transcript_entry(pool(), context, args);
  }

  // The structured result; fails the test on any other outcome.
  Json page(McpSurface surface, Json args, LiveContext live = {}) {
    auto outcome = run(surface, std::move(args), std::move(live));
    auto* result = std::get_if<ToolResult>(&outcome.value);
    if (!result || !result->structured) {
      ADD_FAILURE() << "not a structured result";
      return Json::object();
    }
    return *result->structured;
  }

  // The error text of an error text result, or "" with a failure.
  std::string refusal(McpSurface surface, Json args) {
    auto outcome = run(surface, std::move(args));
    auto* result = std::get_if<ToolResult>(&outcome.value);
    if (!result || result->structured || result->is_error != true || result->texts.size() != 1) {
      ADD_FAILURE() << "not an error text result";
      return "";
    }
    return result->texts[0];
  }
};

// The markers of the lines a page holds.
std::vector<int> markers(const std::string& text) {
  std::vector<int> found;
  for (std::size_t at = text.find('L'); at != std::string::npos; at = text.find('L', at + 1))
    if (at + 4 <= text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])))
      found.push_back(std::stoi(text.substr(at + 1, 3)));
  return found;
}

TEST_F(TranscriptPages, TheOwnerGetsALongTranscriptWhole) {
  big_meeting();
  Json whole = page(McpSurface::Owner, {{"meeting_id", "big"}});
  EXPECT_EQ(markers(whole["transcript"]).size(), 200u);
  EXPECT_EQ(whole["transcript"].get<std::string>().find("This transcript continues"),
            std::string::npos);
  EXPECT_EQ(whole["latestUtteranceAt"], "2026-02-02T02:43:19.250Z"); // the last save time
  EXPECT_EQ(whole["recording"], false);
  EXPECT_EQ(whole["preview"], Json::array());
}

TEST_F(TranscriptPages, OtherSurfacesReadItInPartsEachLineOnce) {
  big_meeting();
  LiveContext live;
  live.active_meeting_id = "big";
  live.live_lines = {{"L000", "microphone", "already saved", std::nullopt, 0, 9, false},
                     {"live", "microphone", "still speaking", "Ana", 2000, 2003, true}};

  std::map<int, int> seen;
  Json args = {{"meeting_id", "big"}};
  int parts = 0;
  for (; parts < 20; ++parts) {
    Json part = page(McpSurface::Library, args, live);
    const std::string text = part["transcript"];
    const auto in_part = markers(text);
    EXPECT_LE(in_part.size() * 100, 4000u) << "part " << parts;
    EXPECT_LE(text.size(), 32768u + 300);
    for (int marker : in_part)
      ++seen[marker];
    EXPECT_EQ(part["recording"], true);
    const bool continues = text.find("[This transcript continues. Call get-transcript again with "
                                     "`since` set to `") != std::string::npos;
    if (!continues) {
      ASSERT_EQ(part["preview"].size(), 1u); // only the unsaved line, only in the last part
      EXPECT_EQ(part["preview"][0]["text"], "still speaking");
      break;
    }
    EXPECT_EQ(part["preview"], Json::array());
    const std::string watermark = part["latestUtteranceAt"];
    EXPECT_NE(text.find(fmt::format("`since` set to `{}` (the `latestUtteranceAt` of this reply) "
                                    "to read the next part.]",
                                    watermark)),
              std::string::npos);
    args["since"] = watermark;
  }
  EXPECT_GE(parts, 4);
  ASSERT_EQ(seen.size(), 200u);
  for (const auto& [marker, count] : seen)
    EXPECT_EQ(count, 1) << "line " << marker;
}

TEST_F(TranscriptPages, WatermarksRoundTheSaveTimeUpToTheMillisecond) {
  struct Case {
    double saved_at;
    const char* watermark;
  };
  int n = 0;
  for (const Case& c :
       {Case{1776947696.7891, "2026-04-23T12:34:56.790Z"},
        Case{1776947696.789, "2026-04-23T12:34:56.789Z"}, Case{0.0004, "1970-01-01T00:00:00.001Z"},
        Case{-0.5, "1969-12-31T23:59:59.500Z"}}) {
    const std::string meeting = fmt::format("w{}", n++);
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 0, 'ended')",
                     meeting));
    line(meeting, meeting + "-line", "microphone", "hello", 1, c.saved_at);
    EXPECT_EQ(page(McpSurface::Owner, {{"meeting_id", meeting}})["latestUtteranceAt"], c.watermark)
        << c.saved_at;
  }
}

TEST_F(TranscriptPages, SinceReadsOnlyLaterLinesAndKeepsTheWatermarkWhenNothingIsNew) {
  line("m", "a", "microphone", "first", 1, 1795046000);
  line("m", "b", "microphone", "second", 2, 1795046500); // after 2026-11-19T00:00:00Z
  Json later = page(McpSurface::Owner, {{"meeting_id", "m"}, {"since", "2026-11-19"}});
  EXPECT_NE(later["transcript"].get<std::string>().find("second"), std::string::npos);
  EXPECT_EQ(later["transcript"].get<std::string>().find("first"), std::string::npos);
  EXPECT_EQ(later["transcript"].get<std::string>().find("Weekly"), std::string::npos); // no heading

  Json nothing = page(McpSurface::Owner, {{"meeting_id", "m"}, {"since", "2027-01-01"}});
  EXPECT_EQ(nothing["transcript"], "");
  EXPECT_EQ(nothing["latestUtteranceAt"], "2027-01-01"); // as received, date alone

  Json none = page(McpSurface::Owner, {{"meeting_id", "empty"}});
  EXPECT_EQ(none["transcript"], "");
  EXPECT_EQ(none["latestUtteranceAt"], nullptr);
}

TEST_F(TranscriptPages, RefusalsAndMissingMeetings) {
  EXPECT_EQ(refusal(McpSurface::Owner, {{"meeting_id", "m"}, {"since", " 2026-11-19"}}),
            "Invalid `since` timestamp:  2026-11-19. Expected ISO 8601 (e.g. "
            "2026-04-23T12:34:56.789Z).");
  EXPECT_EQ(refusal(McpSurface::Owner, {{"meeting_id", "nope"}}), "Meeting not found: nope");
  EXPECT_EQ(refusal(McpSurface::Remote, {{"meeting_id", "nope"}}), "Meeting not found: nope");
  // Only the library surface hides meetings kept out of the assistant's workspace.
  EXPECT_EQ(refusal(McpSurface::Library, {{"meeting_id", "private"}}),
            "Meeting not found: private");
  EXPECT_EQ(page(McpSurface::Remote, {{"meeting_id", "private"}})["transcript"].is_string(), true);
  // A source no line is stored with is refused rather than read as an empty
  // transcript, also on a meeting that has lines.
  line("m", "a", "microphone", "hello", 1, 10);
  for (auto surface : {McpSurface::Owner, McpSurface::Remote})
    for (const char* source : {"bogus", "mic", "System"})
      EXPECT_EQ(refusal(surface, {{"meeting_id", "m"}, {"source", source}}),
                fmt::format(R"(Invalid `source`: {}. Use "microphone" or "system".)", source))
          << source;
}

TEST_F(TranscriptPages, ArgumentsThatDoNotDecodeAreInvalidParams) {
  for (const char* args :
       {R"({})", R"({"meeting_id": 7})", R"({"meeting_id": "m", "wait_ms": -1})",
        R"({"meeting_id": "m", "wait_ms": 2.5})", R"({"meeting_id": "m", "wait_ms": "10"})",
        R"({"meeting_id": "m", "include_timestamps": "yes"})", R"("m")", R"([])"}) {
    auto outcome = run(McpSurface::Owner, Json::parse(args));
    auto* error = std::get_if<McpError>(&outcome.value);
    ASSERT_NE(error, nullptr) << args;
    EXPECT_EQ(error->code, kInvalidParams) << args;
  }
  // By position, and with keys the tool does not know.
  line("m", "a", "microphone", "hello", 1, 10);
  EXPECT_NE(
      page(McpSurface::Owner, Json::parse(R"(["m", null, null, "plain", false])"))["transcript"]
          .get<std::string>()
          .find("hello"),
      std::string::npos);
  EXPECT_EQ(page(McpSurface::Owner, {{"meeting_id", "m"}, {"colour", "red"}})["recording"], false);
}

TEST_F(TranscriptPages, FormatOtherThanMarkdownGivesPlainText) {
  line("m", "a", "microphone", "hello", 1, 10);
  const auto text = [&](Json format) {
    return page(McpSurface::Owner, {{"meeting_id", "m"}, {"format", format}})["transcript"];
  };
  EXPECT_NE(text(nullptr), text("plain"));
  EXPECT_EQ(text("Markdown"), text("plain"));
  EXPECT_EQ(text("markdown"), text(nullptr));
}

TEST_F(TranscriptPages, PreviewShowsOnlyTheRecordedMeetingsUnsavedLinesOfTheSource) {
  line("m", "saved-sys", "system", "saved", 1, 10);
  LiveContext live;
  live.active_meeting_id = "m";
  live.live_lines = {{"mic", "microphone", "mic words", std::nullopt, 3, 4, false},
                     {"saved-sys", "system", "saved", std::nullopt, 1, 2, false},
                     {"sys", "system", "sys words", "Bo", NAN, 5, true}};

  Json system = page(McpSurface::Owner, {{"meeting_id", "m"}, {"source", "system"}}, live);
  EXPECT_EQ(system["recording"], true);
  EXPECT_EQ(system["preview"], Json::parse(R"([{"source":"system","speaker":"Bo",
      "startTime":null,"state":"pending","text":"sys words","timestamp":"00:00"}])"));

  Json all = page(McpSurface::Owner, {{"meeting_id", "m"}}, live);
  ASSERT_EQ(all["preview"].size(), 2u);
  EXPECT_EQ(all["preview"][0], Json::parse(R"({"source":"microphone","speaker":null,
      "startTime":3.0,"state":"partial","text":"mic words","timestamp":"00:03"})"));

  live.active_meeting_id = "other";
  Json elsewhere = page(McpSurface::Owner, {{"meeting_id", "m"}}, live);
  EXPECT_EQ(elsewhere["recording"], false);
  EXPECT_EQ(elsewhere["preview"], Json::array());
}

} // namespace
} // namespace vorma::app::mcp_server
