#include <algorithm>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/testing/tool_outcome_view.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "vorma-core/clock.h"

namespace vorma::app::mcp_server {
namespace {

using testing::error_text_of;
using testing::mcp_error_of;
using testing::structured_of;

// The ids of a list of meeting entries, in order.
std::vector<std::string> ids_of(const Json& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries)
    ids.push_back(entry["id"].get<std::string>());
  return ids;
}

using Ids = std::vector<std::string>;

class SearchToolsTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    const double now = now_seconds();
    exec("UPDATE speaker SET id = 'me', label = 'Sam' WHERE isUser = 1;"
         "INSERT INTO speaker (id, label) VALUES ('ana', 'Ana'), ('bob', 'bob'), ('cy', 'Cy'), "
         "('dee', 'Dee'), ('eve', 'Eve'), ('anon', NULL), ('anon2', NULL);"
         "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, contentKind, "
         "agentWorkspaceId) VALUES "
         "('m1', 'Budget review', 1000, 4600, 'ended', 'manual', 'meeting', NULL), "
         "('m2', 'Standup', 2000, 2600, 'ended', 'manual', 'meeting', 'ws-1'), "
         "('imp', 'Podcast', 1500, 1600, 'ended', 'import', 'import', NULL), "
         "('hidden', 'Secret', 3000, 3100, 'ended', 'manual', 'meeting', 'none');"
         "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 1, 1), "
         "('t2', 'alpha', 2, 1);"
         "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 1), "
         "('m1', 't2', 1)");
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source) VALUES "
                     "('soon', 'Planning', {}, 'scheduled', 'manual'), "
                     "('later', 'Planning', {}, 'scheduled', 'manual'), "
                     "('missed', 'Planning', {}, 'scheduled', 'manual'), "
                     "('far', 'Planning', {}, 'scheduled', 'manual')",
                     now + 7200, now + 3600, now - 7200, now + 30 * 86400));
  }

  void people(const std::string& meeting, std::initializer_list<const char*> speakers) {
    for (const char* speaker : speakers)
      exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
                       "('{}', '{}', 1)",
                       meeting, speaker));
  }

  void line(const char* id, const char* meeting, const char* speaker, const char* source,
            const char* text, double start) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES ('{}', '{}', {}, '{}', '{}', {}, {}, 1)",
                     id, meeting, speaker ? fmt::format("'{}'", speaker) : "NULL", source, text,
                     start, start + 1));
  }

  ToolOutcome find(const Json& args, McpSurface surface = McpSurface::Owner) {
    ReadToolContext context;
    context.surface = surface;
    return find_meetings_entry(pool(), context, args);
  }
  ToolOutcome search(const Json& args, McpSurface surface = McpSurface::Owner) {
    ReadToolContext context;
    context.surface = surface;
    return search_transcripts_entry(pool(), context, args);
  }
};

using FindMeetings = SearchToolsTest;

TEST_F(FindMeetings, WithoutArgumentsListsRecordedMeetingsAndTheUpcomingWindow) {
  Json found = structured_of(find(Json::object()));
  EXPECT_EQ(ids_of(found["meetings"]), (Ids{"hidden", "m2", "m1"}));
  EXPECT_EQ(ids_of(found["upcoming"]), (Ids{"later", "soon"}));
  EXPECT_EQ(found.size(), 2u);
}

TEST_F(FindMeetings, EntriesCarryTagsAndTheMeetingsPeople) {
  people("m1", {"me", "eve", "dee", "anon", "cy", "bob", "ana"});
  people("m2", {"anon", "anon2"});
  Json meetings = structured_of(find(Json::object()))["meetings"];
  Json m1 = meetings[2];
  EXPECT_EQ(m1.dump(),
            R"({"contentKind":"meeting","duration":"1h 0m","endedAt":"1970-01-01T01:16:40.000Z",)"
            R"("id":"m1","source":"manual","speakerCount":7,)"
            R"("speakers":["Ana","bob","Cy","Dee"],"startedAt":"1970-01-01T00:16:40.000Z",)"
            R"("state":"ended","tags":["alpha","Work"],"title":"Budget review"})");
  EXPECT_EQ(meetings[1]["speakers"], Json::array());
  EXPECT_EQ(meetings[1]["speakerCount"], 2);
  EXPECT_EQ(meetings[0]["speakers"], Json::array());
  EXPECT_EQ(meetings[0]["speakerCount"], 0);
}

