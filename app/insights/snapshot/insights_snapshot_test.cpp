/*
 * Runs the insights snapshot against a test library, with the time zone pinned to New York and
 * `now` fixed at noon on a Wednesday, so expected dates can be written out. The fixture reaches
 * the same database in two ways: snapshot() calls the builder directly with the fixed instant,
 * while fetch() goes through the app command and its registered state and worker wake-up. Both
 * give JSON, which the tests compare by value or check against the key lists below. Each test
 * first fills the library with meetings, dictations or planned meetings, then asks for ranges.
 */
#include "app/insights/snapshot/insights_snapshot.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/neighbours.h"
#include "app/export/testing/pinned_zone.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/insights/commands/insights_commands.h"
#include "app/insights/snapshot/snapshot_json.h"
#include "app/insights/testing/insight_library.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::insights {
namespace {

using namespace std::chrono_literals;

// Wednesday 2025-06-18 12:00 in New York (16:00 UTC).
constexpr double kNow = 1750262400;

// Depends on the local zone at the time of the call, so it belongs inside tests, where the fixture
// has pinned it: there june(18, 12h) equals kNow.
double local(int year, int month, int day, std::chrono::minutes time) {
  return local_timestamp(LocalDate{date::year{year} / month / day}, time);
}
double june(int day, std::chrono::minutes time) { return local(2025, 6, day, time); }

// The JSON type a reader sees, "?" marking a null where one is allowed.
std::string type_of(const OrderedJson& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  // Integers and reals are kept apart: 0 is "integer" and 0.0 is "number". Dumping writes a real
  // zero as 0.0, so the difference survives being parsed again.
  if (value.is_number_integer()) return "integer";
  if (value.is_number_float()) return "number";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  return "object";
}

using Shape = std::vector<std::pair<std::string, std::string>>;

// Checks the keys of `object` in order and each value's type: "number?"
// also takes null.
void expect_shape(const OrderedJson& object, const Shape& shape, const std::string& where) {
  SCOPED_TRACE(where);
  // A failed ASSERT leaves this function alone; the calling test goes on to its next check.
  ASSERT_TRUE(object.is_object()) << object.dump();
  std::vector<std::string> keys, expected_keys;
  for (const auto& [key, value] : object.items())
    keys.push_back(key);
  for (const auto& [key, type] : shape)
    expected_keys.push_back(key);
  // Comparing the full lists catches a missing, extra or moved key. It also has to pass before the
  // loop below, because indexing a const object with an absent key is undefined.
  ASSERT_EQ(keys, expected_keys);
  for (const auto& [key, type] : shape) {
    const std::string found = type_of(object[key]);
    // "number?" is cut to "number" and accepts either that or null; a plain "number" fails on
    // null.
    const bool nullable = type.back() == '?';
    const std::string base = nullable ? type.substr(0, type.size() - 1) : type;
    EXPECT_TRUE(found == base || (nullable && found == "null"))
        << key << " is " << found << ", expected " << type;
  }
}

// The order of entries is part of the check, so a key added to the JSON needs its entry at the
// same position here. `deltas` and `previous` are null for all time, and `firstDay` is null in an
// empty library.
const Shape kSnapshotShape = {
    {"range", "string"},         {"start", "number"},           {"end", "number"},
    {"totals", "object"},        {"deltas", "object?"},         {"previous", "object?"},
    {"unit", "string"},          {"series", "array"},           {"week", "object"},
    {"circle", "object"},        {"points", "array"},           {"pointTotal", "integer"},
    {"distributions", "object"}, {"daySeconds", "array"},       {"firstDay", "string?"},
    {"scheduled", "array"},      {"dictation", "object"},       {"meetings", "object"},
    {"people", "array"},         {"firstTimePeople", "integer"}, {"records", "object"},
    {"empty", "boolean"},        {"counting", "integer"},
};

// Also describes `previous`, which has the same keys. Counts and sums are zero when there is no
// data, while medians, shares and rates may be null.
const Shape kTotalsShape = {
    {"meetingCount", "integer"},
    {"meetingSeconds", "number"},
    {"medianMeetingSeconds", "number?"},
    {"medianMeetingSize", "number?"},
    {"speechSeconds", "number"},
    {"yourSpeechSeconds", "number"},
    {"yourWords", "integer"},
    {"unassignedSeconds", "number"},
    {"yourShare", "number?"},
    {"questionsAsked", "integer"},
    {"questionsAnswered", "integer"},
    {"peopleMet", "integer"},
    {"dictationWords", "integer"},
    {"dictationCount", "integer"},
    {"dictationMs", "integer"},
    {"dictationDays", "integer"},
    {"dictationWordsPerMinute", "number?"},
    {"wordsPerDictation", "number?"},
    {"matchedShare", "number?"},
};

// Each figure can be null by itself, even when the `deltas` object is present.
const Shape kDeltasShape = {
    {"meetingCount", "number?"},   {"meetingSeconds", "number?"}, {"yourSharePoints", "number?"},
    {"dictationWords", "number?"}, {"dictationCount", "number?"}, {"dictationMs", "number?"},
};

const Shape kSeriesPointShape = {
    {"key", "string"},      {"dictationWords", "integer"}, {"meetingSeconds", "number"},
    {"meetingCount", "integer"}, {"yourShare", "number?"}, {"future", "boolean"},
};

// `end` is never null here, although a planned meeting may be stored without one; the start plus
// half an hour stands in.
const Shape kScheduledShape = {{"title", "string?"}, {"start", "number"}, {"end", "number"}};

// Counts the wake-ups the fetch command gives the worker.
class CountingWake final : public database::InsightsWake {
public:
  void wake() override { ++wakes; }
  std::atomic<int> wakes{0};
};

// Joins the library's database to an app handle, so that rows written by a test are seen by direct
// calls and by the command alike.
class Snapshot : public testing::InsightLibrary {
protected:
  // app_ takes shell_ and runtime_, so both must stay declared before it: members are built in
  // declaration order, whatever this list says.
  Snapshot() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    // Comes first because the next line takes pool_ as it stands at that moment.
    InsightLibrary::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    app_.manage<database::InsightsWake>(wake_);
    // chrono::seconds holds whole numbers, hence the cast; kNow has no fraction to lose. In the
    // pinned zone this gives 18 June as `today` and 12 hours as the time of day.
    auto now = insights_now(std::chrono::system_clock::time_point{
        std::chrono::seconds{static_cast<long long>(kNow)}});
    ASSERT_TRUE(now) << now.error().message;
    now_ = *now;
  }

