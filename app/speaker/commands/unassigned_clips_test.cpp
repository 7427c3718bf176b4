/*
 * Checks what the answers to the queue of unassigned clips do to the library: naming a clip,
 * naming it after a new speaker and dismissing it with a verdict. A test stores lines with a voice
 * along some speaker's axis, calls a command through the fixture and compares rows, references,
 * events and log text. Where earlier steps have emitted events, the test notes their number and
 * looks past it with names_from. Triggers force two failures that are treated differently: a
 * refused stamp is only logged, while a refused move is an error and takes the new speaker away
 * again.
 */
#include "app/speaker/commands/unassigned_clips.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/speaker/store/speakers.h"
#include "app/speaker/testing/participant_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::commands {
namespace {

using testing::rematch::kMeeting;
using vorma::testing::LogCapture;

// The payload alone, as events() is compared by payload here and names_from by name.
constexpr std::string_view kSpeakersOnly = R"({"domains":["speakers"]})";

// The queue's lines are unassigned; "ana" and "bo" have voices of their own
// but no reference yet. The meeting's audio is 30 s of tone in one shard, so
// a line in it can teach a voice and a line after it cannot.
class UnassignedClips : public testing::participants::ParticipantLibrary {
protected:
  void SetUp() override {
    ParticipantLibrary::SetUp();
    // The tone must exist before a line is named, because a voice reference is learned from the
    // meeting's audio.
    tone_audio(30);
  }