TEST_F(FindMeetings, StateScheduledFillsOnlyTheUpcomingList) {
  struct Case {
    const char* state;
    Ids meetings;
    Ids upcoming;
  };
  const Case cases[] = {
      {"scheduled", {}, {"later", "soon"}},
      {"ended", {"hidden", "m2", "m1"}, {}},
      {"failed", {}, {}}, // a stored state, though no meeting here is in it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Json found = structured_of(find({{"state", c.state}}));
    EXPECT_EQ(ids_of(found["meetings"]), c.meetings);
    EXPECT_EQ(ids_of(found["upcoming"]), c.upcoming);
  }
}

TEST_F(FindMeetings, FiltersNarrowBothLists) {
  people("m1", {"ana", "bob"});
  people("later", {"ana"});
  struct Case {
    Json args;
    Ids meetings;
    Ids upcoming;
  };
  const Case cases[] = {
      {{{"query", "budget"}}, {"m1"}, {}},
      {{{"query", "planning"}}, {}, {"later", "soon"}},
      {{{"participant", "ana"}}, {"m1"}, {"later"}},
      {{{"speaker_count", 2}}, {"m1"}, {}},
      {{{"tag", "WORK"}}, {"m1"}, {}},
      {{{"since", "1970-01-01T00:25:00Z"}, {"state", "ended"}}, {"hidden", "m2"}, {}},
      {{{"before", "1970-01-01T00:25:00Z"}}, {"m1"}, {}},
      {{{"since", "   "}, {"before", nullptr}, {"state", "ended"}}, {"hidden", "m2", "m1"}, {}},
      {{{"kind", "import"}}, {"imp"}, {}},
      {{{"kind", "any"}, {"state", "ended"}}, {"hidden", "m2", "imp", "m1"}, {}},
      {{{"limit", 0}, {"state", "ended"}}, {"hidden"}, {}},
      {{{"limit", 500}, {"state", "ended"}}, {"hidden", "m2", "m1"}, {}},
      {Json::array({"budget", nullptr, nullptr, "ended"}), {"m1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Json found = structured_of(find(c.args));
    EXPECT_EQ(ids_of(found["meetings"]), c.meetings);
    EXPECT_EQ(ids_of(found["upcoming"]), c.upcoming);
  }
}

TEST_F(FindMeetings, TheLibrarySurfaceHidesMeetingsWithTheAssistantOff) {
  exec("UPDATE meeting SET agentWorkspaceId = 'none' WHERE id = 'soon'");
  Json found = structured_of(find(Json::object(), McpSurface::Library));
  EXPECT_EQ(ids_of(found["meetings"]), (Ids{"m2", "m1"}));
  EXPECT_EQ(ids_of(found["upcoming"]), (Ids{"later"}));
  Json remote = structured_of(find(Json::object(), McpSurface::Remote));
  EXPECT_EQ(ids_of(remote["meetings"]), (Ids{"hidden", "m2", "m1"}));
}

TEST_F(FindMeetings, RefusedValuesAreErrorTexts) {
  const std::string bad_time = ": expected an ISO 8601 date or time, e.g. 2026-11-19 or "
                               "2026-11-19T09:30:00Z";
  struct Case {
    Json args;
    std::string text;
  };
  const Case cases[] = {
      {{{"since", "yesterday"}}, "Invalid `since`" + bad_time},
      {{{"before", "2026-11-19 09:30"}}, "Invalid `before`" + bad_time},
      {{{"since", "x"}, {"before", "y"}}, "Invalid `since`" + bad_time},
      {{{"kind", "Meeting"}}, R"(Invalid `kind`: Meeting. Use "meeting", "import" or "any".)"},
      {{{"since", "x"}, {"kind", "podcast"}}, "Invalid `since`" + bad_time},
      // A state no meeting can be in, or in another case, is refused, not
      // answered with empty lists.
      {{{"state", "bogus"}},
       R"(Invalid `state`: bogus. Use "scheduled", "starting", "recording", "processing", )"
       R"("crashed", "restarting", "ended" or "failed".)"},
      {{{"state", "Scheduled"}},
       R"(Invalid `state`: Scheduled. Use "scheduled", "starting", )"
       R"("recording", "processing", "crashed", "restarting", "ended" )"
       R"(or "failed".)"},
      {{{"kind", "podcast"}, {"state", "bogus"}},
       R"(Invalid `kind`: podcast. Use "meeting", "import" or "any".)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_text_of(find(c.args)), c.text) << c.args.dump();
}

TEST_F(FindMeetings, UndecodableArgumentsAreInvalidParams) {
  const Json cases[] = {
      {{"limit", -1}}, {{"limit", 2.5}},          {{"limit", "10"}},
      {{"query", 3}},  {{"speaker_count", true}}, Json(7),
  };
  for (const auto& args : cases) {
    auto error = mcp_error_of(find(args));
    ASSERT_TRUE(error) << args.dump();
    EXPECT_EQ(error->code, kInvalidParams) << args.dump();
  }
}

TEST_F(FindMeetings, ADatabaseFailureIsAnInternalError) {
  exec("DROP TABLE meeting_tag");
  auto error = mcp_error_of(find(Json::object()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kInternalError);
  EXPECT_TRUE(error->message.starts_with("Failed to prepare list_tags_for_meetings: "))
      << error->message;
}

class SearchTranscripts : public SearchToolsTest {
protected:
  void SetUp() override {
    SearchToolsTest::SetUp();
    line("a1", "m1", "ana", "microphone", "the budget is tight", 10);
    line("a2", "m1", "bob", "system", "budget cuts again", 12);
    line("a3", "m1", "ana", "microphone", "unrelated words", 14);
    line("a4", "m1", nullptr, "microphone", "budget final", 3700);
    line("b1", "m2", nullptr, "system", "budget for the standup", 5);
    line("h1", "hidden", "ana", "microphone", "budget secret", 1);
  }

  // The run of `results` that starts in `meeting` at `timestamp`.
  static Json run_at(const Json& results, const std::string& meeting, const std::string& at) {
    for (const auto& run : results)
      if (run["meetingId"] == meeting && run["timestamp"] == at) return run;
    return nullptr;
  }

  // The meeting of every run, sorted.
  static Ids run_meetings(const Json& found) {
    Ids meetings;
    for (const auto& run : found["results"])
      meetings.push_back(run["meetingId"].get<std::string>());
    std::sort(meetings.begin(), meetings.end());
    return meetings;
  }
};

TEST_F(SearchTranscripts, GroupsNeighbouringHitsIntoRuns) {
  Json found = structured_of(search({{"query", "budget"}}));
  EXPECT_TRUE(found["nextOffset"].is_null());
  Json results = found["results"];
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(run_at(results, "m1", "00:10").dump(),
            R"({"contextAfter":"unrelated words","contextBefore":null,)"
            R"("matchedUtterances":2,"meetingDate":"1970-01-01T00:16:40.000Z","meetingId":"m1",)"
            R"("meetingTitle":"Budget review","source":null,"speaker":"Ana, bob",)"
            R"("text":"Ana: the budget is tight\nbob: budget cuts again","timestamp":"00:10"})");
  EXPECT_EQ(run_at(results, "m1", "1:01:40").dump(),
            R"({"contextAfter":null,"contextBefore":"unrelated words",)"
            R"("meetingDate":"1970-01-01T00:16:40.000Z","meetingId":"m1",)"
            R"("meetingTitle":"Budget review","source":"microphone","speaker":"Microphone",)"
            R"("text":"budget final","timestamp":"1:01:40"})");
  Json unnamed_system = run_at(results, "m2", "00:05");
  EXPECT_EQ(unnamed_system["speaker"], "Speaker");
  EXPECT_EQ(unnamed_system["source"], "system");
}

TEST_F(SearchTranscripts, OneSpeakerReadsAsOnePassage) {
  exec("UPDATE segment SET speakerId = 'ana', source = 'microphone' WHERE id = 'a2'");
  Json run = run_at(structured_of(search({{"query", "budget"}}))["results"], "m1", "00:10");
  EXPECT_EQ(run["text"], "the budget is tight budget cuts again");
  EXPECT_EQ(run["speaker"], "Ana");
  EXPECT_EQ(run["source"], "microphone");
}

TEST_F(SearchTranscripts, PagesThroughHitsWithNextOffset) {
  struct Case {
    Json args;
    std::size_t hits;
    Json next_offset;
  };
  const Case cases[] = {
      {{{"query", "budget"}, {"limit", 2}}, 2, 2},
      {{{"query", "budget"}, {"limit", 2}, {"offset", 1}}, 2, 3},
      {{{"query", "budget"}, {"limit", 2}, {"offset", 4}}, 1, nullptr},
      {{{"query", "budget"}, {"limit", 0}}, 1, 1},
      {{{"query", "budget"}, {"offset", 9223372036854775807ull}}, 0, nullptr},
      {{{"query", "budget"}, {"offset", 18446744073709551615ull}}, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Json found = structured_of(search(c.args));
    std::size_t hits = 0;
    for (const auto& run : found["results"])
      hits += run.value("matchedUtterances", 1);
    EXPECT_EQ(hits, c.hits);
    EXPECT_EQ(found["nextOffset"], c.next_offset);
  }
}

TEST_F(SearchTranscripts, FiltersNarrowTheHits) {
  struct Case {
    Json args;
    Ids meetings; // of the runs, sorted, each once
  };
  const Case cases[] = {
      {{{"query", "budget"}, {"meeting_id", "m2"}}, {"m2"}},
      {{{"query", "budget"}, {"source", "system"}}, {"m1", "m2"}},
      {{{"query", "budget"}, {"speaker_label", "bo"}}, {"m1"}},
      {{{"query", "budget"}, {"since", "1970-01-01T00:25:00Z"}}, {"hidden", "m2"}},
      {{{"query", "budget"}, {"before", "1970-01-01"}}, {}},
      {{{"query", "budget"}, {"unique_by_meeting", true}}, {"hidden", "m1", "m2"}},
      {{{"query", "cut budget"}}, {"m1"}}, // "cut" finds "cuts" through the stems
      {{{"query", "  "}}, {}},
      {{{"query", "\"\""}}, {}},
      {Json::array({"budget", "m2"}), {"m2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Ids meetings = run_meetings(structured_of(search(c.args)));
    meetings.erase(std::unique(meetings.begin(), meetings.end()), meetings.end());
    EXPECT_EQ(meetings, c.meetings);
  }
}

TEST_F(SearchTranscripts, TheLibrarySurfaceHidesMeetingsWithTheAssistantOff) {
  EXPECT_EQ(run_meetings(structured_of(search({{"query", "budget"}}, McpSurface::Library))),
            (Ids{"m1", "m1", "m2"}));
  EXPECT_EQ(run_meetings(structured_of(search({{"query", "budget"}}, McpSurface::Remote))),
            (Ids{"hidden", "m1", "m1", "m2"}));
}

TEST_F(SearchTranscripts, RefusalsAndUndecodableArguments) {
  EXPECT_EQ(error_text_of(search({{"query", "budget"}, {"before", "yesterday"}})),
            "Invalid `before`: expected an ISO 8601 date or time, e.g. 2026-11-19 or "
            "2026-11-19T09:30:00Z");
  // A source that no line is stored with is refused, not answered with no hits.
  for (const char* source : {"bogus", "mic", "Microphone", ""})
    EXPECT_EQ(error_text_of(search({{"query", "budget"}, {"source", source}})),
              fmt::format(R"(Invalid `source`: {}. Use "microphone" or "system".)", source))
        << source;
  struct Case {
    Json args;
    const char* message;
  };
  const Case cases[] = {
      {Json::object(), "missing field `query`"},
      {{{"meeting_id", "m1"}}, "missing field `query`"},
      {Json::array(), "invalid length 0, expected struct SearchTranscriptsArgs with 9 elements"},
      {{{"query", "budget"}, {"unique_by_meeting", "yes"}},
       "`unique_by_meeting`: invalid type: string \"yes\", expected a boolean"},
      {{{"query", "budget"}, {"offset", -1}}, "`offset`: invalid type: integer `-1`, expected u64"},
      {{{"query", 12345}}, "`query`: invalid type: integer `12345`, expected a string"},
  };
  for (const auto& c : cases) {
    auto error = mcp_error_of(search(c.args));
    ASSERT_TRUE(error) << c.args.dump();
    EXPECT_EQ(error->code, kInvalidParams);
    EXPECT_EQ(error->message, c.message);
  }
}

} // namespace
} // namespace vorma::app::mcp_server