  OrderedJson snapshot(InsightsRange range) {
    auto built = insights_snapshot(pool(), range, now_);
    // An error comes back as a JSON string, so a test's is_object check fails and its dump shows
    // the message.
    if (!built) return OrderedJson("error: " + built.error().message);
    return insights_snapshot_json(*built);
  }

  // The arguments carry no instant and now_ is not passed on, so tests using this check counts,
  // errors and the range name rather than dates.
  CommandResult fetch(Json args) {
    CommandContext call("db_fetch_insights", std::move(args), "main", app_);
    return db_fetch_insights_command(call);
  }

  // A meeting planned for later, by its planned start or, without one, its
  // start.
  void scheduled(const std::string& id, std::optional<double> planned_start, double started_at,
                 std::optional<std::string> planned_title, std::optional<std::string> title,
                 std::optional<double> planned_end = std::nullopt) {
    // The 'scheduled' state is what the snapshot's query filters on. startedAt is required here
    // while scheduledStartAt may be absent, since the query falls back from the second to the
    // first.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, scheduledTitle, "
                     "scheduledStartAt, scheduledEndAt) VALUES ({}, {}, {}, 'scheduled', {}, {}, "
                     "{})",
                     testing::sql_text(id), testing::sql_text(title), testing::sql_real(started_at),
                     testing::sql_text(planned_title), testing::sql_real(planned_start),
                     testing::sql_real(planned_end)));
  }

  // A counted meeting with one line of the user's and one of Ann's.
  void spoken_meeting(const std::string& id, double started_at, double seconds) {
    // The lines name the speakers "me" and "ann", which the tests add before calling this. For 600
    // seconds the positions passed are 0 and 150 for "me", 150 and 300 for "ann".
    ended_meeting(id, started_at, started_at + seconds, {.title = "Meeting " + id});
    line(id, "me", 0, seconds / 4, "Shall we start?");
    line(id, "ann", seconds / 4, seconds / 2, "Yes let us");
  }

  // Declared before the other members, so it is built ahead of them and destroyed after them.
  exports::testing::PinnedZone zone_{"America/New_York"};
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  // Shared with app_, so a test can read the count after the command has run.
  std::shared_ptr<CountingWake> wake_ = std::make_shared<CountingWake>();
  InsightsNow now_;
};