  CommandResult identify(std::string_view segment, std::string_view speaker, bool reviewed) {
    return call("db_identify_unassigned_clip",
                Json{{"segmentId", segment}, {"speakerId", speaker}, {"reviewed", reviewed}},
                db_identify_unassigned_clip_command);
  }
  CommandResult create_and_identify(std::string_view label, std::string_view segment,
                                    bool reviewed = false) {
    return call("db_create_speaker_and_identify_clip",
                Json{{"label", label}, {"segmentId", segment}, {"reviewed", reviewed}},
                db_create_speaker_and_identify_clip_command);
  }
  CommandResult dismiss(std::string_view segment, Json verdict) {
    return call("db_dismiss_unassigned_clip", Json{{"segmentId", segment}, {"verdict", verdict}},
                db_dismiss_unassigned_clip_command);
  }
  // "slot|reviewed" of each of the speaker's references.
  std::string refs_of(std::string_view speaker) {
    return rows(fmt::format("SELECT slot, reviewedAt IS NOT NULL FROM voice_reference "
                            "WHERE speakerId = '{}' ORDER BY slot",
                            speaker));
  }
  // The event names from the `from`-th emitted event on.
  std::vector<std::string> names_from(std::size_t from) const {
    const auto all = names();
    // The start is capped at the number of names, so a position past the end gives an empty list
    // instead of an invalid iterator.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  // Reads "verdict|dismissed"; a line that was never dismissed gives "NULL|0".
  std::string verdict_of(std::string_view segment) {
    return rows(fmt::format("SELECT identifyVerdict, identifyDismissedAt IS NOT NULL FROM segment "
                            "WHERE id = '{}'",
                            segment));
  }
};

// Both lines are moved and both teach a voice; the reviewed flag alone decides whether the
// reference in slot 0 carries the stamp, "0|1" against "0|0".
TEST_F(UnassignedClips, NamingAClipMovesTheLineAndAListenedClipsVoiceIsReviewed) {
  struct Case {
    const char* line;
    const char* speaker;
    bool reviewed;
    const char* refs;
  };
  const Case cases[] = {
      {"listened", "ana", true, "0|1"},
      {"not-listened", "bo", false, "0|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::size_t from = shell_.emitted().size();
    // Nine seconds from the default start lie within the 30 s of tone, so the line can teach a
    // reference.
    store_line({.id = c.line, .voice = space_.axis(c.speaker), .seconds = 9});
    auto answer = identify(c.line, c.speaker, c.reviewed);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(stored(c.line), fmt::format("{}|1|manual|NULL", c.speaker));
    EXPECT_EQ(refs_of(c.speaker), c.refs);
    const auto emitted = names_from(from);
    // Asserted before the slice below, which would run past the end with fewer than four events.
    // Later events are left open; the order of the first four is fixed.
    ASSERT_GE(emitted.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(emitted.begin(), emitted.begin() + 4),
        (std::vector<std::string>{"voice_reference:learning_outcome", "speaker:batch_assigned",
                                  "db:invalidated", "voice_reference:created"}));
  }
}

TEST_F(UnassignedClips, AListenedClipWithoutAVoiceStampsNothingAndAFailedStampOnlyWarns) {
  // Past the end of the meeting's audio: the line moves, no voice is learnt.
  store_line({.id = "late", .voice = space_.axis("ana"), .start = 40, .seconds = 9});
  // The clip starts at 40 s and the tone ends at 30 s. Marked as reviewed or not, there is no new
  // reference to stamp, so the stamping step is skipped.
  auto late = identify("late", "ana", true);
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ(stored("late"), "ana|1|manual|NULL");
  EXPECT_EQ(refs_of("ana"), "");

  // Fires on updates of reviewedAt alone, so the reference itself can still be inserted and just
  // the stamp fails.
  exec("CREATE TRIGGER no_stamp BEFORE UPDATE OF reviewedAt ON voice_reference "
       "BEGIN SELECT RAISE(ABORT, 'stamp refused'); END");
  store_line({.id = "heard", .voice = space_.axis("bo"), .seconds = 9});
  LogCapture logs;
  auto heard = identify("heard", "bo", true);
  ASSERT_TRUE(heard) << heard.error().message;
  EXPECT_EQ(stored("heard"), "bo|1|manual|NULL");
  // The reference exists in slot 0 without its stamp, and the line above kept its new speaker: the
  // failure undid neither.
  EXPECT_EQ(refs_of("bo"), "0|0");
  // The wording is that of a store error, not of a failed task join, which identify_clip logs with
  // a different text.
  EXPECT_TRUE(logs.contains("identify: reviewed-stamp failed (non-fatal): Failed to mark voice "
                            "reference reviewed (bo, slot 0): "));
  EXPECT_TRUE(logs.contains("stamp refused"));
  EXPECT_EQ(events("voice_reference:created").size(), 1u) << "announced all the same";
}

// Three ways for a row to be stale: the line no longer exists, it belongs to another speaker, or
// it already belongs to the one picked. All of them answer null, and the log is what tells them
// apart.
TEST_F(UnassignedClips, AStaleQueueRowChangesNothing) {
  store_line({.id = "owned", .speaker = "bo", .voice = space_.axis("bo"), .seconds = 9});
  store_line({.id = "same", .speaker = "ana", .voice = space_.axis("ana"), .seconds = 9});
  struct Case {
    const char* line;
    const char* log;
  };
  const Case cases[] = {
      {"gone", "identify: segment gone deleted before pick — dropping stale queue row"},
      {"owned", "identify: segment owned already attributed — dropping stale queue row"},
      {"same", "reassign: segment same already assigned to speaker ana — no-op"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture logs;
    auto answer = identify(c.line, "ana", true);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(logs.contains(c.log));
  }
  // Both lines keep "matched" and the manual flag at 0; naming "same" after Ana again does not
  // turn her match into a manual one.
  EXPECT_EQ(stored("owned"), "bo|0|matched|NULL");
  EXPECT_EQ(stored("same"), "ana|0|matched|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM voice_reference"), "0");
  EXPECT_TRUE(shell_.emitted().empty());
}

// Covers the three results of the move in turn: done for "free", stale for "gone" and refused for
// "held". The speaker row survives the first alone.
TEST_F(UnassignedClips, ANewSpeakerStaysOnlyWhenTheLineWentToIt) {
  const std::string before = rows("SELECT count(*) FROM speaker");
  store_line({.id = "free", .voice = space_.axis("dana"), .seconds = 9});

  auto created = create_and_identify("  Dana ", "free", true);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_TRUE(created->is_null());
  const std::string id = rows("SELECT speakerId FROM segment WHERE id = 'free'");
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  // The label is stored with its spaces, "  Dana ", as this command checks the name but does not
  // trim it.
  EXPECT_EQ(rows(fmt::format("SELECT label, color FROM speaker WHERE id = '{}'", id)),
            fmt::format("  Dana |{}", store::default_speaker_color(id)));
  EXPECT_EQ(refs_of(id), "0|1");
  // Unlike db_create_speaker, this command does not emit speaker:created for the speaker it
  // stores.
  EXPECT_TRUE(events("speaker:created").empty());

  // A stale row, and a move the store refuses: the speaker is rolled back.
  const std::size_t from = shell_.emitted().size();
  // The WHEN clause limits the abort to the line "held", so other lines can still be given a
  // speaker.
  exec("CREATE TRIGGER no_move BEFORE UPDATE OF speakerId ON segment WHEN NEW.id = 'held' "
       "BEGIN SELECT RAISE(ABORT, 'line is held'); END");
  store_line({.id = "held", .voice = space_.axis("eve"), .seconds = 9});
  auto stale = create_and_identify("Eve", "gone");
  ASSERT_TRUE(stale) << stale.error().message;
  EXPECT_TRUE(stale->is_null());
  auto refused = create_and_identify("Eve", "held");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.find("line is held") != std::string::npos)
      << refused.error().message;
  // The aborted move left the line as it was stored, without a speaker, so it can still be named
  // later.
  EXPECT_EQ(stored("held"), "NULL|0|NULL|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM speaker WHERE label = 'Eve'"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM speaker"),
            std::to_string(std::stoi(before) + 1)); // Dana
  // One invalidation for the stale row and one for the refused move, both from the cleanup after
  // the speaker was deleted. Any event of a move would make the list longer.
  EXPECT_EQ(names_from(from), std::vector<std::string>(2, "db:invalidated"));
  const auto invalidated = events("db:invalidated");
  // Guards the end() - 2 below, which needs two elements.
  ASSERT_GE(invalidated.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(invalidated.end() - 2, invalidated.end()),
            std::vector<std::string>(2, std::string(kSpeakersOnly)));
}

// A blank name is refused with the rename's text before any speaker is made;
// the line stays in the queue.
TEST_F(UnassignedClips, ABlankNameIsRefusedAndTheLineStaysUnassigned) {
  // The count before and after shows that the refusal comes ahead of the insert, not from a
  // speaker stored and then deleted; the cleanup would also have emitted an invalidation.
  const std::string before = rows("SELECT count(*) FROM speaker");
  store_line({.id = "free", .voice = space_.axis("dana"), .seconds = 9});
  const std::size_t from = shell_.emitted().size();
  for (const char* label : {"", "  ", "\t", " \u00a0 "}) {
    SCOPED_TRACE(fmt::format("'{}'", label));
    auto refused = create_and_identify(label, "free", true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Speaker label must not be empty");
  }
  EXPECT_EQ(stored("free"), "NULL|0|NULL|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM speaker"), before);
  EXPECT_TRUE(names_from(from).empty());
}

TEST_F(UnassignedClips, DismissingRecordsTheVerdictOfAnUnassignedLine) {
  store_line({.id = "free", .voice = space_.axis("ana"), .seconds = 9});
  store_line({.id = "owned", .speaker = "bo", .voice = space_.axis("bo"), .seconds = 9});
  struct Case {
    Json verdict;
    const char* stored;
  };
  // A verdict is accepted as a plain string or as an object with the verdict as its one key and
  // null as the value; both forms store the same text.
  const Case cases[] = {
      {"unknown", "unknown|1"},
      {"mixed", "mixed|1"},
      {Json{{"unknown", nullptr}}, "unknown|1"},
  };
  std::size_t announced = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict.dump());
    // Puts the stamp back to 1, so the check for a value above 1 below proves that this very call
    // wrote a new time. Without it a stamp left by the case before would pass.
    exec("UPDATE segment SET identifyDismissedAt = 1 WHERE id = 'free'");
    auto answer = dismiss("free", c.verdict);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(verdict_of("free"), c.stored);
    EXPECT_EQ(rows("SELECT identifyDismissedAt > 1 FROM segment WHERE id = 'free'"), "1")
        << "every dismissal is stamped anew";
    // Goes up by one per case, to 3 after the loop, so a repeated "unknown" is announced again as
    // well.
    EXPECT_EQ(events("db:invalidated").size(), ++announced);
  }
  EXPECT_EQ(events("db:invalidated").back(), kSpeakersOnly);

