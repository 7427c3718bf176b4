/*
 * Runs both removal commands against a fixture library that also has live matchers and a live
 * roster, and compares rows, in-memory state and events after each call. Deleting acts on the
 * whole library, so its tests look at lines, participants, locks and matchers together.
 * Unassigning acts on one meeting, so its tests contrast a finished meeting with the one being
 * recorded. Emitted events pile up for the length of a test, which is why tests that run a command
 * repeatedly remember where they started. Event payloads are compared as exact text, including the
 * order of keys and domains.
 */
#include "app/speaker/commands/speaker_removal.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/testing/participant_fixture.h"

namespace vorma::app::speaker::commands {
namespace {

using testing::participants::kOther;
using testing::rematch::kMeeting;
using Names = std::vector<std::string>;

// The list without a lock change. When a lock is released, "meetingChrome" follows at the end, so
// those tests spell out the longer text.
constexpr std::string_view kDeleteDomains =
    R"({"domains":["meetings","upcoming","speakers","speakerGroups","transcript","insights"]})";
constexpr std::string_view kUnassignDomains =
    R"({"domains":["meetings","upcoming","speakers","participants","transcript"]})";

// "ana" and "bo" (colours 4 and 6) in the fixture's meeting; both live
// matchers hold both voices.
class SpeakerRemoval : public testing::participants::ParticipantLibrary {
protected:
  // Both voices are loaded into both matchers so that a later absence can be put down to the
  // command under test.
  void SetUp() override {
    ParticipantLibrary::SetUp();
    for (auto* matcher : {state_->active_matcher.get(), state_->candidate_matcher.get()})
      testing::rematch::fill_bank(*matcher,
                                  {{"ana", space_.axis("ana")}, {"bo", space_.axis("bo")}});
  }

  // The default sends `reassignTo` as an explicit null, which deletes; a speaker id there merges
  // instead.
  CommandResult delete_speaker(std::string_view speaker, Json reassign_to = nullptr) {
    return call("db_delete_speaker", Json{{"speakerId", speaker}, {"reassignTo", reassign_to}},
                db_delete_speaker_command);
  }
  CommandResult unassign(std::string_view meeting, std::string_view speaker) {
    return call("db_bulk_unassign_speaker_segments",
                Json{{"meetingId", meeting}, {"speakerId", speaker}},
                db_bulk_unassign_speaker_segments_command);
  }

