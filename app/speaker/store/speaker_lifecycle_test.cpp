/*
 * Runs delete_speaker against a seeded library and checks both what it returns and what it leaves
 * in the tables, the two matchers and the live roster. The fixture writes rows directly with SQL,
 * and the tests then call delete_speaker either without a target (a plain delete) or with one (a
 * merge). Results are compared as text in which "|" separates columns and ";" separates rows. The
 * state under test shares the fixture's database pool, so seeding and checking work on the library
 * that delete_speaker changes.
 */
#include "app/speaker/store/speaker_lifecycle.h"

#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "app/frame/state.h"
#include "app/speaker/matcher.h"
#include "app/speaker/testing/core_fixture.h"
#include "app/speaker/testing/store_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

// A roster entry of the given kind (no evidence).
RosterEntry roster_entry(std::string speaker_id, RosterKind kind = RosterKind::Asserted) {
  RosterEntry entry;
  entry.speaker_id = std::move(speaker_id);
  entry.kind = kind;
  return entry;
}

using testing::core::cached;
using testing::core::fill;
using Ids = std::vector<std::string>;

// Fixture with meetings m1 to m3 and the speakers ann, tom and eve beside the library's own user
// speaker. The helpers fix the columns a test does not care about, so an expected string differs
// just where the test's arguments do.
class SpeakerDeletion : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base's has to be called by hand, before
    // the pool and the seeding helpers are used.
    StoreLibraryTest::SetUp();
    // delete_speaker reaches the database through state.db, which it dereferences without a check,
    // so this must be set before a test calls it.
    state_.db = pool_;
    meeting("m1");
    meeting("m2");
    meeting("m3");
    speaker("ann", "Ann"); // the source of a merge
    speaker("tom", "Tom"); // its target
    speaker("eve", "Eve"); // a third speaker
  }

  // A line with its attribution columns and runner-up.
  void attributed(std::string_view id, std::string_view meeting_id, std::string_view speaker_id,
                  bool manual, std::optional<std::string_view> runner_up = std::nullopt) {
    line(id, meeting_id, speaker_id);
    // A manual line gets no match rule, and the margin 0.2 is set just when there is a runner-up.
    // For example ("hand", "m1", "ann", true, "eve") reads back through attribution() as
    // "ann|1|manual|-|0.5|eve|0.2".
    exec(fmt::format("UPDATE segment SET manualAssignment = {0}, assignmentKind = '{1}', "
                     "matchRule = {2}, confidence = 0.5, runnerUpSpeakerId = {3}, "
                     "runnerUpMargin = {4} WHERE id = '{5}'",
                     int(manual), manual ? "manual" : "matched", manual ? "NULL" : "'flat'",
                     testing::store::sql_text(runner_up), runner_up ? "0.2" : "NULL", id));
  }
  // One line's attribution as text. The nullable columns are coalesced to "-", where a bare null
  // from rows() would print as "NULL".
  std::string attribution(std::string_view id) {
    return rows(fmt::format("SELECT coalesce(speakerId, '-'), manualAssignment, assignmentKind, "
                            "coalesce(matchRule, '-'), confidence, coalesce(runnerUpSpeakerId, "
                            "'-'), coalesce(runnerUpMargin, '-') FROM segment WHERE id = '{}'",
                            id));
  }
  void group(std::string_view id, std::initializer_list<std::string_view> members) {
    // The group goes in before its members, whose rows refer to it by groupId.
    exec(fmt::format("INSERT INTO speaker_group (id, name, hue, createdAt) VALUES ('{0}', '{0}', "
                     "10, 1)",
                     id));
    for (auto member : members)
      exec(fmt::format("INSERT INTO speaker_group_member (groupId, speakerId, addedAt) "
                       "VALUES ('{}', '{}', 1)",
                       id, member));
  }
  void action_point(std::string_view id, std::string_view assignee) {
    exec(fmt::format("INSERT INTO action_point (id, sourceMeetingId, description, "
                     "assigneeSpeakerId, createdAt, updatedAt) VALUES ('{}', 'm1', 'do', '{}', 1, "
                     "1)",
                     id, assignee));
  }
  // Two references differ just in speaker, slot, createdAt and reviewedAt. That lets the slot test
  // recognise a moved reference by its times, and check the remaining columns with one expected
  // row.
  void reference(std::string_view speaker_id, int slot, double created_at,
                 std::optional<double> reviewed_at = std::nullopt) {
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, "
                     "duration, createdAt, ambiguous, meetingId, segmentId, source, reviewedAt) "
                     "VALUES ('{}', {}, X'0000803F', X'0102', 9.5, {}, 1, 'm1', NULL, 'system', "
                     "{})",
                     speaker_id, slot, created_at,
                     reviewed_at ? fmt::format("{}", *reviewed_at) : "NULL"));
  }
  // A statistics row of one speaker; the meeting's own row is made frozen or not.
  void statistics(std::string_view meeting_id, bool frozen, std::string_view speaker_id, int words,
                  double longest) {
    // The first call for a meeting decides whether it is frozen: on later calls OR IGNORE keeps
    // the existing row and drops the new flag.
    exec(fmt::format("INSERT OR IGNORE INTO insight_meeting (meetingId, startedAt, endedAt, "
                     "source, speakerCount, wordCount, speechSeconds, unassignedSeconds, "
                     "questionCount, frozen, computedAt) VALUES ('{}', 1, 2, 'auto', 0, 0, 0, 0, "
                     "0, {}, 1)",
                     meeting_id, int(frozen)));
    // The count starts at 0 and grows by one per call, so it matches the number of speaker rows as
    // long as a speaker is added once per meeting.
    exec(fmt::format("UPDATE insight_meeting SET speakerCount = speakerCount + 1 "
                     "WHERE meetingId = '{}'",
                     meeting_id));
    // `words` fills all the columns a merge adds up, while `longest` stands apart because a merge
    // takes the maximum of it.
    exec(fmt::format("INSERT INTO insight_meeting_speaker (meetingId, speakerId, wordCount, "
                     "speechSeconds, turnCount, longestTurnSeconds, questionCount, answerCount, "
                     "timedWords, timedSeconds) VALUES ('{0}', '{1}', {2}, {2}, {2}, {3}, {2}, "
                     "{2}, {2}, {2})",
                     meeting_id, speaker_id, words, longest));
  }
  // A meeting whose title is still the automatic people title.
  void people_titled(std::string_view meeting_id) {
    exec(fmt::format("UPDATE meeting SET title = 'Ann, Tom', peopleTitle = 'Ann, Tom' "
                     "WHERE id = '{}'",
                     meeting_id));
  }

  // Every row a deletion or merge may change, sorted, to show a refused one changed none.
  std::string library() {
    // Each row is reduced to a prefix and its keys, segments going without a prefix: a line "auto"
    // with neither speaker nor runner-up reads "auto:-:-". Columns left out, such as reviewedAt or
    // isUser, do not show up in a comparison; tests that need them query them separately.
    return rows(
        "SELECT group_concat(r, ';') FROM ("
        "SELECT 'speaker:' || id AS r FROM speaker "
        "UNION ALL SELECT id || ':' || coalesce(speakerId, '-') || ':' || "
        "coalesce(runnerUpSpeakerId, '-') FROM segment "
        "UNION ALL SELECT 'p:' || meetingId || speakerId || coalesce(channel, '-') "
        "FROM meeting_participant "
        "UNION ALL SELECT 'removed:' || meetingId || speakerId FROM meeting_removed_speaker "
        "UNION ALL SELECT 'ref:' || speakerId || slot FROM voice_reference "
        "UNION ALL SELECT 'mail:' || speakerId || email FROM speaker_email "
        "UNION ALL SELECT 'group:' || groupId || speakerId FROM speaker_group_member "
        "UNION ALL SELECT 'stats:' || meetingId || speakerId || wordCount "
        "FROM insight_meeting_speaker "
        "UNION ALL SELECT 'ap:' || id || coalesce(assigneeSpeakerId, '-') FROM action_point "
        "ORDER BY r)");
  }

  // The speaker in both matchers and on the live roster of m1.
  void live(std::string_view speaker_id) {
    // eve is put in beside the speaker as a control: an eviction has to take out one entry and
    // leave hers.
    for (auto* matcher : {state_.active_matcher.get(), state_.candidate_matcher.get()})
      fill(*matcher, {cached(std::string(speaker_id), std::nullopt, {std::vector<float>{1.0f}}),
                      cached("eve", "Eve", {std::vector<float>{0.0f, 1.0f}})});
    // The lock is held until the helper returns, so the meeting id and the entry are set under one
    // lock.
    auto roster = state_.live_roster->lock();
    roster->meeting_id = "m1";
    roster->entries[std::string(speaker_id)] = roster_entry(std::string(speaker_id));
  }
  void expect_forgotten(std::string_view speaker_id) {
    for (auto* matcher : {state_.active_matcher.get(), state_.candidate_matcher.get()}) {
      auto entries = matcher->snapshot();
      // A failed ASSERT in a helper ends the helper and not the calling test; here it also keeps
      // entries[0] from being read on an empty snapshot.
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].speaker_id, "eve");
    }
    EXPECT_FALSE(state_.live_roster->lock()->entries.contains(speaker_id));
  }

  // GoogleTest builds a new fixture for each test, so matchers and roster start afresh. SetUp
  // assigns just the pool; the matchers and the roster come with the default-constructed state.
  AppState state_;
};