  // Bo already has this line, so the verdict is not recorded and the count of invalidations stays
  // at 3.
  auto owned = dismiss("owned", "mixed");
  ASSERT_TRUE(owned) << owned.error().message;
  EXPECT_EQ(verdict_of("owned"), "NULL|0");
  EXPECT_EQ(events("db:invalidated").size(), announced) << "nothing changed, nothing announced";
}

TEST_F(UnassignedClips, OnlyTheTwoVerdictsAreAccepted) {
  store_line({.id = "free", .voice = space_.axis("ana"), .seconds = 9});
  // Refused are an unknown word, a different letter case, a number, a key whose value is not null,
  // an object with two keys, and an array.
  for (const Json& verdict :
       {Json("maybe"), Json("Mixed"), Json(3), Json{{"mixed", 1}},
        Json{{"mixed", nullptr}, {"unknown", nullptr}}, Json::array({"mixed"})}) {
    SCOPED_TRACE(verdict.dump());
    auto answer = dismiss("free", verdict);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with(
        "invalid args `verdict` for command `db_dismiss_unassigned_clip`: "))
        << answer.error().message;
  }
  // Parsing fails before the library is asked for, so the line keeps no trace of the refused
  // verdicts.
  EXPECT_EQ(verdict_of("free"), "NULL|0");
  EXPECT_TRUE(shell_.emitted().empty());
}

} // namespace
} // namespace vorma::app::speaker::commands
