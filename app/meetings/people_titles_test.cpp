/*
 * Checks how a meeting gets a title made from its people. One table drives the pure
 * roster-to-title function, and the fixture tests run the refresh, sweep and lookup functions
 * against a test library database. A fixture test calls start() to register settings and state,
 * inserts meetings, segments and participants as SQL rows, refreshes, and then compares the three
 * stored title columns. A recording hook shows which renames were passed on, and a log capture
 * shows which failures were reported.
 */
#include "app/meetings/people_titles.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_titles.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::meetings {
namespace {

// Someone with a time for their first words; such people are ordered by that time, ahead of those
// built by listed(), who have no time and are ordered by name.
TitlePerson spoke(const char* label, double at, bool user = false) { return {label, user, at}; }
TitlePerson listed(const char* label, bool user = false) { return {label, user, std::nullopt}; }

TEST(ComposePeopleTitle, NamesAndOrder) {
  struct Case {
    const char* what;
    std::vector<TitlePerson> roster;
    std::optional<std::string> title;
  };
  // A nullopt title means the roster gives no people title: nobody is left, the user is alone, or
  // more than three distinct people remain. Order is settled before duplicates are dropped, so Lee
  // at 2 comes before lee at 9 and the spelling "Lee" survives. Two speakers who both start at 1
  // keep their input order, which is why Zed stays ahead of Al.
  const Case cases[] = {
      {"speakers by first words, then listed people",
       {spoke("Dana", 12), listed("ari"), spoke("Lee", 3)},
       "Lee/Dana/ari"},
      {"the user first", {spoke("Lee", 1), spoke("Sam Park", 90, true)}, "Sam/Lee"},
      {"the user called You is left out", {spoke("You", 0, true), spoke("Lee", 4)}, "Lee"},
      {"the user called You alone", {spoke("You", 0, true)}, std::nullopt},
      {"the user alone", {spoke("Sam", 0, true)}, std::nullopt},
      {"You is only special for the user", {listed("You"), listed("Lee")}, "Lee/You"},
      {"shared short names keep whole names",
       {listed("Anna Berg"), listed("Anna Stone"), listed("Carl")},
       "Anna Berg/Anna Stone/Carl"},
      {"short names differ by letter case",
       {listed("anna Berg"), listed("Anna Stone")},
       "anna/Anna"},
      {"case-insensitive duplicates: the first in order wins",
       {spoke("lee", 9), spoke("Lee", 2)},
       "Lee"},
      {"labels are trimmed", {listed(" Lee\u00a0"), listed("Lee")}, "Lee"},
      {"blank and unnamed are dropped", {listed("  "), {std::nullopt, false, 1.0}}, std::nullopt},
      {"four names are too many",
       {listed("A"), listed("B"), listed("C"), listed("D")},
       std::nullopt},
      {"duplicates do not count towards the limit",
       {listed("A"), listed("a"), listed("B"), listed("C")},
       "A/B/C"},
      {"listed names sort by lower case", {listed("bo"), listed("Al"), listed("b")}, "Al/b/bo"},
      {"speakers never sort by name", {spoke("Zed", 1), spoke("Al", 1)}, "Zed/Al"},
  };
  // The cases share one assertion, so the description is streamed out to tell which of them
  // failed.
  for (const auto& c : cases)
    EXPECT_EQ(compose_people_title(c.roster), c.title) << c.what;
}

// Records each export refresh the people title hands on.
class Renames final : public TitleChangeHook {
public:
  // Flattens a call into one string so that a test can compare whole calls at once; a previous
  // title that was NULL in the row is spelled NULL.
  void refresh_exports_after_rename(AppHandle&, std::shared_ptr<AppState>, std::string id,
                                    std::string title, PreviousTitle previous,
                                    TitleAnnouncement) override {
    calls.push_back(fmt::format("{} {} (was {} at {})", id, title, previous.title.value_or("NULL"),
                                previous.started_at));
  }
  std::vector<std::string> calls;
};

class PeopleTitles : public database::testing::LibraryTest {
protected:
  PeopleTitles() : runtime_(1, 1), app_(shell_, runtime_) {}