// Each case must fail with its own error and leave the tables, the active matcher and the live
// roster as they were, because eviction starts only after the delete or merge has succeeded.
TEST_F(SpeakerDeletion, RefusalsChangeNothing) {
  // This line is what makes the merge into "nobody" fail at the segment step. Without a line of
  // ann's that update would touch no row, and the error would come from a later step with another
  // text.
  attributed("g1", "m1", "ann", false);
  attributed("g2", "m1", kUser, true);
  participant("m1", "ann");
  reference("ann", 0, 1);
  live("ann");
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string speaker;
    std::optional<std::string> target;
    std::string error;
  } cases[] = {
      {"the user's speaker", [] {}, std::string(kUser), std::nullopt,
       "Cannot delete the user speaker"},
      {"the user's speaker merged", [] {}, std::string(kUser), "tom",
       "Cannot delete the user speaker"},
      {"a merge into itself", [] {}, "ann", "ann", "Cannot merge a speaker into itself"},
      {"an unreadable user flag",
       [this] { exec("UPDATE speaker SET isUser = 'unknown' WHERE id = 'ann'"); }, "ann",
       std::nullopt, "Failed to read speaker ann before deleting it: "},
      {"an unreadable user flag merged",
       [this] { exec("UPDATE speaker SET isUser = 'unknown' WHERE id = 'ann'"); }, "ann", "tom",
       "Failed to read speaker ann before deleting it: "},
      // Foreign keys refuse the first row moved to a target that does not exist.
      {"a merge into a missing target", [] {}, "ann", "nobody",
       "Failed to reassign segments from ann to nobody: FOREIGN KEY constraint failed"},
  };
  // Taken once for all cases, so a change left by one case would also show in those after it.
  const std::string before = library();
  for (const auto& c : cases) {
    // Undoes the unreadable flag of an earlier case; otherwise ann would be refused for that
    // reason in the cases that follow. The snapshot does not hold isUser, so neither write
    // disturbs the comparison.
    exec("UPDATE speaker SET isUser = 0 WHERE id = 'ann'");
    c.arrange();
    auto outcome = delete_speaker(state_, c.speaker, c.target);
    ASSERT_FALSE(outcome) << c.name;
    // A prefix is compared because some of these errors end with the database's own message.
    EXPECT_TRUE(outcome.error().message.starts_with(c.error))
        << c.name << ": " << outcome.error().message;
    EXPECT_EQ(library(), before) << c.name;
    EXPECT_EQ(state_.active_matcher->snapshot().size(), 2u) << c.name;
    EXPECT_TRUE(state_.live_roster->lock()->entries.contains("ann")) << c.name;
  }
}