TEST_F(Snapshot, AnEmptyLibraryAnswersZerosAndAFullSeries) {
  const OrderedJson answer = snapshot(InsightsRange::ThisMonth);
  ASSERT_TRUE(answer.is_object()) << answer.dump();
  EXPECT_EQ(answer["empty"], true);
  EXPECT_EQ(answer["counting"], 0);
  EXPECT_TRUE(answer["firstDay"].is_null());
  EXPECT_TRUE(answer["scheduled"].empty());
  const OrderedJson& totals = answer["totals"];
  EXPECT_EQ(totals["meetingCount"], 0);
  EXPECT_EQ(totals["meetingSeconds"], 0.0);
  EXPECT_EQ(totals["dictationWords"], 0);
  // With no meetings or dictations these have nothing to be taken from, so they are null, which a
  // reader can tell from a measured zero.
  for (const char* key : {"medianMeetingSeconds", "medianMeetingSize", "yourShare",
                          "dictationWordsPerMinute", "wordsPerDictation", "matchedShare"})
    EXPECT_TRUE(totals[key].is_null()) << key;
  EXPECT_EQ(answer["unit"], "day");
  ASSERT_EQ(answer["series"].size(), 30u); // every day of June
  for (const OrderedJson& step : answer["series"]) {
    EXPECT_EQ(step["meetingCount"], 0);
    EXPECT_EQ(step["meetingSeconds"], 0.0);
    EXPECT_EQ(step["dictationWords"], 0);
    EXPECT_TRUE(step["yourShare"].is_null());
  }
  EXPECT_EQ(answer["series"][0]["key"], "2025-06-01");
  // The series starts on the 1st, so the index is the day of the month less one: 17 is the 18th.
  // Today itself does not count as future.
  EXPECT_EQ(answer["series"][17]["future"], false); // today
  EXPECT_EQ(answer["series"][18]["future"], true);
}

TEST_F(Snapshot, AllTimeStartsAtZeroWithNothingToCompare) {
  const OrderedJson answer = snapshot(InsightsRange::AllTime);
  ASSERT_TRUE(answer.is_object()) << answer.dump();
  EXPECT_EQ(answer["range"], "allTime");
  EXPECT_EQ(answer["start"], 0.0);
  // An exact comparison works because kNow is a whole number of seconds and passes through
  // milliseconds unchanged.
  EXPECT_EQ(answer["end"], kNow);
  EXPECT_TRUE(answer["deltas"].is_null());
  EXPECT_TRUE(answer["previous"].is_null());
}