  // Sets the flag directly in the table. Who keeps the channel is decided by the participants that
  // a test adds with "system".
  void lock_system(std::string_view meeting) {
    exec(fmt::format("UPDATE meeting SET systemLocked = 1 WHERE id = '{}'", meeting));
  }
  // Call it after `go_live`, as the tests here do. The entry is created as a suggestion first and
  // its kind then overwritten under the roster's lock; `at` throws if the entry was not created.
  void on_roster(std::string_view speaker, RosterKind kind) {
    suggest_on_roster(speaker, "system");
    state_->live_roster->lock()->entries.at(std::string(speaker)).kind = kind;
  }
  // True when either matcher has the voice. A false result therefore proves that it is gone from
  // both, while a true one does not prove that both still have it.
  bool in_matchers(std::string_view speaker) {
    return matcher_has_speaker(*state_->active_matcher, speaker) ||
           matcher_has_speaker(*state_->candidate_matcher, speaker);
  }
  // Doubled braces are literal ones in a format string. The keys stand in the order in which the
  // command writes them.
  std::string dismissed(std::string_view meeting, std::string_view speaker) const {
    return fmt::format(R"({{"meetingId":"{}","speakerId":"{}"}})", meeting, speaker);
  }
  // The user's speaker comes with the base fixture, so its id has to be looked up.
  std::string user_id() { return rows("SELECT id FROM speaker WHERE isUser = 1"); }
  // The events from the `from`-th emitted one on: "name payload".
  Names emitted_from(std::size_t from) const {
    // Copies from the given position to the end; a position equal to the count gives an empty
    // list.
    Names out;
    const auto all = shell_.emitted();
    for (std::size_t i = from; i < all.size(); ++i)
      out.push_back(all[i].event + " " + all[i].payload.dump());
    return out;
  }
};

TEST_F(SpeakerRemoval, DeleteRefusalsAreTheErrorWithNothingChangedOrEmitted) {
  // Gives ana something in each place a delete would touch: a line, a participant row, both
  // matchers and the live roster. A refusal that came too late would show in one of them.
  store_line({.id = "s1", .speaker = "ana"});
  participant(kMeeting, "ana");
  go_live(kMeeting);
  on_roster("ana", RosterKind::Maybe);
  // `arrange` and `speaker` are functions so that they run inside the loop, when their case is
  // reached. `error` is a prefix, because the unreadable-flag messages go on with the database's
  // own text.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> speaker;
    Json target;
    std::string error;
  } cases[] = {
      {"the user's speaker", [] {}, [this] { return user_id(); }, nullptr,
       "Cannot delete the user speaker"},
      {"the user's speaker merged", [] {}, [this] { return user_id(); }, "bo",
       "Cannot delete the user speaker"},
      {"a merge into itself", [] {}, [] { return "ana"; }, "ana",
       "Cannot merge a speaker into itself"},
      {"an unreadable user flag",
       [this] { exec("UPDATE speaker SET isUser = 'unknown' WHERE id = 'ana'"); },
       [] { return "ana"; }, nullptr, "Failed to read speaker ana before deleting it: "},
      {"an unreadable user flag merged",
       [this] { exec("UPDATE speaker SET isUser = 'unknown' WHERE id = 'ana'"); },
       [] { return "ana"; }, "bo", "Failed to read speaker ana before deleting it: "},
  };
  for (const auto& c : cases) {
    // Undoes the previous case: SQLite accepts the text 'unknown' in this column, and left in
    // place it would make the later cases fail for the wrong reason.
    exec("UPDATE speaker SET isUser = 0 WHERE id = 'ana'");
    c.arrange();
    auto done = delete_speaker(c.speaker(), c.target);
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error().message.starts_with(c.error))
        << c.name << ": " << done.error().message;
    // Counts bo too, since a refused merge must leave its target alone as well.
    EXPECT_EQ(rows("SELECT count(*) FROM speaker WHERE id IN ('ana', 'bo')"), "2") << c.name;
    EXPECT_EQ(stored("s1"), "ana|0|matched|NULL") << c.name;
    EXPECT_TRUE(in_matchers("ana")) << c.name;
    EXPECT_TRUE(state_->live_roster->lock()->entries.contains("ana")) << c.name;
    // Nothing clears the events between cases, so this covers the cases before it too.
    EXPECT_TRUE(shell_.emitted().empty()) << c.name;
  }
  // Fails while the arguments are read, before the state or the library is asked for.
  auto missing = call("db_delete_speaker", Json::object(), db_delete_speaker_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command db_delete_speaker missing required key speakerId");
}

TEST_F(SpeakerRemoval, ADeleteAnnouncesTheSweptLinesAndTheDroppedSuggestionAfterTheChange) {
  // The locked system channel keeps "bo": the deleted speaker's line goes to him.
  lock_system(kMeeting);
  participant(kMeeting, "ana", "system");
  participant(kMeeting, "bo", "system");
  // The line starts out as ana's. Once she is deleted, bo is the one participant left on the
  // locked channel, so the sweep gives it to him with the kind `locked` and the manual flag at 0.
  store_line({.id = "s1", .speaker = "ana"});
  go_live(kMeeting);
  on_roster("ana", RosterKind::Maybe);

  auto done = delete_speaker("ana");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(rows("SELECT count(*) FROM speaker WHERE id = 'ana'"), "0");
  EXPECT_EQ(stored("s1"), "bo|0|locked|NULL");
  EXPECT_FALSE(in_matchers("ana"));
  EXPECT_TRUE(in_matchers("bo"));
  EXPECT_FALSE(state_->live_roster->lock()->entries.contains("ana"));

  EXPECT_EQ(names(),
            (Names{"db:invalidated", "speaker:batch_assigned", "speaker:candidate_dismissed"}));
  // No "meetingChrome" here: bo still holds the channel, so the lock stays.
  EXPECT_EQ(events("db:invalidated"), Names{std::string(kDeleteDomains)});
  // The colour 6 and the label are bo's own. A locked assignment has no confidence and no
  // runner-up, so both are null.
  EXPECT_EQ(events("speaker:batch_assigned"),
            Names{R"({"assignments":[{"assignmentKind":"locked","confidence":null,)"
                  R"("manualAssignment":false,"runnerUp":null,"segmentId":"s1","speakerColor":6,)"
                  R"("speakerId":"bo","speakerLabel":"L-bo"}],"unassignments":[]})"});
  EXPECT_EQ(events("speaker:candidate_dismissed"), Names{dismissed(kMeeting, "ana")});
}

TEST_F(SpeakerRemoval, AnEmptiedLockedChannelAddsTheMeetingChrome) {
  lock_system(kOther);
  // ana is alone on the locked channel. Deleting her leaves nobody to hold it, so the lock is
  // released; with no lines stored, no batch event follows.
  participant(kOther, "ana", "system");
  auto done = delete_speaker("ana");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(rows(fmt::format("SELECT systemLocked FROM meeting WHERE id = '{}'", kOther)), "0");
  EXPECT_EQ(names(), Names{"db:invalidated"});
  EXPECT_EQ(events("db:invalidated"),
            Names{R"({"domains":["meetings","upcoming","speakers","speakerGroups","transcript",)"
                  R"("insights","meetingChrome"]})"});
}

TEST_F(SpeakerRemoval, AMissingSpeakerIsDeletedWithOnlyTheInvalidation) {
  // The null target is a delete and "bo" a merge; an unknown source is accepted in both.
  for (Json target : {Json(nullptr), Json("bo")}) {
    const std::size_t before = shell_.emitted().size();
    auto done = delete_speaker("ghost", target);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(emitted_from(before), Names{"db:invalidated " + std::string(kDeleteDomains)})
        << target;
  }
  // The user, ana and bo: the merge of an unknown speaker did not cost the target its row.
  EXPECT_EQ(rows("SELECT count(*) FROM speaker"), "3");
}

TEST_F(SpeakerRemoval, AMergeMovesTheLinesToTheTargetAndForgetsTheSource) {
  // One line placed by hand and one matched, to show that a merge changes the speaker but keeps
  // how the line was assigned.
  store_line({.id = "s1", .speaker = "ana", .manual = true});
  store_line({.id = "s2", .speaker = "ana", .start = 20});
  participant(kMeeting, "ana");
  participant(kMeeting, "bo");
  auto done = delete_speaker("ana", "bo");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(stored("s1"), "bo|1|manual|NULL");
  EXPECT_EQ(stored("s2"), "bo|0|matched|NULL");
  // Both speakers were listed in the meeting; after the merge their two rows have become one.
  EXPECT_EQ(rows("SELECT speakerId FROM meeting_participant"), "bo");
  EXPECT_FALSE(in_matchers("ana"));
  // Moved lines are not listed in a batch event after a merge; the invalidation is the one
  // announcement.
  EXPECT_EQ(names(), Names{"db:invalidated"});
}

TEST_F(SpeakerRemoval, TheLiveRostersSuggestionsOfTheSpeakerAreDismissed) {
  // Maybe and Inferred entries are suggestions and get a dismissal. An Asserted one is not, so it
  // goes without that event.
  const struct {
    RosterKind kind;
    bool dismissed;
  } cases[] = {
      {RosterKind::Maybe, true}, {RosterKind::Inferred, true}, {RosterKind::Asserted, false}};
  const std::function<CommandResult()> commands[] = {
      [this] { return delete_speaker("bo"); },
      [this] { return unassign(kMeeting, "ana"); },
  };
  std::size_t round = 0;
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      // Six rounds in all: even numbers delete bo, odd ones unassign ana, and the kind changes
      // after each pair.
      SCOPED_TRACE(round++);
      // "bo" is deleted by every other round.
      exec("INSERT OR IGNORE INTO speaker (id, label, color) VALUES ('bo', 'L-bo', 6)");
      go_live(kMeeting);
      on_roster("ana", c.kind);
      on_roster("bo", c.kind);
      // Taken after the roster is prepared, so the count below covers the command's own events.
      const std::size_t before = shell_.emitted().size();
      auto done = command();
      ASSERT_TRUE(done) << done.error().message;
      std::size_t dismissals = 0;
      // The space after the name matches the separator that `emitted_from` puts before the
      // payload.
      for (const std::string& e : emitted_from(before))
        dismissals += e.starts_with("speaker:candidate_dismissed ");
      EXPECT_EQ(dismissals, c.dismissed ? 1u : 0u);
    }
  }
}

