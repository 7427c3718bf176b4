/*
 * Runs reassign_segment_speaker against a fixture library and checks both the returned outcome and
 * the rows it leaves behind. Tests seed lines, participants, removals and voice references through
 * the fixture, build a ReassignmentPlan, run it, then compare query results as text, with columns
 * joined by a bar and rows by a semicolon. The early tests take one kind of step at a time:
 * updates, guards, pins, attachment, ghost eviction, references and locks. The last one fills a
 * plan with every kind of step, breaks it in a different place per case and expects the library to
 * be unchanged.
 */
#include "app/speaker/store/reassignment.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/speaker/testing/vrs_fixture.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

using testing::vrs::blob_of;
using testing::vrs::kMeeting;
using testing::vrs::Line;
using testing::vrs::Ref;
using Ids = std::vector<std::string>;

const std::string kM{kMeeting};

// Holds three speakers that the tests refer to by id. Lines, participants and references are left
// to each test, so an expectation can be read from the test body alone.
class Reassignment : public testing::vrs::VoiceRefLibrary {
protected:
  void SetUp() override {
    // This override replaces the base version, so the base set-up has to be called by hand, and
    // before the speakers are inserted.
    VoiceRefLibrary::SetUp();
    speaker("a", "Ann");
    speaker("b", "Bob");
    // Speaker c doubles as the runner-up that assigned_line writes, so it has to exist before any
    // line is seeded that way.
    speaker("c");
  }

  // The attribution columns of one line.
  std::string attribution(std::string_view id) {
    // Seven columns in a fixed order that the expected strings depend on. A line matched to b by
    // the flat rule at 0.5 reads "b|0|matched|flat|0.5|NULL|NULL".
    return rows(fmt::format("SELECT speakerId, manualAssignment, assignmentKind, matchRule, "
                            "confidence, runnerUpSpeakerId, runnerUpMargin FROM segment "
                            "WHERE id = '{}'",
                            id));
  }

  // Everything a plan may write, to show that a failed one wrote nothing.
  std::string library() {
    // Joining text with a NULL gives NULL in SQL, and group_concat drops NULLs, so without the
    // coalesce calls an unassigned line or a participant without a channel would vanish from the
    // snapshot. References are recorded by speaker and slot only, so a changed embedding in the
    // same slot would not show here.
    return rows("SELECT group_concat(r, ';') FROM ("
                "SELECT id || ':' || coalesce(speakerId, '-') || ':' || manualAssignment || ':' "
                "|| coalesce(assignmentKind, '-') AS r FROM segment "
                "UNION ALL SELECT meetingId || ':' || speakerId || ':' || addedAt || ':' || "
                "coalesce(channel, '-') FROM meeting_participant "
                "UNION ALL SELECT 'removed:' || speakerId FROM meeting_removed_speaker "
                "UNION ALL SELECT 'ref:' || speakerId || ':' || slot FROM voice_reference "
                "UNION ALL SELECT 'locks:' || micLocked || systemLocked FROM meeting)");
  }

  // A line with a runner-up, to show every write clears it.
  void assigned_line(std::string_view id, std::optional<std::string> speaker, bool manual) {
    // The kind follows from the other two arguments: no speaker gives no kind, otherwise the
    // manual flag picks "manual" or "matched".
    line(
        {.id = std::string(id),
         .speaker = speaker,
         .kind = speaker ? std::optional<std::string>(manual ? "manual" : "matched") : std::nullopt,
         .manual = manual});
    // Confidence is seeded as well, even for an unassigned line, so a NULL after a move proves
    // that the move cleared it and not that it was empty from the start.
    exec(fmt::format("UPDATE segment SET runnerUpSpeakerId = 'c', runnerUpMargin = 0.1, "
                     "confidence = 0.5 WHERE id = '{}'",
                     id));
  }
};