// With no row for "ghost" the user check finds no flag and does not refuse. The delete then
// matches nothing, and so do the merge's steps, which still run through to the commit.
TEST_F(SpeakerDeletion, AMissingSpeakerIsDeletedWithNothingToReport) {
  const std::optional<std::string> targets[] = {std::nullopt, "tom"};
  for (const auto& target : targets) {
    auto outcome = delete_speaker(state_, "ghost", target);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->assignments.empty());
    EXPECT_TRUE(outcome->unassigned_segment_ids.empty());
    EXPECT_FALSE(outcome->lost_roster);
    EXPECT_TRUE(outcome->people_title_meeting_ids.empty());
    EXPECT_FALSE(outcome->live_roster);
  }
  // ann, tom and eve plus the user's own speaker.
  EXPECT_EQ(rows("SELECT count(*) FROM speaker"), "4");
}

TEST_F(SpeakerDeletion, APlainDeleteLeavesLinesWithoutASpeakerAndFrozenStatisticsInPlace) {
  attributed("hand", "m1", "ann", true);
  attributed("auto", "m1", "ann", false);
  attributed("eves", "m1", "eve", false, "ann");
  participant("m1", "ann", "system");
  removed("m2", "ann");
  email_binding("ann", "ann@example.com");
  group("g", {"ann", "eve"});
  reference("ann", 0, 1);
  action_point("ap", "ann");
  statistics("frozen", true, "ann", 10, 3);
  people_titled("m1");
  people_titled("m2");
  live("ann");

  auto outcome = delete_speaker(state_, "ann", std::nullopt);
  ASSERT_TRUE(outcome) << outcome.error().message;
  // m2 has a people title too, but ann is merely marked as removed there, so m1 alone is reported.
  EXPECT_EQ(outcome->people_title_meeting_ids, Ids{"m1"});
  EXPECT_EQ(outcome->live_roster, (LiveRosterRemoval{"m1", false}));
  expect_forgotten("ann");

  // The schema's rules: lines keep their other columns, references to the row go.
  EXPECT_EQ(attribution("hand"), "-|1|manual|-|0.5|-|-");
  EXPECT_EQ(attribution("auto"), "-|0|matched|flat|0.5|-|-");
  // The plain delete nulls the runner-up's id but leaves its margin at 0.2, whereas a merge that
  // clears a runner-up nulls both columns.
  EXPECT_EQ(attribution("eves"), "eve|0|matched|flat|0.5|-|0.2");
  // What is absent matters as much: ann's participation, removal, address, reference and group
  // membership are gone. The action point stays without an assignee, and the frozen statistics
  // keep ann's id although her row no longer exists.
  EXPECT_EQ(library(), "ap:ap-;auto:-:-;eves:eve:-;group:geve;hand:-:-;speaker:eve;speaker:me;"
                       "speaker:tom;stats:frozenann10");
}