  // The base set-up comes first because exec needs its database. The user's speaker row is given
  // the fixed id 'u' so that tests can refer to it like the other speakers.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("UPDATE speaker SET id = 'u' WHERE isUser = 1;"
         "INSERT INTO speaker (id, label, isUser) VALUES ('lee', 'Lee', 0), "
         "('dana', 'Dana', 0), ('ari', 'ari', 0), ('x1', 'X1', 0), ('x2', 'X2', 0)");
    // The test keeps its own pointer to the hook, so it can read the recorded calls after the app
    // has made them.
    app_.manage<TitleChangeHook>(renames_);
  }

  // Kept apart from SetUp so that a test can choose the setting. The state is registered last,
  // once its database and settings are in place.
  void start(bool people_titles_on = true) {
    settings::Settings settings = settings::default_settings();
    settings.name_meetings_after_people = people_titles_on;
    state_->db = pool_;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
    app_.register_state(state_);
  }

  // The three titles are pasted in as raw SQL, so a text value brings its own quotes ("'Lee'")
  // while NULL stays bare; id and state are quoted here. The fixed startedAt of 7 is the "at 7"
  // expected in the recorded renames.
  void meeting(std::string_view id, std::string_view title, std::string_view human = "NULL",
               std::string_view people = "NULL", std::string_view state = "ended") {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, title, humanTitle, peopleTitle) "
                     "VALUES ('{}', 7, '{}', {}, {}, {})",
                     id, state, title, human, people));
  }
  // The segment id is built from the arguments: said("m", "dana", 2) makes 'm-dana-2', which the
  // lookup by segment relies on. Repeating the same meeting, speaker and time would produce the
  // same id again.
  void said(std::string_view meeting, std::string_view speaker, double at) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, "
                     "createdAt) VALUES ('{}-{}-{}', '{}', '{}', 'mic', {}, {}, 0)",
                     meeting, speaker, at, meeting, speaker, at, at + 1));
  }
  // Adds someone to the meeting without any segment, so they count as listed rather than as a
  // speaker.
  void takes_part(std::string_view meeting, std::string_view speaker) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
                     "VALUES ('{}', '{}', 0)",
                     meeting, speaker));
  }
  // Gives title, humanTitle and peopleTitle in that order, joined by '|', with NULL written out.
  std::string titles(std::string_view id) {
    return rows(
        fmt::format("SELECT title, humanTitle, peopleTitle FROM meeting WHERE id = '{}'", id));
  }

  // Members are built in declaration order, and app_ takes the shell and the runtime in its
  // constructor, so both must stay declared above it.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<Renames> renames_ = std::make_shared<Renames>();
};

TEST_F(PeopleTitles, RosterGivesTitleAndHandsTheRenameOn) {
  start();
  meeting("m", "'New recording'");
  // Rows go in out of time order, so the title has to follow the segment times: Lee's two segments
  // count once and come before Dana's 12. The user speaks at 0 and still does not appear in the
  // title.
  said("m", "dana", 12);
  said("m", "lee", 3);
  said("m", "lee", 1);
  said("m", "u", 0);
  takes_part("m", "ari");
  refresh_people_title(app_, {"m"});
  EXPECT_EQ(titles("m"), "Lee/Dana/ari|NULL|Lee/Dana/ari");
  EXPECT_EQ(renames_->calls, (std::vector<std::string>{"m Lee/Dana/ari (was New recording at 7)"}));

  // The same roster again: nothing to write, nothing handed on.
  refresh_people_title(app_, {"m"});
  EXPECT_EQ(renames_->calls.size(), 1u);
}

TEST_F(PeopleTitles, GrowingRosterFallsBackToThePlaceholder) {
  start();
  // Title and peopleTitle are equal and humanTitle is NULL, which marks the title as one the
  // refresh may replace. Four listed people are one too many for a title, so the placeholder is
  // written to both columns.
  meeting("m", "'Lee/Dana/ari'", "NULL", "'Lee/Dana/ari'");
  for (const char* s : {"lee", "dana", "ari", "x1"})
    takes_part("m", s);
  refresh_people_title(app_, {"m"});
  EXPECT_EQ(titles("m"), "New recording|NULL|New recording");
}

TEST_F(PeopleTitles, ProtectedOrScheduledMeetingsAreUntouched) {
  start();
  meeting("human", "'Mine'", "'Mine'");
  // This title is neither the placeholder nor a stored people title, so the refresh has to leave
  // it alone.
  meeting("summary", "'Budget'");
  meeting("scheduled", "'New recording'", "NULL", "NULL", "scheduled");
  meeting("empty", "'New recording'");
  meeting("null", "NULL");
  for (const char* m : {"human", "summary", "scheduled"})
    takes_part(m, "lee");
  // Of the six ids only "null" is written: it has no title and nobody on its roster, so it gets
  // the placeholder. The id without a row is passed over and does not stop the batch.
  refresh_people_title(app_, {"human", "summary", "scheduled", "empty", "null", "missing"});
  EXPECT_EQ(titles("human"), "Mine|Mine|NULL");
  EXPECT_EQ(titles("summary"), "Budget|NULL|NULL");
  EXPECT_EQ(titles("scheduled"), "New recording|NULL|NULL");
  EXPECT_EQ(titles("empty"), "New recording|NULL|NULL"); // already equal: no write
  EXPECT_EQ(titles("null"), "New recording|NULL|New recording");
  EXPECT_EQ(renames_->calls, (std::vector<std::string>{"null New recording (was NULL at 7)"}));
}