// A default plan has no updates, pins, references or locks, and this shows that such a plan is a
// success with an empty outcome, not an error.
TEST_F(Reassignment, EmptyPlanCommitsAndReportsNothing) {
  auto outcome = reassign_segment_speaker(pool(), {}, NoGuard{});
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->ref_created_at.empty());
  EXPECT_TRUE(outcome->evicted_refs.empty());
  EXPECT_TRUE(outcome->skipped_segment_ids.empty());
  EXPECT_FALSE(outcome->participant_added);
}

// Crosses each kind of update with the state of the line it meets. A line set by hand yields only
// to a manual update; the automatic kinds, unassigning included, report it as skipped. With
// only_if_unassigned they also leave automatically assigned lines alone, while a manual update
// ignores that flag.
TEST_F(Reassignment, ManualMovesAlwaysLandAutomaticOnesSparesManualLines) {
  const std::string kCleared = "|NULL|NULL"; // runner-up and margin after every write
  const struct {
    const char* name;
    std::optional<std::string> speaker; // the line's speaker before
    bool manual;
    SegmentUpdate update;
    bool only_if_unassigned;
    // Left empty in the skipped cases, where the line is compared with its own earlier state
    // instead. Confidences are stored from floats, so 0.8f reads back as 0.800000011920929, while
    // 0.5, 0.25 and 0.75 are exact in binary and read back unchanged.
    std::string after; // speaker, manual, kind, rule, confidence
    bool skipped;
  } cases[] = {
      {"manual over manual", "a", true, ManualUpdate{"g", "b", 0.5f}, false, "b|1|manual|NULL|0.5",
       false},
      {"manual without confidence", "a", false, ManualUpdate{"g", "b", std::nullopt}, false,
       "b|1|manual|NULL|NULL", false},
      {"matched over manual", "a", true, MatchedUpdate{"g", "b", 0.5f, MatchRule::Flat}, false, "",
       true},
      {"unscored over manual", "a", true, MatchedUnscoredUpdate{"g", "b"}, false, "", true},
      {"locked over manual", "a", true, LockedUpdate{"g", "b", 0.5f}, false, "", true},
      {"unassign of manual", "a", true, UnassignUpdate{"g"}, false, "", true},
      {"matched over automatic", "a", false, MatchedUpdate{"g", "b", 0.8f, MatchRule::Margin},
       false, "b|0|matched|margin|0.800000011920929", false},
      {"matched without rule", "a", false, MatchedUpdate{"g", "b", 0.25f, std::nullopt}, false,
       "b|0|matched|NULL|0.25", false},
      {"unscored over automatic", "a", false, MatchedUnscoredUpdate{"g", "b"}, false,
       "b|0|matched|NULL|NULL", false},
      {"locked over automatic", "a", false, LockedUpdate{"g", "b", 0.75f}, false,
       "b|0|locked|NULL|0.75", false},
      {"unassign of automatic", "a", false, UnassignUpdate{"g"}, false, "NULL|0|NULL|NULL|NULL",
       false},
      {"fill-only over automatic", "a", false, MatchedUpdate{"g", "b", 0.5f, MatchRule::Anchor},
       true, "", true},
      {"fill-only on unassigned", std::nullopt, false,
       MatchedUpdate{"g", "b", 0.5f, MatchRule::Anchor}, true, "b|0|matched|anchor|0.5", false},
      {"fill-only leaves manual moves alone", "a", false, ManualUpdate{"g", "b", std::nullopt},
       true, "b|1|manual|NULL|NULL", false},
  };
  for (const auto& c : cases) {
    // Every case reuses the id "g", so the line of the case before has to go first.
    exec("DELETE FROM segment");
    assigned_line("g", c.speaker, c.manual);
    const std::string before = attribution("g");
    ReassignmentPlan plan;
    plan.updates = {c.update};
    plan.only_if_unassigned = c.only_if_unassigned;

    auto outcome = reassign_segment_speaker(pool(), plan, NoGuard{});
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message;
    EXPECT_EQ(outcome->skipped_segment_ids, c.skipped ? Ids{"g"} : Ids{}) << c.name;
    // A skipped line must keep even its runner-up and margin. A written one must match all seven
    // columns: "b|1|manual|NULL|0.5" plus kCleared gives "b|1|manual|NULL|0.5|NULL|NULL".
    EXPECT_EQ(attribution("g"), c.skipped ? before : c.after + kCleared) << c.name;
  }
}