TEST_F(SpeakerRemoval, ADeleteRefreshesThePeopleTitlesItTook) {
  // Replaces the fixture's settings with ones that name meetings after people, before the command
  // can read them.
  settings::Settings named;
  named.name_meetings_after_people = true;
  state_->settings =
      std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", named);
  exec(fmt::format("UPDATE meeting SET title = 'Ana/Bo', peopleTitle = 'Ana/Bo' WHERE id = '{}'",
                   kMeeting));
  // The fixture's labels look like "L-bo". Plain names are set so that the title left after the
  // delete is simply "Bo".
  exec("UPDATE speaker SET label = 'Ana' WHERE id = 'ana'");
  exec("UPDATE speaker SET label = 'Bo' WHERE id = 'bo'");
  participant(kMeeting, "ana");
  participant(kMeeting, "bo");
  auto done = delete_speaker("ana");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(rows(fmt::format("SELECT title FROM meeting WHERE id = '{}'", kMeeting)), "Bo");
}

TEST_F(SpeakerRemoval, AnUnassignOfAFinishedMeetingLeavesTheMatchersAndAnnounces) {
  // Covers a line placed by hand, a matched one and one of another speaker: the first two must be
  // cleared, the manual flag included, and the third kept.
  store_line({.id = "s1", .speaker = "ana", .manual = true});
  store_line({.id = "s2", .speaker = "ana", .start = 20});
  store_line({.id = "s3", .speaker = "bo", .start = 40});
  // The same speaker in another meeting, which must keep her. The kind is not given, so this line
  // reads back as NULL there from the start.
  exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, "
                   "createdAt) VALUES ('elsewhere', '{}', 'ana', 'system', 0, 1, 1)",
                   kOther));
  participant(kMeeting, "ana");
  // Recording another meeting: this one's removal is no business of the live side.
  go_live(kOther);
  on_roster("ana", RosterKind::Maybe);

  auto done = unassign(kMeeting, "ana");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(stored("s1"), "NULL|0|NULL|NULL");
  EXPECT_EQ(stored("s2"), "NULL|0|NULL|NULL");
  EXPECT_EQ(stored("s3"), "bo|0|matched|NULL");
  EXPECT_EQ(stored("elsewhere"), "ana|0|NULL|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant"), "0");
  // The removal itself is recorded for this meeting, besides the participant row being deleted.
  EXPECT_EQ(rows("SELECT meetingId, speakerId FROM meeting_removed_speaker"),
            fmt::format("{}|ana", kMeeting));
  // Asked of each matcher separately, because `in_matchers` would be satisfied by one of them.
  EXPECT_TRUE(matcher_has_speaker(*state_->active_matcher, "ana"));
  EXPECT_TRUE(matcher_has_speaker(*state_->candidate_matcher, "ana"));
  EXPECT_TRUE(state_->live_roster->lock()->entries.contains("ana"));

  // ana is still suggested on the roster of the meeting being recorded, so no dismissal is sent.
  EXPECT_EQ(names(), (Names{"speaker:reassigned", "db:invalidated"}));
  EXPECT_EQ(events("speaker:reassigned"),
            Names{fmt::format(R"({{"meetingId":"{}","fromSpeakerId":"ana","toSpeakerId":null,)"
                              R"("toSpeakerLabel":null}})",
                              kMeeting)});
  EXPECT_EQ(events("db:invalidated"), Names{std::string(kUnassignDomains)});
}