TEST_F(SpeakerDeletion, AMergeHandsTheTargetTheSourcesLinesAndPlaces) {
  // The four lines cover the runner-up cases of a merge: a third speaker (kept), the target on a
  // source line (cleared), the source on a target line (cleared) and the source on a third
  // speaker's line (now the target).
  attributed("hand", "m1", "ann", true, "eve");
  attributed("auto", "m2", "ann", false, "tom");
  attributed("toms", "m1", "tom", false, "ann");
  attributed("eves", "m1", "eve", false, "ann");
  // The numbers 5, 6 and 7 are the addedAt values, which show below whose row survived.
  participant("m1", "ann", "system", 5);
  participant("m1", "tom", "mic", 6);
  participant("m3", "ann", "system", 7);
  removed("m2", "tom"); // the source speaks there: lifted
  removed("m3", "tom"); // the source takes part there: lifted
  removed("m1", "eve");
  meeting("m4");
  removed("m4", "tom"); // the source was never there: kept
  removed("m4", "ann");
  email_binding("ann", "ann@example.com");
  email_binding("tom", "tom@example.com");
  // tom is already in this group, so ann's membership cannot move and goes with her row; in the
  // next group it moves to tom.
  group("both", {"ann", "tom"});
  group("source", {"ann"});
  action_point("ap", "ann");
  people_titled("m2");
  live("ann");

  auto outcome = delete_speaker(state_, "ann", "tom");
  ASSERT_TRUE(outcome) << outcome.error().message;
  // ann has no participation in m2; speaking there is enough for the meeting to be reported.
  EXPECT_EQ(outcome->people_title_meeting_ids, Ids{"m2"});
  EXPECT_EQ(outcome->live_roster, (LiveRosterRemoval{"m1", false}));
  expect_forgotten("ann");

  EXPECT_EQ(rows("SELECT count(*) FROM speaker WHERE id = 'ann'"), "0");
  // A manual line stays manual; a runner-up that would be the line's own speaker goes.
  EXPECT_EQ(attribution("hand"), "tom|1|manual|-|0.5|eve|0.2");
  EXPECT_EQ(attribution("auto"), "tom|0|matched|flat|0.5|-|-");
  EXPECT_EQ(attribution("toms"), "tom|0|matched|flat|0.5|-|-");
  EXPECT_EQ(attribution("eves"), "eve|0|matched|flat|0.5|tom|0.2");
  // Where both took part the target's row and channel win; elsewhere the source's moves whole.
  EXPECT_EQ(rows("SELECT meetingId, speakerId, addedAt, channel FROM meeting_participant "
                 "ORDER BY meetingId"),
            "m1|tom|6.0|mic;m3|tom|7.0|system");
  // tom's removals in m2 and m3 are lifted, and ann's in m4 goes with her row. The merge must lift
  // before it moves lines and participations: it finds the meetings by ann's id, which m2 and m3
  // would no longer hold afterwards.
  EXPECT_EQ(rows("SELECT meetingId || speakerId FROM meeting_removed_speaker ORDER BY 1"),
            "m1eve;m4tom");
  EXPECT_EQ(rows("SELECT email FROM speaker_email WHERE speakerId = 'tom' ORDER BY email"),
            "ann@example.com;tom@example.com");
  EXPECT_EQ(rows("SELECT groupId, speakerId FROM speaker_group_member ORDER BY groupId"),
            "both|tom;source|tom");
  // Action points are not carried: the deleted row takes its assignee with it.
  EXPECT_EQ(rows("SELECT assigneeSpeakerId FROM action_point"), "NULL");
}