TEST_F(Reassignment, MovesOfMissingLinesAreSkippedInUpdateOrder) {
  assigned_line("here", std::nullopt, false);
  ReassignmentPlan plan;
  // The one line that exists sits between the missing ones, so the expected list also shows that a
  // landed update leaves no gap and does not end the run.
  plan.updates = {MatchedUnscoredUpdate{"gone1", "a"}, ManualUpdate{"gone2", "a", std::nullopt},
                  MatchedUnscoredUpdate{"here", "a"}, UnassignUpdate{"gone3"}};
  auto outcome = reassign_segment_speaker(pool(), plan, NoGuard{});
  ASSERT_TRUE(outcome) << outcome.error().message;
  // A manual move reports nothing, even when it found no line.
  EXPECT_EQ(outcome->skipped_segment_ids, (Ids{"gone1", "gone3"}));
}

// Both guards that name a line refuse when that line is gone. StillUnassigned also refuses once
// the line has any speaker, while NotClaimedByOther refuses only a manual pick of a different
// speaker: an automatic pick of a may still be replaced by b.
TEST_F(Reassignment, GuardsStopStalePicksBeforeAnyWrite) {
  const struct {
    const char* name;
    std::optional<std::string> speaker; // the line's speaker; no line when "gone"
    bool manual;
    // When false, no line "g" is created and the speaker and manual fields of the case have no
    // effect.
    bool present;
    ReassignGuard guard;
    bool proceeds;
  } cases[] = {
      {"no guard", "a", true, true, NoGuard{}, true},
      {"still unassigned", std::nullopt, false, true, StillUnassigned{"g"}, true},
      {"gained a speaker", "a", false, true, StillUnassigned{"g"}, false},
      {"unassigned line gone", std::nullopt, false, false, StillUnassigned{"g"}, false},
      {"own manual pick", "b", true, true, NotClaimedByOther{"g", "b"}, true},
      {"another's manual pick", "a", true, true, NotClaimedByOther{"g", "b"}, false},
      {"another's automatic pick", "a", false, true, NotClaimedByOther{"g", "b"}, true},
      {"unassigned, claimed by none", std::nullopt, false, true, NotClaimedByOther{"g", "b"}, true},
      {"claimed line gone", "a", false, false, NotClaimedByOther{"g", "b"}, false},
  };
  for (const auto& c : cases) {
    // Cases that proceed pin b and attach c, so the participants are cleared too; otherwise a
    // later case would start with rows that its plan is meant to add.
    exec("DELETE FROM segment; DELETE FROM meeting_participant");
    if (c.present) assigned_line("g", c.speaker, c.manual);
    // The plan moves this line and not the guarded one, so a refusal has to stop writes to lines
    // the guard does not mention.
    assigned_line("other", std::nullopt, false);
    ReassignmentPlan plan;
    // Pins and the attachment come right after the guard in the transaction, so including them
    // shows that the guard is decided before the earliest writes.
    plan.pins = {{kM, "b", "system"}};
    plan.participant = ParticipantAttach{kM, "c"};
    plan.updates = {ManualUpdate{"other", "b", std::nullopt}};
    const std::string before = library();

    auto outcome = reassign_segment_speaker(pool(), plan, c.guard);
    EXPECT_EQ(outcome.has_value(), c.proceeds) << c.name;
    if (c.proceeds) {
      // The first three characters are the speaker and the manual flag, which is enough to tell
      // that the plan ran.
      EXPECT_EQ(attribution("other").substr(0, 3), "b|1") << c.name;
    } else {
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_EQ(outcome.error().message, kStalePickAbort) << c.name;
      EXPECT_EQ(library(), before) << c.name;
    }
  }
}

