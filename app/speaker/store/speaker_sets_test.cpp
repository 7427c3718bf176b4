/*
 * Stores speakers with chosen numbers of lines and voice references and checks which ids come back
 * and in what order, for the frequent speakers and for a meeting's working matcher. Tables are
 * dropped to make single reads fail: the frequent list must then report an error, while the
 * working matcher must log it and keep the rest.
 */
#include "app/speaker/store/speaker_sets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/testing/store_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

class SpeakerSets : public testing::store::StoreLibraryTest {
protected:
  // The base set-up comes first because the inserts need its store. "m" is the meeting asked
  // about; "past" holds the lines behind the frequency counts.
  void SetUp() override {
    StoreLibraryTest::SetUp();
    meeting("m");
    meeting("past", 10);
  }

  // A speaker with a voice reference and `lines` lines in the past meeting.
  void known(std::string_view id, std::optional<std::string_view> label, int lines) {
    // The user's row already exists, so a second insert is left out.
    if (id != kUser) speaker(id, label);
    voice_ref(id);
    for (int i = 0; i < lines; ++i)
      line(fmt::format("{}-{}", id, i), "past", id);
  }
};

// Three lines put "most" first. "ay", "bee" and "nameless" tie at one line and fall back to the
// label, with the missing label last. "silent" has no line and "unknown" no reference, so both are
// left out.
TEST_F(SpeakerSets, FrequentSpeakersByLinesThenLabel) {
  known("most", "Zed", 3);
  known("bee", "B", 1);
  known("ay", "A", 1);
  known("nameless", std::nullopt, 1);
  known(kUser, std::nullopt, 9); // the user is never a suggestion
  known("silent", "Silent", 0);
  speaker("unknown", "No refs");
  line("u-0", "past", "unknown");

  auto ids = fetch_top_n_speaker_ids_by_frequency(pool());
  ASSERT_TRUE(ids) << ids.error().message;
  EXPECT_EQ(*ids, (std::vector<std::string>{"most", "ay", "bee", "nameless"}));
  // The cut falls inside the tie, so it also shows that sorting happens before the limit.
  ids = fetch_top_n_speaker_ids_by_frequency(pool(), 2);
  ASSERT_TRUE(ids) << ids.error().message;
  EXPECT_EQ(*ids, (std::vector<std::string>{"most", "ay"}));
}

TEST_F(SpeakerSets, FrequentSpeakersStopAtFifty) {
  // Two-digit padding makes text order equal number order. All tie at one line, so the labels
  // decide and the fiftieth is S49.
  for (int i = 0; i < 60; ++i)
    known(fmt::format("s{:02}", i), fmt::format("S{:02}", i), 1);
  auto ids = fetch_top_n_speaker_ids_by_frequency(pool());
  ASSERT_TRUE(ids) << ids.error().message;
  ASSERT_EQ(ids->size(), kFrequentSpeakerLimit);
  EXPECT_EQ(ids->back(), "s49");
}

TEST_F(SpeakerSets, AFailingFrequentReadNamesItself) {
  exec("DROP TABLE voice_reference");
  auto ids = fetch_top_n_speaker_ids_by_frequency(pool());
  ASSERT_FALSE(ids);
  // The message says "query" and not "prepare": this reader has not yet seen the drop, so the
  // failure shows up when the rows are read.
  EXPECT_EQ(ids.error().message, "Failed to query top-N speakers: no such table: voice_reference");
}

TEST_F(SpeakerSets, TheWorkingMatcherTakesSeedsThenVoicedSpeakersOfTheMeeting) {
  known("both", "B", 0);   // participant and heard
  speaker("guest");        // participant without references: a seed all the same
  known("voiced", "V", 0); // heard in the meeting, has references
  known("gone", "G", 0);   // removed from the meeting
  speaker("mute");         // heard, no references
  participant("m", "both");
  participant("m", "guest");
  participant("m", "gone");
  removed("m", "gone");
  line("l1", "m", "voiced");
  line("l2", "m", "both");
  line("l3", "m", "gone");
  line("l4", "m", "mute");
  line("l5", "m", "voiced");

  // "me" leads without a participant row, since seeding supplies the user. "gone" is both
  // participant and heard and still stays out, "mute" lacks a reference, and the two lines of
  // "voiced" give one entry.
  EXPECT_EQ(fetch_attributed_speaker_ids_for_meeting(pool(), "m"),
            (std::vector<std::string>{"me", "both", "guest", "voiced"}));
}

// The removal is stored before its table is dropped, so "voiced" in the result shows that the
// filter was really lost and not just unused.
TEST_F(SpeakerSets, FailedRemovalsFilterNothingFromTheWorkingMatcher) {
  known("voiced", "V", 0);
  line("l1", "m", "voiced");
  removed("m", "voiced");
  exec("DROP TABLE meeting_removed_speaker");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(fetch_attributed_speaker_ids_for_meeting(pool(), "m"),
            (std::vector<std::string>{"me", "voiced"}));
  EXPECT_TRUE(logs.contains("Failed to load removed speakers for working matcher: Failed to "
                            "prepare removed_speaker_ids: no such table: meeting_removed_speaker"));
}

// The guest has no voice reference and comes from seeding, so the missing table costs the result
// "voiced" alone.
TEST_F(SpeakerSets, AFailedAttributedReadLeavesTheSeeds) {
  speaker("guest");
  participant("m", "guest");
  known("voiced", "V", 0);
  line("l1", "m", "voiced");
  exec("DROP TABLE voice_reference");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(fetch_attributed_speaker_ids_for_meeting(pool(), "m"),
            (std::vector<std::string>{"me", "guest"}));
  EXPECT_TRUE(logs.contains("Failed to load attributed speakers for working matcher: Failed to "
                            "prepare fetch_attributed_speaker_ids_for_meeting: no such table: "
                            "voice_reference"));
}

} // namespace
} // namespace vorma::app::speaker::store
