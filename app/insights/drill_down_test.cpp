/*
 * Checks the drill-down in three layers: reading a selection from JSON, listing the meetings it
 * matches, and the command that joins the two. The listing tests store rollups through a fixture
 * that pins the zone and the current time, then flatten each outcome into one string, so that
 * membership, order and errors are compared together. The command tests use a separate fixture
 * with a fake shell and a registered app state, and look at argument errors and at the answer of
 * an empty library.
 */
#include "app/insights/drill_down.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/export/testing/pinned_zone.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/insights/commands/insights_commands.h"
#include "app/insights/testing/insight_library.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::insights {
namespace {

using namespace std::chrono_literals;

// Wednesday 2025-06-18 12:00 in New York (16:00 UTC).
constexpr double kNow = 1750262400;

// Unix seconds of a wall-clock time in the pinned zone.
double local(int month, int day, std::chrono::minutes time) {
  // The time is an offset into the day, so 8h + 45min means 08:45. The year is fixed to the one
  // kNow falls in.
  return local_timestamp(LocalDate{date::year{2025} / month / day}, time);
}

// Renders a parsed selection or its error as one line, so a single table can hold accepted and
// refused input side by side.
std::string describe(const Result<InsightsSelection>& selection) {
  if (!selection) return "error: " + selection.error().message;
  return std::visit(
      [](const auto& s) -> std::string {
        using T = std::decay_t<decltype(s)>;
        // The branches must be constexpr: each reads a field that only its own alternative has,
        // and a plain if would have to compile for all of them.
        if constexpr (std::is_same_v<T, PeriodSelection>) return "period " + s.key;
        if constexpr (std::is_same_v<T, DaySelection>) return "day " + s.date;
        if constexpr (std::is_same_v<T, SlotSelection>)
          return "slot " + std::to_string(s.weekday) + "," + std::to_string(s.slot);
        if constexpr (std::is_same_v<T, SizeBandSelection>)
          return "sizeBand " + std::to_string(s.band);
        if constexpr (std::is_same_v<T, AppSelection>) return "app " + s.app.value_or("<none>");
        // Whatever has no branch above ends here, so a kind added to the variant needs its own
        // branch or it will be described as mostUnmatched.
        return "mostUnmatched";
      },
      *selection);
}

TEST(InsightsSelectionFromJson, ReadsEveryKindAndRefusesMisfits) {
  struct Case {
    const char* json;
    const char* read;
  };
  // Keys a kind does not use are not validated either: mostUnmatched accepts the band of -1 that
  // sizeBand refuses. 18446744073709551615 is 2^64 - 1, above the int64 maximum of
  // 9223372036854775807, so it has to be refused and not wrapped to -1. An absent and a null app
  // mean the same, while an absent and a null kind give different errors.
  const std::vector<Case> cases = {
      {R"({"kind":"period","key":"2025-06","ignored":[1]})", "period 2025-06"},
      {R"({"kind":"day","date":"2025-06-17"})", "day 2025-06-17"},
      {R"({"kind":"slot","weekday":1,"slot":21})", "slot 1,21"},
      {R"({"kind":"sizeBand","band":0})", "sizeBand 0"},
      {R"({"kind":"app","app":"Zoom"})", "app Zoom"},
      {R"({"kind":"app","app":null})", "app <none>"},
      {R"({"kind":"app"})", "app <none>"},
      {R"({"kind":"mostUnmatched","band":-1})", "mostUnmatched"},
      {R"({"kind":"week","key":"2025-06-16"})",
       "error: unknown variant `week`, expected one of `period`, `day`, `slot`, `sizeBand`, "
       "`app`, `mostUnmatched`"},
      {R"({"kind":"sizeBand","band":-1})",
       "error: invalid value: integer `-1`, expected a non-negative integer"},
      {R"({"kind":"slot","weekday":-3,"slot":1})",
       "error: invalid value: integer `-3`, expected a non-negative integer"},
      {R"({"kind":"sizeBand","band":1.5})",
       "error: invalid type: floating point `1.5`, expected a non-negative integer"},
      {R"({"kind":"sizeBand","band":"2"})",
       "error: invalid type: string \"2\", expected a non-negative integer"},
      {R"({"kind":"sizeBand","band":18446744073709551615})",
       "error: invalid value: integer `18446744073709551615`, expected a non-negative integer"},
      {R"({"kind":"slot","weekday":1})", "error: missing field `slot`"},
      {R"({"kind":"day","date":20250617})",
       "error: invalid type: integer `20250617`, expected a string"},
      {R"({"kind":"app","app":3})", "error: invalid type: integer `3`, expected a string or null"},
      {R"({"key":"2025-06"})", "error: missing field `kind`"},
      {R"({"kind":null})", "error: invalid type: null, expected a string"},
      {R"("period")",
       "error: invalid type: string \"period\", expected internally tagged enum "
       "InsightsSelection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(describe(insights_selection_from_json(Json::parse(c.json))), c.read);
  }
}

class DrillDown : public testing::InsightLibrary {
protected:
  void SetUp() override {
    InsightLibrary::SetUp();
    auto now = insights_now(std::chrono::system_clock::time_point{std::chrono::seconds{
        static_cast<long long>(kNow)}});
    // A fatal failure here leaves SetUp before the result is dereferenced, and gtest then skips
    // the test body.
    ASSERT_TRUE(now) << now.error().message;
    now_ = *now;
  }

  // A stored rollup; `title` also makes the meeting row (none: deleted).
  void stored(const std::string& id, double started_at, double ended_at,
              std::optional<std::string> title, std::int64_t people = 1,
              std::optional<std::string> app = std::nullopt, double unassigned = 0) {
    if (title) ended_meeting(id, started_at, ended_at, {.title = title});
    // The times go in as given, with no check that the end follows the start; the June fixture
    // relies on this for a meeting of negative length.
    rollup({.meeting_id = id, .started_at = started_at, .ended_at = ended_at,
            .detected_app = app, .unassigned_seconds = unassigned, .speaker_count = people});
  }

  // Titles of the rows the selection lists, in order ("-" for none).
  std::string listed(const char* selection_json, InsightsRange range = InsightsRange::ThisMonth) {
    // Failures come back as text in place of titles, so a mismatch shows its cause. An empty
    // string means the query worked and nothing matched.
    auto selection = insights_selection_from_json(Json::parse(selection_json));
    if (!selection) return "bad selection: " + selection.error().message;
    auto rows = insights_meetings(pool(), range, *selection, now_);
    if (!rows) return "error: " + rows.error().message;
    std::string out;
    for (const InsightsMeetingRow& row : *rows)
      out += (out.empty() ? "" : " ") + row.title.value_or("-");
    return out;
  }

  // As a member, the zone is pinned before SetUp runs and stays so until the fixture is destroyed,
  // which covers the local() calls in SetUp and in the test bodies.
  exports::testing::PinnedZone zone_{"America/New_York"};
  InsightsNow now_;
};

// June 2025 up to now, and one meeting each side of it.
class DrillDownJune : public DrillDown {
protected:
  void SetUp() override {
    DrillDown::SetUp();
    // This meeting and "later" carry Zoom and 5 unassigned seconds, so either one would turn up in
    // the Zoom and mostUnmatched lists if the range let it through. "later" starts at 13:00, an
    // hour after now.
    stored("may", local(5, 30, 10h), local(5, 30, 11h), "May", 2, "Zoom", 5);
    // Ends an hour before it starts, which gives -3600 seconds.
    stored("e", local(6, 2, 10h), local(6, 2, 9h), "E", 1, std::nullopt, 0);
    stored("b", local(6, 16, 10h), local(6, 16, 11h), "B", 4, std::nullopt, 30);
    // Over by 07:30, before the week grid opens at 08:00, so it has a day and a size but no slot.
    stored("d", local(6, 17, 7h), local(6, 17, 7h + 30min), "D", 9, "Zoom", 0);
    // Runs from 08:45 to 09:10 and so touches two half hours, slot 1 (08:30) and slot 2 (09:00).
    stored("a", local(6, 17, 8h + 45min), local(6, 17, 9h + 10min), "A", 2, "Zoom", 0);
    // Has no title, so only the rollup is stored and the lists show it as "-".
    stored("c", local(6, 17, 14h), local(6, 17, 14h + 30min), std::nullopt, 0, "Teams", 10);
    stored("later", local(6, 18, 13h), local(6, 18, 14h), "Later", 2, "Zoom", 5);
  }
};

TEST_F(DrillDownJune, EverySelectionListsItsMeetingsInTheScreensOrder) {
  struct Case {
    const char* selection;
    const char* titles;
  };
  // The same Tuesday reads "D A -" as a day, earliest first, and "- A D" as a period, latest
  // first. The key 2025-06 matches nothing because this range steps in days. Slot 12 of weekday 1
  // is Tuesday 14:00, as 08:00 plus twelve half hours. People counts of 1, 2, 4, 9 and 0 land in
  // bands 0, 1, 2, 4 and 5. Application names are compared with their case, and mostUnmatched
  // leaves out meetings with 0 unassigned seconds.
  const std::vector<Case> cases = {
      {R"({"kind":"day","date":"2025-06-17"})", "D A -"},
      {R"({"kind":"day","date":"2025-05-30"})", ""},
      {R"({"kind":"period","key":"2025-06-17"})", "- A D"},
      {R"({"kind":"period","key":"2025-06"})", ""},
      {R"({"kind":"slot","weekday":1,"slot":1})", "A"},
      {R"({"kind":"slot","weekday":1,"slot":2})", "A"},
      {R"({"kind":"slot","weekday":1,"slot":0})", ""},
      {R"({"kind":"slot","weekday":1,"slot":3})", ""},
      {R"({"kind":"slot","weekday":0,"slot":5})", "B"},
      {R"({"kind":"slot","weekday":1,"slot":12})", "-"},
      {R"({"kind":"sizeBand","band":0})", "E"},
      {R"({"kind":"sizeBand","band":1})", "A"},
      {R"({"kind":"sizeBand","band":2})", "B"},
      {R"({"kind":"sizeBand","band":4})", "D"},
      {R"({"kind":"sizeBand","band":5})", "-"},
      {R"({"kind":"sizeBand","band":6})", ""},
      {R"({"kind":"app","app":"Zoom"})", "A D"},
      {R"({"kind":"app","app":"zoom"})", ""},
      {R"({"kind":"app","app":null})", "B E"},
      {R"({"kind":"app"})", "B E"},
      {R"({"kind":"mostUnmatched"})", "B -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    EXPECT_EQ(listed(c.selection), c.titles);
  }
}

TEST_F(DrillDownJune, RowsCarryTheStoredFigures) {
  auto rows = insights_meetings(pool(), InsightsRange::ThisMonth,
                                DaySelection{"2025-06-17"}, now_);
  ASSERT_TRUE(rows) << rows.error().message;
  // The doubled braces are fmt escapes for single ones. The .0 after each start time is written
  // out because the JSON prints whole doubles with it. The third row has a null id and title,
  // since only its rollup was stored.
  EXPECT_EQ(insights_meetings_json(*rows).dump(),
            fmt::format(R"([{{"meetingId":"d","title":"D","startedAt":{0}.0,"seconds":1800.0,)"
                        R"("people":9,"unassignedSeconds":0.0}},)"
                        R"({{"meetingId":"a","title":"A","startedAt":{1}.0,"seconds":1500.0,)"
                        R"("people":2,"unassignedSeconds":0.0}},)"
                        R"({{"meetingId":null,"title":null,"startedAt":{2}.0,"seconds":1800.0,)"
                        R"("people":0,"unassignedSeconds":10.0}}])",
                        local(6, 17, 7h), local(6, 17, 8h + 45min), local(6, 17, 14h)));
  auto backwards = insights_meetings(pool(), InsightsRange::ThisMonth, SizeBandSelection{0}, now_);
  ASSERT_TRUE(backwards) << backwards.error().message;
  ASSERT_EQ(backwards->size(), 1u);
  EXPECT_EQ((*backwards)[0].seconds, -3600); // kept as stored, not clamped
}

TEST_F(DrillDownJune, WeeksAreKeyedByTheirMonday) {
  // Ninety days walk in weeks: the key of a week is its Monday's date.
  EXPECT_EQ(listed(R"({"kind":"period","key":"2025-06-16"})", InsightsRange::Last90Days),
            "- A D B");
  // 17 June 2025 is a Tuesday, so it starts no week and matches nothing, although three meetings
  // took place on it.
  EXPECT_EQ(listed(R"({"kind":"period","key":"2025-06-17"})", InsightsRange::Last90Days), "");
  // Twelve months and all time step in months, so their keys have no day part.
  EXPECT_EQ(listed(R"({"kind":"period","key":"2025-05"})", InsightsRange::Last12Months), "May");
  EXPECT_EQ(listed(R"({"kind":"period","key":"2025-06"})", InsightsRange::AllTime),
            "- A D B E");
}

TEST_F(DrillDown, MostUnmatchedKeepsTheFiveLargestInLoadOrderOnTies) {
  // The index is both the title and the day offset: M0 is on 2 June and M7 on 9 June. M1 and M4
  // tie at 50 seconds, which puts the tie rule at the head of the list.
  const std::vector<double> unassigned = {5, 50, 0, 20, 50, 10, 30, 1};
  for (std::size_t i = 0; i < unassigned.size(); ++i)
    stored("m" + std::to_string(i), local(6, 2 + static_cast<int>(i), 10h),
           local(6, 2 + static_cast<int>(i), 11h), "M" + std::to_string(i), 2, std::nullopt,
           unassigned[i]);
  // Seven meetings have unmatched speech; M0 with 5 seconds and M7 with 1 fall to the limit of
  // five.
  EXPECT_EQ(listed(R"({"kind":"mostUnmatched"})"), "M1 M4 M6 M3 M5");
  exec("DELETE FROM insight_meeting WHERE unassignedSeconds > 5");
  // M0, M2 and M7 are left after the delete. M2 has 0 seconds and stays out even though there is
  // room for it.
  EXPECT_EQ(listed(R"({"kind":"mostUnmatched"})"), "M0 M7");
}

TEST_F(DrillDown, NothingInTheRangeIsAnEmptyList) {
  stored("old", local(1, 6, 10h), local(1, 6, 11h), "Old");
  // The meeting of 6 January lies outside both week ranges. Asking for its exact date does not
  // bring it back, because the range is applied as well as the selection; only all time reaches
  // it.
  EXPECT_EQ(listed(R"({"kind":"mostUnmatched"})", InsightsRange::ThisWeek), "");
  EXPECT_EQ(listed(R"({"kind":"day","date":"2025-01-06"})", InsightsRange::LastWeek), "");
  EXPECT_EQ(listed(R"({"kind":"day","date":"2025-01-06"})", InsightsRange::AllTime), "Old");
}

class DrillDownCommand : public testing::InsightLibrary {
protected:
  // Members are built in declaration order, so shell_ and runtime_ have to stay declared above
  // app_, which is constructed from them.
  DrillDownCommand() : runtime_(1, 1), app_(shell_, runtime_) {}
  void SetUp() override {
    InsightLibrary::SetUp();
    // The library's pool goes into the state before the state is registered with the app that
    // call() hands to the command.
    state_->db = pool_;
    app_.register_state(state_);
  }
  CommandResult call(Json args) {
    CommandContext context("db_insights_meetings", std::move(args), "main", app_);
    return db_insights_meetings_command(context);
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(DrillDownCommand, RefusesBadArgumentsBeforeAnyWork) {
  struct Case {
    Json args;
    const char* error;
  };
  // A value that cannot be read is reported with the parser's text behind a prefix naming the
  // argument and the command, while an absent argument gets a message of its own. The first two
  // cases have a valid range, so their error can only come from the selection.
  const std::vector<Case> cases = {
      {Json{{"range", "thisWeek"}, {"selection", {{"kind", "week"}}}},
       "invalid args `selection` for command `db_insights_meetings`: unknown variant `week`, "
       "expected one of `period`, `day`, `slot`, `sizeBand`, `app`, `mostUnmatched`"},
      {Json{{"range", "thisWeek"}, {"selection", {{"kind", "sizeBand"}, {"band", -1}}}},
       "invalid args `selection` for command `db_insights_meetings`: invalid value: integer "
       "`-1`, expected a non-negative integer"},
      {Json{{"range", "thisWeek"}}, "command db_insights_meetings missing required key selection"},
      {Json{{"selection", {{"kind", "mostUnmatched"}}}},
       "command db_insights_meetings missing required key range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = call(c.args);
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error().message, c.error);
  }
}

TEST_F(DrillDownCommand, AnswersAnArray) {
  // No meeting is stored, so the result has to be an empty array and not null or an error.
  auto answer = call(Json{{"range", "allTime"}, {"selection", {{"kind", "mostUnmatched"}}}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), "[]");
}

} // namespace
} // namespace vorma::app::insights