// In m1 and m2 eve is left as the one speaker on the locked system channel, so the sweep should
// give ann's former line to her. In m3 nobody is left.
TEST_F(SpeakerDeletion, LockedChannelsAreSweptAgainAndAFailedSweepOnlyLogs) {
  exec("UPDATE speaker SET color = 7 WHERE id = 'eve'");
  for (const char* id : {"m1", "m2"}) {
    exec(fmt::format("UPDATE meeting SET systemLocked = 1 WHERE id = '{}'", id));
    participant(id, "ann", "system");
    participant(id, "eve", "system");
    attributed(fmt::format("{}-line", id), id, "ann", false);
  }
  // m3's locked channel had only the deleted speaker on it.
  exec("UPDATE meeting SET systemLocked = 1 WHERE id = 'm3'");
  participant("m3", "ann", "system");
  // m2's sweep cannot write its lines.
  exec("CREATE TRIGGER refuse_m2 BEFORE UPDATE OF speakerId ON segment "
       "WHEN NEW.meetingId = 'm2' AND NEW.speakerId IS NOT NULL "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  // Has to exist before the call so that it captures the warning.
  vorma::testing::LogCapture logs;
  auto outcome = delete_speaker(state_, "ann", std::nullopt);
  ASSERT_TRUE(outcome) << outcome.error().message;
  // m1's line alone is reported: a meeting whose sweep fails is skipped before its changes are
  // added to the outcome.
  ASSERT_EQ(outcome->assignments.size(), 1u);
  const auto& payload = outcome->assignments[0];
  EXPECT_EQ(payload["segmentId"], "m1-line");
  EXPECT_EQ(payload["speakerId"], "eve");
  // The colour given to eve at the top, looked up separately because the payload is built from the
  // assignment and a colour.
  EXPECT_EQ(payload["speakerColor"], 7);
  EXPECT_EQ(payload["assignmentKind"], "locked");
  EXPECT_TRUE(outcome->lost_roster);
  EXPECT_TRUE(logs.contains("delete_speaker: locked-channel re-sweep failed (m2): "));
  // m2-line stays without a speaker: the trigger lets the delete's null through and refuses the
  // sweep's later write of a speaker.
  EXPECT_EQ(rows("SELECT id, coalesce(speakerId, '-') FROM segment ORDER BY id"),
            "m1-line|eve;m2-line|-");
  // The lock with nobody left on it is released, which is also what sets lost_roster; m2 keeps its
  // lock because its sweep failed.
  EXPECT_EQ(rows("SELECT id, systemLocked FROM meeting ORDER BY id"), "m1|1;m2|1;m3|0");
}

TEST_F(SpeakerDeletion, AMergeFillsOnlyTheTargetsFreeSlotsLowestSourceSlotsFirst) {
  // In the first case slot 1 alone is free, so one reference is read, the source's lowest: slot 0
  // with times 50 and 60 lands in slot 1. In the second, slots 1 and 2 are free and take 51 and
  // 52, and just the latter has a review time to carry.
  const struct {
    const char* name;
    std::vector<int> target_slots;
    // The source's references: slot, createdAt, reviewedAt.
    std::vector<std::tuple<int, double, std::optional<double>>> source;
    std::string after; // the target's slots: slot, createdAt, reviewedAt
  } cases[] = {
      {"slots 0 and 2 taken",
       {0, 2},
       {{0, 50, 60}, {1, 51, std::nullopt}, {2, 52, 62}},
       "0|1.0|NULL;1|50.0|60.0;2|1.0|NULL"},
      {"two free, review kept apart",
       {0},
       {{1, 51, std::nullopt}, {2, 52, 62}},
       "0|1.0|NULL;1|51.0|NULL;2|52.0|62.0"},
      {"full target", {0, 1, 2}, {{0, 50, 60}}, "0|1.0|NULL;1|1.0|NULL;2|1.0|NULL"},
      {"source without references", {1}, {}, "1|1.0|NULL"},
  };
  for (const auto& c : cases) {
    // tom outlives each merge and would bring his references into the next case, while src is
    // deleted by it and has to be created again.
    exec("DELETE FROM voice_reference");
    speaker("src");
    // The target's own references have createdAt 1 and no review, so "1.0|NULL" in an expected
    // string marks a slot the merge left alone.
    for (int slot : c.target_slots)
      reference("tom", slot, 1);
    for (const auto& [slot, created, reviewed] : c.source)
      reference("src", slot, created, reviewed);

    auto outcome = delete_speaker(state_, "src", "tom");
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message;
    EXPECT_EQ(rows("SELECT slot, createdAt, reviewedAt FROM voice_reference "
                   "WHERE speakerId = 'tom' ORDER BY slot"),
              c.after)
        << c.name;
    // A carried reference keeps every column of its row.
    EXPECT_EQ(rows("SELECT DISTINCT hex(embedding), hex(audioClip), duration, ambiguous, "
                   "meetingId, coalesce(segmentId, '-'), source FROM voice_reference"),
              "0000803F|0102|9.5|1|m1|-|system")
        << c.name;
    // References that found no free slot, such as the source's slots 1 and 2 in the first case, go
    // with the source's row.
    EXPECT_EQ(rows("SELECT count(*) FROM voice_reference WHERE speakerId = 'src'"), "0") << c.name;
  }
}

// "both" folds two rows into one: 10 + 5 words give 15, and the longer of the turns 3 and 7 gives
// 7. "source-only" has no row of tom's, so ann's simply takes his id. "live" is not frozen and
// keeps both rows, even ann's.
TEST_F(SpeakerDeletion, AMergeFoldsAndRelabelsOnlyFrozenStatistics) {
  statistics("both", true, "ann", 10, 3);
  statistics("both", true, "tom", 5, 7);
  statistics("both", true, "eve", 1, 1);
  statistics("source-only", true, "ann", 4, 2);
  statistics("source-only", true, "eve", 1, 1);
  statistics("live", false, "ann", 8, 8); // recomputed from the lines instead
  statistics("live", false, "tom", 9, 9);

  auto outcome = delete_speaker(state_, "ann", "tom");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(rows("SELECT meetingId, speakerId, wordCount, speechSeconds, turnCount, "
                 "longestTurnSeconds, questionCount, answerCount, timedWords, timedSeconds "
                 "FROM insight_meeting_speaker ORDER BY meetingId, speakerId"),
            "both|eve|1|1.0|1|1.0|1|1|1|1.0;"
            "both|tom|15|15.0|15|7.0|15|15|15|15.0;"
            "live|ann|8|8.0|8|8.0|8|8|8|8.0;"
            "live|tom|9|9.0|9|9.0|9|9|9|9.0;"
            "source-only|eve|1|1.0|1|1.0|1|1|1|1.0;"
            "source-only|tom|4|4.0|4|2.0|4|4|4|4.0");
  // "both" drops from 3 speakers to 2 because two rows became one; in "source-only" a row changed
  // its speaker, so the count stays at 2.
  EXPECT_EQ(rows("SELECT meetingId, speakerCount FROM insight_meeting ORDER BY meetingId"),
            "both|2;live|2;source-only|2");
}

// The counterpart of the fold above, where the target had the longer turn: here the source's 9
// must win over the target's 4, which a merge that kept the target's value would miss.
TEST_F(SpeakerDeletion, TheLongestTurnOfAFoldIsTheLongerOfTheTwo) {
  statistics("both", true, "ann", 10, 9);
  statistics("both", true, "tom", 5, 4);
  auto outcome = delete_speaker(state_, "ann", "tom");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(rows("SELECT speakerId, wordCount, longestTurnSeconds FROM insight_meeting_speaker"),
            "tom|15|9.0");
  EXPECT_EQ(rows("SELECT speakerCount FROM insight_meeting"), "1");
}

} // namespace
} // namespace vorma::app::speaker::store