TEST_F(Snapshot, ThisWeekAndThisMonthListWhatIsStillToCome) {
  // The plain start on 1 June is already past, so this one is listed through its planned start
  // alone; its planned title likewise wins over the stored one.
  scheduled("standup", june(19, 9h), june(1, 0min), "Standup", "stored title", june(19, 10h));
  // Has neither planned start, title nor end, to exercise each fallback; its start is three hours
  // after `now`.
  scheduled("bare", std::nullopt, june(18, 15h), std::nullopt, std::nullopt);
  scheduled("sunday", june(22, 23h + 30min), june(22, 23h + 30min), std::nullopt, "Late");
  // Starts exactly at the week's exclusive end, so it is left out of the week and appears in the
  // month.
  scheduled("monday", june(23, 0min), june(23, 0min), std::nullopt, "Next week");
  // One hour before `now`, so it is missing from both lists although its state is still
  // 'scheduled'.
  scheduled("earlier", june(18, 11h), june(18, 11h), std::nullopt, "Already begun");
  scheduled("july", local(2025, 7, 1, 9h), local(2025, 7, 1, 9h), std::nullopt, "July");
  // Lies inside the week but has been held, so the state filter drops it.
  ended_meeting("held", june(19, 9h), june(19, 10h), {.title = "Not scheduled"});

  auto titles = [](const OrderedJson& answer) {
    std::string out;
    for (const OrderedJson& item : answer["scheduled"])
      out += (out.empty() ? "" : ",") + (item["title"].is_null() ? std::string("null")
                                                                  : item["title"].get<std::string>());
    return out;
  };
  const OrderedJson week = snapshot(InsightsRange::ThisWeek);
  // Ordered by effective start, not by insertion: 18 June 15:00, then 19 June 09:00, then 22 June
  // 23:30.
  EXPECT_EQ(titles(week), "null,Standup,Late");
  ASSERT_EQ(week["scheduled"].size(), 3u);
  for (const OrderedJson& item : week["scheduled"])
    expect_shape(item, kScheduledShape, "scheduled item");
  EXPECT_EQ(week["scheduled"][0]["start"], june(18, 15h));
  // Without a planned end the item lasts 1800 seconds from its start.
  EXPECT_EQ(week["scheduled"][0]["end"], june(18, 15h) + 1800);
  EXPECT_EQ(week["scheduled"][1]["start"], june(19, 9h));
  EXPECT_EQ(week["scheduled"][1]["end"], june(19, 10h));

  EXPECT_EQ(titles(snapshot(InsightsRange::ThisMonth)), "null,Standup,Late,Next week");
  // For these ranges read_scheduled returns before it queries, even though planned meetings exist.
  for (InsightsRange other : {InsightsRange::LastWeek, InsightsRange::Last7Days,
                              InsightsRange::AllTime, InsightsRange::Last30Days})
    EXPECT_EQ(titles(snapshot(other)), "") << insights_range_name(other);
}

TEST_F(Snapshot, FirstDayIsTheEarliestStoredMeetingEvenADeletedOne) {
  // The first day comes from the smallest start in insight_meeting, with no join to the meeting
  // table and no range filter, so this row decides it even for this week, fifteen months later.
  rollup({.meeting_id = "gone", .started_at = local(2024, 3, 5, 10h),
          .ended_at = local(2024, 3, 5, 11h), .speech_seconds = 60, .frozen = true});
  speaker("me", "Me", /*is_user=*/true);
  speaker("ann", "Ann");
  spoken_meeting("recent", june(17, 10h), 600);
  for (InsightsRange range : {InsightsRange::ThisWeek, InsightsRange::LastMonth,
                              InsightsRange::AllTime}) {
    const OrderedJson answer = snapshot(range);
    EXPECT_EQ(answer["firstDay"], "2024-03-05") << insights_range_name(range);
    // Last month holds no meeting at all here, yet `empty` is false, because it speaks of the
    // whole library.
    EXPECT_EQ(answer["empty"], false);
  }
}

TEST_F(Snapshot, ALongQueueIsLeftToTheWorkerAndWakesIt) {
  speaker("me", "Me", /*is_user=*/true);
  speaker("ann", "Ann");
  // Days run from 1 to 17 and then start again, so 1 to 13 June get two meetings each and 14 to 17
  // June one. The added minute per step keeps all starts distinct, which makes the newest-first
  // order definite.
  for (int i = 0; i < 30; ++i)
    spoken_meeting(fmt::format("m{:02}", i), june(1 + i % 17, 9h + i * 1min), 600);
  ASSERT_EQ(rows("SELECT COUNT(*) FROM insight_dirty"), "30");

  auto first = fetch(Json{{"range", "thisMonth"}});
  ASSERT_TRUE(first) << first.error().message;
  // 30 queued less the 25 that one snapshot recomputes.
  EXPECT_EQ((*first)["counting"], 5);
  // Six meetings fall on 1 to 3 June and 24 later, so the 25 recomputed are those 24 and the later
  // one of 3 June; nothing from 4 June on may still be queued.
  EXPECT_EQ(wake_->wakes, 1);
  // The newest meetings went first.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM insight_dirty d JOIN meeting m ON m.id = d.meetingId "
                 "WHERE m.startedAt >= " +
                 testing::sql_real(june(4, 0min))),
            "0");

  auto second = fetch(Json{{"range", "thisMonth"}});
  ASSERT_TRUE(second) << second.error().message;
  // The five left over fit within the limit, so the queue is empty and the wake count below stays
  // at 1.
  EXPECT_EQ((*second)["counting"], 0);
  EXPECT_EQ(wake_->wakes, 1);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM insight_meeting"), "30");
}