// A pin overwrites the channel, also with NULL when it names none, but keeps the addedAt of a
// participant already there. It also takes back an earlier removal of the speaker.
TEST_F(Reassignment, PinsSetTheChannelAndKeepTheFirstAddedAt) {
  participant("a", 5, "mic");
  participant("b", 6, "system");
  removed("a");
  removed("c");
  ReassignmentPlan plan;
  plan.pins = {{kM, "a", "system"}, {kM, "b", std::nullopt}, {kM, "c", "mic"}};
  const double before = now_seconds();
  auto outcome = reassign_segment_speaker(pool(), plan, NoGuard{});
  ASSERT_TRUE(outcome) << outcome.error().message;
  // Speaker c is new to the meeting here, yet the flag stays false: it reports the plan's
  // attachment, not its pins.
  EXPECT_FALSE(outcome->participant_added);
  EXPECT_EQ(rows("SELECT speakerId, addedAt, channel FROM meeting_participant "
                 "WHERE speakerId != 'c' ORDER BY speakerId"),
            "a|5.0|system;b|6.0|NULL");
  // The time of a new row can't be known exactly, so it is compared with a clock reading taken
  // before the call; 1 means it is not older.
  EXPECT_EQ(rows(fmt::format("SELECT channel, addedAt >= {} FROM meeting_participant "
                             "WHERE speakerId = 'c'",
                             before)),
            "mic|1");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_removed_speaker"), "0");
}

TEST_F(Reassignment, AttachAddsAParticipantOnceAndNeverTouchesItsChannel) {
  participant("a", 5, "mic");
  removed("a");
  removed("b");
  const struct {
    const char* speaker;
    // The cases share one library and each commits, so b is added by the second case and already
    // present in the third. Speaker a counts as not added although its removal record is cleared.
    bool added;
  } cases[] = {{"a", false}, {"b", true}, {"b", false}};
  for (const auto& c : cases) {
    ReassignmentPlan plan;
    plan.participant = ParticipantAttach{kM, c.speaker};
    auto outcome = reassign_segment_speaker(pool(), plan, NoGuard{});
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->participant_added, c.added) << c.speaker;
  }
  EXPECT_EQ(rows("SELECT speakerId, channel FROM meeting_participant ORDER BY speakerId"),
            "a|mic;b|NULL");
  EXPECT_EQ(rows("SELECT addedAt FROM meeting_participant WHERE speakerId = 'a'"), "5.0");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_removed_speaker"), "0");
}

// Four references, three of them with the same sample. The copy of a stays because a is the
// speaker named in the eviction, and b keeps slot 1 because that embedding differs.
TEST_F(Reassignment, GhostEvictionDeletesOtherSpeakersCopiesOfTheSample) {
  const auto sample = blob_of(7);
  voice_ref("a", 0, {.embedding = sample});
  voice_ref("b", 0, {.embedding = sample});
  voice_ref("b", 1, {.embedding = blob_of(8)});
  voice_ref("c", 2, {.embedding = sample});
  ReassignmentPlan plan;
  plan.ghost_eviction = GhostEviction{"a", sample};

  vorma::testing::LogCapture logs;
  auto outcome = reassign_segment_speaker(pool(), plan, NoGuard{});
  ASSERT_TRUE(outcome) << outcome.error().message;
  auto evicted = outcome->evicted_refs;
  // The order of evicted references is not part of what is tested, so they are sorted before the
  // comparison, and the log is searched for each pair separately.
  std::sort(evicted.begin(), evicted.end());
  EXPECT_EQ(evicted, (std::vector<std::pair<std::string, std::int32_t>>{{"b", 0}, {"c", 2}}));
  EXPECT_EQ(rows("SELECT speakerId, slot FROM voice_reference ORDER BY speakerId"), "a|0;b|1");
  EXPECT_TRUE(logs.contains("reassign: evicted 2 ghost voice ref(s): [(\""));
  EXPECT_TRUE(logs.contains("(\"b\", 0)"));
  EXPECT_TRUE(logs.contains("(\"c\", 2)"));

  // Nothing to evict: no line.
  logs.clear();
  // Running the same plan again finds only the copy that belongs to a, so the outcome is empty and
  // the log stays quiet.
  outcome = reassign_segment_speaker(pool(), plan, NoGuard{});
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->evicted_refs.empty());
  EXPECT_FALSE(logs.contains("reassign: evicted"));
}