TEST_F(SpeakerRemoval, AnUnassignOfTheLiveMeetingForgetsTheSpeakerThere) {
  lock_system(kMeeting);
  // She is alone on the locked channel, so removing her also releases the lock and adds
  // "meetingChrome" to the domains below.
  participant(kMeeting, "ana", "system");
  go_live(kMeeting);
  on_roster("ana", RosterKind::Maybe);

  // No line of the speaker: the removal is still recorded and announced.
  auto done = unassign(kMeeting, "ana");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_removed_speaker WHERE speakerId = 'ana'"), "1");
  // Unlike for a finished meeting, the voice leaves both live matchers and the roster entry goes
  // too.
  EXPECT_FALSE(in_matchers("ana"));
  EXPECT_TRUE(in_matchers("bo"));
  EXPECT_FALSE(state_->live_roster->lock()->entries.contains("ana"));
  EXPECT_EQ(rows(fmt::format("SELECT systemLocked FROM meeting WHERE id = '{}'", kMeeting)), "0");

  // The dismissal comes first here, whereas a delete sends it last.
  EXPECT_EQ(names(),
            (Names{"speaker:candidate_dismissed", "speaker:reassigned", "db:invalidated"}));
  EXPECT_EQ(events("speaker:candidate_dismissed"), Names{dismissed(kMeeting, "ana")});
  EXPECT_EQ(events("db:invalidated"),
            Names{R"({"domains":["meetings","upcoming","speakers","participants","transcript",)"
                  R"("meetingChrome"]})"});
}

TEST_F(SpeakerRemoval, AFailedUnassignChangesAndEmitsNothing) {
  store_line({.id = "s1", .speaker = "ana"});
  participant(kMeeting, "ana");
  go_live(kMeeting);
  // Makes the write that records the removal fail. The line and the participant row must then read
  // as before, so no part of the change may stay behind.
  exec("ALTER TABLE meeting_removed_speaker RENAME TO removed_gone");
  auto done = unassign(kMeeting, "ana");
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().message.starts_with(
      fmt::format("Failed to mark speaker removed ({}, ana): ", kMeeting)))
      << done.error().message;
  EXPECT_EQ(stored("s1"), "ana|0|matched|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant"), "1");
  // The in-memory side must not run ahead of the database: the voice stays when the store fails.
  EXPECT_TRUE(in_matchers("ana"));
  EXPECT_TRUE(shell_.emitted().empty());
}

} // namespace
} // namespace vorma::app::speaker::commands