TEST_F(Snapshot, TheCommandNeedsARangeAndReadsAnyOtherTextAsThirtyDays) {
  // Leaving the key out is an error, unlike giving it a text that names no range.
  auto missing = fetch(Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command db_fetch_insights missing required key range");
  // "week" is not a range name and still succeeds, with the same answer as the real name
  // "last30Days".
  for (const char* text : {"", "week", "last30Days"}) {
    auto answer = fetch(Json{{"range", text}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["range"], "last30Days") << text;
  }
}

TEST_F(Snapshot, EveryRangeAnswersTheFullShape) {
  speaker("me", "Me", /*is_user=*/true);
  speaker("ann", "Ann");
  // The meetings lie in this week, last month and last year, so short and long ranges cover
  // different sets of them while the shape has to stay the same.
  spoken_meeting("this-week", june(17, 10h), 1800);
  spoken_meeting("last-month", local(2025, 5, 20, 14h), 3600);
  spoken_meeting("last-year", local(2024, 9, 2, 9h), 1200);
  dictation("d1", june(16, 9h), 40, 20000, "Mail");
  dictation("d2", local(2025, 5, 21, 16h), 12, 6000);
  scheduled("planned", june(19, 9h), june(19, 9h), "Planned", std::nullopt);

  for (InsightsRange range :
       {InsightsRange::ThisWeek, InsightsRange::LastWeek, InsightsRange::ThisMonth,
        InsightsRange::LastMonth, InsightsRange::Last7Days, InsightsRange::Last90Days,
        InsightsRange::Last12Months, InsightsRange::AllTime, InsightsRange::Last30Days}) {
    // Names the range in failure messages and is also the expected value of the `range` key.
    const std::string name(insights_range_name(range));
    // What the front end reads back, with the key order kept.
    const OrderedJson read = OrderedJson::parse(snapshot(range).dump());
    expect_shape(read, kSnapshotShape, name);
    EXPECT_EQ(read["range"], name);
    EXPECT_EQ(read["empty"], false);
    expect_shape(read["totals"], kTotalsShape, name + " totals");
    // All time starts at zero and has no earlier period, so both comparisons are null rather than
    // objects.
    if (range == InsightsRange::AllTime) {
      EXPECT_TRUE(read["deltas"].is_null());
      EXPECT_TRUE(read["previous"].is_null());
    } else {
      expect_shape(read["deltas"], kDeltasShape, name + " deltas");
      expect_shape(read["previous"], kTotalsShape, name + " previous");
    }
    // Without this an empty series would pass, as the loop below would check nothing.
    ASSERT_FALSE(read["series"].empty()) << name;
    for (const OrderedJson& step : read["series"])
      expect_shape(step, kSeriesPointShape, name + " series");
    // May run over no items, since ranges other than this week and this month list nothing; the
    // size check after the loop proves that this week has one.
    for (const OrderedJson& item : read["scheduled"])
      expect_shape(item, kScheduledShape, name + " scheduled");
  }
  const OrderedJson week = snapshot(InsightsRange::ThisWeek);
  // The week began on Monday 16 June, so it holds the meeting of the 17th and the 40 words of the
  // 16th. The planned meeting is listed but not counted, and May's 12 words stay out.
  EXPECT_EQ(week["totals"]["meetingCount"], 1);
  EXPECT_EQ(week["totals"]["dictationWords"], 40);
  EXPECT_EQ(week["scheduled"].size(), 1u);
  EXPECT_EQ(week["firstDay"], "2024-09-02");
}

} // namespace
} // namespace vorma::app::insights