TEST_F(Reassignment, ReferencesOfSkippedLinesAreNotStored) {
  assigned_line("moved", std::nullopt, false);
  assigned_line("kept", "a", true);
  ReassignmentPlan plan;
  plan.updates = {MatchedUnscoredUpdate{"kept", "b"}, MatchedUnscoredUpdate{"moved", "b"}};
  // The slot number also varies the embedding and marks slot 2 as ambiguous, so each stored row
  // can be traced back to its planned reference.
  const auto ref = [](int slot, std::optional<std::string> segment) {
    return PlannedVoiceRef{
        "b", slot,      blob_of(float(slot)),       std::vector<std::uint8_t>(8, 1),
        7.5, slot == 2, {kM, segment, "microphone"}};
  };
  // One reference for a line that is skipped, one for a line that moves, and one tied to no line,
  // which is stored because no skip can apply to it.
  plan.voice_refs = {ref(0, "kept"), ref(1, "moved"), ref(2, std::nullopt)};
  const double before = now_seconds();

  auto outcome = reassign_segment_speaker(pool(), plan, NoGuard{});
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->skipped_segment_ids, Ids{"kept"});
  // Entries match the planned references by position, so the one that was not stored leaves an
  // empty entry instead of shortening the list.
  ASSERT_EQ(outcome->ref_created_at.size(), 3u);
  EXPECT_FALSE(outcome->ref_created_at[0]);
  ASSERT_TRUE(outcome->ref_created_at[1]);
  ASSERT_TRUE(outcome->ref_created_at[2]);
  EXPECT_GE(*outcome->ref_created_at[1], before);
  EXPECT_GE(*outcome->ref_created_at[2], *outcome->ref_created_at[1]);
  EXPECT_EQ(rows("SELECT slot, length(audioClip), duration, ambiguous, coalesce(segmentId, '-'), "
                 "reviewedAt FROM voice_reference ORDER BY slot"),
            "1|8|7.5|0|moved|NULL;2|8|7.5|1|-|NULL");
}

TEST_F(Reassignment, ChannelLocksAreWrittenPerChannel) {
  // The system channel starts out locked so that writing false has something to clear; otherwise a
  // write that did nothing would pass.
  exec(fmt::format("UPDATE meeting SET systemLocked = 1 WHERE id = '{}'", kM));
  ReassignmentPlan plan;
  plan.channel_locks = {{kM, "mic", true}, {kM, "system", false}};
  auto outcome = reassign_segment_speaker(pool(), plan, NoGuard{});
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(rows("SELECT micLocked, systemLocked FROM meeting"), "1|0");
}