TEST_F(PeopleTitles, SettingOffDoesNothing) {
  start(false);
  meeting("m", "'New recording'");
  takes_part("m", "lee");
  // The library core notes slow lock waits at debug level; nothing else may log.
  vorma::testing::LogCapture logs(log::Level::Info);
  // With the setting on, the listed Lee would replace the placeholder, so the unchanged row shows
  // that the setting was respected.
  refresh_people_title(app_, {"m"});
  refresh_people_titles_by_speaker(app_, "lee");
  EXPECT_EQ(titles("m"), "New recording|NULL|NULL");
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(PeopleTitles, BySegmentRefreshesItsMeeting) {
  start();
  meeting("m", "'New recording'");
  said("m", "dana", 2);
  // The library core notes slow lock waits at debug level; nothing else may log.
  vorma::testing::LogCapture logs(log::Level::Info);
  // A segment id that matches no row is an ordinary outcome: no title changes and no log line
  // appears.
  refresh_people_titles_by_segment(app_, "gone");
  EXPECT_EQ(titles("m"), "New recording|NULL|NULL");
  EXPECT_TRUE(logs.lines().empty());
  refresh_people_titles_by_segment(app_, "m-dana-2");
  EXPECT_EQ(titles("m"), "Dana|NULL|Dana");
}

TEST_F(PeopleTitles, BySpeakerFindsOnlyStillPeopleTitledMeetings) {
  start();
  // The first two meetings differ in how Lee belongs to them, as a participant and through a
  // segment, and both must be found. "placeholder" has no stored people title, "renamed" has a
  // human title, and "other" does not involve Lee.
  meeting("people", "'Lee'", "NULL", "'Lee'");
  meeting("spoke", "'Lee'", "NULL", "'Lee'");
  meeting("placeholder", "'New recording'");
  meeting("renamed", "'Lee'", "'Lee'", "'Lee'");
  meeting("other", "'Dana'", "NULL", "'Dana'");
  for (const char* m : {"people", "placeholder", "renamed"})
    takes_part(m, "lee");
  said("spoke", "lee", 1);
  takes_part("other", "dana");

  auto found = people_title_sweep(*state_, "lee");
  ASSERT_TRUE(found) << found.error().message;
  // Sorted here so that the assertion does not depend on the order in which the sweep returns ids.
  std::sort(found->begin(), found->end());
  EXPECT_EQ(*found, (std::vector<std::string>{"people", "spoke"}));

  exec("UPDATE speaker SET label = 'Leona' WHERE id = 'lee'");
  refresh_people_titles_by_speaker(app_, "lee");
  EXPECT_EQ(titles("people"), "Leona|NULL|Leona");
  EXPECT_EQ(titles("spoke"), "Leona|NULL|Leona");
  EXPECT_EQ(titles("placeholder"), "New recording|NULL|NULL");
  EXPECT_EQ(titles("other"), "Dana|NULL|Dana");
}

TEST_F(PeopleTitles, FailuresAreLoggedAndTheNextMeetingStillRuns) {
  start();
  meeting("a", "'New recording'");
  meeting("b", "'New recording'");
  takes_part("a", "lee");
  takes_part("b", "dana");
  // Refuses title updates for meeting a alone, which makes a real database error. Since a comes
  // first in the list, b being titled shows that the loop carried on.
  exec("CREATE TRIGGER refuse BEFORE UPDATE OF title ON meeting WHEN OLD.id = 'a' "
       "BEGIN SELECT RAISE(ABORT, 'locked'); END");
  vorma::testing::LogCapture logs;
  refresh_people_title(app_, {"a", "b"});
  EXPECT_TRUE(logs.contains("People title refresh failed for a: Failed to update title for a: "
                            "locked"));
  EXPECT_EQ(titles("a"), "New recording|NULL|NULL");
  EXPECT_EQ(titles("b"), "Dana|NULL|Dana");
}

TEST_F(PeopleTitles, LookupFailureIsLoggedAndGivesNothing) {
  start();
  vorma::testing::LogCapture logs;
  // The lookup is passed in as a function, so the test can force each kind of failure without
  // damaging the database.
  auto found = lookup_people_titles(
      app_, "k", [](AppState&, std::string_view key) -> Result<std::vector<std::string>> {
        return fail("no lookup for {}", key);
      });
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(logs.contains("People title lookup failed: no lookup for k"));
  found = lookup_people_titles(app_, "k",
                               [](AppState&, std::string_view) -> Result<std::vector<std::string>> {
                                 // An exception must not reach the caller: it is logged under a
                                 // different message from a returned error, and the result is
                                 // again an empty list.
                                 throw std::runtime_error("boom");
                               });
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(logs.contains("People title lookup join error: boom"));
}

} // namespace
} // namespace vorma::app::meetings