// Each seeded row is there to be changed by one step of full_plan: the channel of a, the removal
// of b, the sample held by c. A step that escaped the rollback would then show up in library().
TEST_F(Reassignment, AFailingStepRollsBackEverythingBeforeIt) {
  assigned_line("g", std::nullopt, false);
  line({.id = "copy", .speaker = "a", .copied = true});
  participant("a", 5, "mic");
  removed("b");
  voice_ref("c", 0, {.embedding = blob_of(7)});

  // Built afresh for each case, so one case's fault can't leak into another.
  const auto full_plan = [] {
    ReassignmentPlan plan;
    plan.pins = {{kM, "a", "system"}};
    plan.participant = ParticipantAttach{kM, "b"};
    plan.updates = {MatchedUpdate{"g", "b", 0.5f, MatchRule::Flat}};
    plan.ghost_eviction = GhostEviction{"b", blob_of(7)};
    plan.voice_refs = {
        PlannedVoiceRef{"b", 0, blob_of(1), std::nullopt, 8, false, {kM, "g", "microphone"}}};
    plan.channel_locks = {{kM, "mic", true}};
    return plan;
  };
  const struct {
    const char* name;
    ReassignmentPlan plan;
    std::string error;
  } cases[] = {
      {"invalid lock channel",
       [&] {
         // Locks are written last and the valid one for "mic" comes first, so by the time this
         // fails every other kind of step has already run.
         auto plan = full_plan();
         plan.channel_locks.push_back({kM, "speaker", true});
         return plan;
       }(),
       "Invalid channel 'speaker' in reassignment lock write"},
      {"reference from a copied line",
       [&] {
         auto plan = full_plan();
         plan.voice_refs.push_back(PlannedVoiceRef{
             "b", 1, blob_of(2), std::nullopt, 8, false, {kM, "copy", "microphone"}});
         return plan;
       }(),
       "A copied line can't make a voice reference (copy)"},
      {"reference into a taken slot",
       [&] {
         auto plan = full_plan();
         // The slot is free when the transaction starts and is taken by the plan's own first
         // reference, so the clash comes from within the plan.
         plan.voice_refs.push_back(PlannedVoiceRef{"b", 0, blob_of(3), std::nullopt, 8, false, {}});
         return plan;
       }(),
       "Failed to insert voice reference (b, slot 0): "},
      {"pin to no channel of the schema",
       [&] {
         auto plan = full_plan();
         plan.pins.push_back({kM, "c", "speaker"});
         return plan;
       }(),
       fmt::format("Failed to pin participant channel ({}, c): CHECK constraint failed", kM)},
      {"attach of an unknown speaker",
       [&] {
         auto plan = full_plan();
         // A plan holds at most one attachment, so this replaces the valid one; the pin before it
         // has already run.
         plan.participant = ParticipantAttach{kM, "nobody"};
         return plan;
       }(),
       fmt::format("Failed to tag participant ({}, nobody): FOREIGN KEY constraint failed", kM)},
      {"manual move to an unknown speaker",
       [&] {
         auto plan = full_plan();
         plan.updates.push_back(ManualUpdate{"g", "nobody", std::nullopt});
         return plan;
       }(),
       "Failed to assign segment g \u2192 nobody: FOREIGN KEY constraint failed"},
      {"match to an unknown speaker",
       [&] {
         auto plan = full_plan();
         // The plan's first update has by then matched "g" automatically and not by hand, so this
         // one is not skipped and reaches the foreign key.
         plan.updates.push_back(LockedUpdate{"g", "nobody", 0.5f});
         return plan;
       }(),
       "Failed to assign segment g \u2192 nobody: FOREIGN KEY constraint failed"},
  };
  // One snapshot serves all cases, since nothing is seeded again between them: each failure has to
  // bring the library back to this state for the next.
  const std::string before = library();
  for (const auto& c : cases) {
    auto outcome = reassign_segment_speaker(pool(), c.plan, NoGuard{});
    ASSERT_FALSE(outcome) << c.name;
    // Only the start is compared, because some messages go on with the database's own text.
    EXPECT_TRUE(outcome.error().message.starts_with(c.error))
        << c.name << ": " << outcome.error().message;
    EXPECT_EQ(library(), before) << c.name;
  }

  // The same plan without the fault goes through whole.
  auto outcome = reassign_segment_speaker(pool(), full_plan(), NoGuard{});
  // Runs in the same library after all the failures, so it also shows that none of them left a
  // transaction open or a slot taken.
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->participant_added);
  EXPECT_EQ(outcome->evicted_refs, (std::vector<std::pair<std::string, std::int32_t>>{{"c", 0}}));
  EXPECT_EQ(attribution("g"), "b|0|matched|flat|0.5|NULL|NULL");
  EXPECT_EQ(rows("SELECT speakerId, slot FROM voice_reference"), "b|0");
  EXPECT_EQ(rows("SELECT micLocked FROM meeting"), "1");
}

} // namespace
} // namespace vorma::app::speaker::store
