/*
 * Checks when a live match may become a stored voice reference, using a test database and an
 * in-memory matcher. The fixture prepares one speaker and two lines, and its helper calls
 * opportunistic_fill with defaults that meet the conditions, so a test changes just the input it
 * is about. A success has to show in the returned info, the database, the log and the matcher; a
 * refusal must leave the database and the matcher as they were.
 */
#include "app/speaker/voice_refs/opportunistic.h"

#include <gtest/gtest.h>

#include "app/speaker/matcher_mutations.h"
#include "app/speaker/testing/learn_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::learn::LearnTest;
using testing::learn::voice;

constexpr std::size_t kSevenSecondsOfClip = 448000;

class OpportunisticFill : public LearnTest {
protected:
  void SetUp() override {
    LearnTest::SetUp();
    speaker("ann", "Ann");
    meeting("m1");
    line({.id = "l1", .meeting = "m1", .end = 7.0});
    // As long as l1, so the copied flag alone makes the difference when this line is refused.
    line({.id = "copied", .meeting = "m1", .end = 7.0, .copied = true});
  }
  std::optional<store::VoiceReferenceInfo> fill(std::optional<Clip> clip, double seconds = 7.0,
                                                std::string segment = "l1",
                                                std::vector<std::uint8_t> embedding = blob()) {
    return opportunistic_fill(*state_, matcher_, embedding, "ann", seconds, clip,
                              LiveSegmentContext{"m1", std::move(segment), "system"});
  }
  static std::vector<std::uint8_t> blob() { return inference::embedding_to_blob(voice(3)); }
  // Columns are joined by bars and rows by semicolons, in slot order; the audio shows as its byte
  // length.
  std::string stored() {
    return rows("SELECT slot, duration, ambiguous, meetingId, segmentId, source, "
                "length(audioClip) FROM voice_reference WHERE speakerId = 'ann' ORDER BY slot");
  }

  // Starts empty and is not loaded from the stored references, so whatever it holds after a call
  // was put there by that call.
  SpeakerMatcher matcher_;
};

// Slots 0 and 2 are taken beforehand, so the new reference must land in the gap at slot 1.
TEST_F(OpportunisticFill, AConfidentLongLineFillsTheLowestFreeSlot) {
  voice_ref("ann", 0, voice(0));
  voice_ref("ann", 2, voice(2));
  vorma::testing::LogCapture logs;

  const auto info = fill(Clip(kSevenSecondsOfClip));

  ASSERT_TRUE(info);
  EXPECT_EQ(info->slot, 1);
  EXPECT_TRUE(info->has_audio);
  EXPECT_DOUBLE_EQ(info->duration, 7.0);
  EXPECT_GT(info->created_at, 0.0);
  EXPECT_FALSE(info->ambiguous);
  EXPECT_EQ(info->meeting_id, "m1");
  EXPECT_EQ(info->segment_id, "l1");
  EXPECT_EQ(info->source, "system");
  EXPECT_EQ(stored(), "0|8.0|0|NULL|NULL|NULL|NULL;1|7.0|0|m1|l1|system|448000;"
                      "2|8.0|0|NULL|NULL|NULL|NULL");
  EXPECT_TRUE(logs.contains("Slot filled from real-time match: speaker=ann, slot=1, 7.0s"));
  // The live bank knows the new reference at once.
  const auto bank = matcher_.snapshot();
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_EQ(bank[0].label, "Ann");
  // One and not three: slots 0 and 2 were written to the database alone.
  ASSERT_EQ(bank[0].references.size(), 1u);
  EXPECT_EQ(bank[0].references[0].slot, 1);
  EXPECT_EQ(bank[0].references[0].embedding, voice(3));
}

TEST_F(OpportunisticFill, NothingIsStoredShortOfTheConditions) {
  struct Case {
    const char* name;
    std::optional<std::size_t> clip_bytes;
    double seconds;
    std::vector<std::uint8_t> embedding;
    int refs_before;
    std::string segment;
    std::string log; // "" none of the module's lines
  };
  // Each row breaks one condition and meets the others. 447999 bytes fall just short of the 448000
  // that count as 7.0 s, and 6.99 s is just under the line limit.
  const Case cases[] = {
      {"clip one byte short", kSevenSecondsOfClip - 1, 7.0, blob(), 0, "l1", ""},
      {"line under 7 s", kSevenSecondsOfClip, 6.99, blob(), 0, "l1", ""},
      {"no embedding", kSevenSecondsOfClip, 7.0, {}, 0, "l1", ""},
      {"every slot taken", kSevenSecondsOfClip, 7.0, blob(), 3, "l1", ""},
      {"no clip", std::nullopt, 7.0, blob(), 0, "l1",
       "opportunistic-fill: no carveable audio for speaker ann \u2014 skipping"},
      {"a copied line", kSevenSecondsOfClip, 7.0, blob(), 0, "copied",
       "Failed to insert voice reference: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so references of the previous case must go first.
    exec("DELETE FROM voice_reference");
    for (int slot = 0; slot < c.refs_before; ++slot)
      voice_ref("ann", slot, voice(static_cast<std::size_t>(slot)));
    vorma::testing::LogCapture logs;

    const auto clip = c.clip_bytes ? std::optional<Clip>(Clip(*c.clip_bytes)) : std::nullopt;
    EXPECT_FALSE(fill(clip, c.seconds, c.segment, c.embedding));

    EXPECT_EQ(rows("SELECT count(*) FROM voice_reference"), std::to_string(c.refs_before));
    EXPECT_TRUE(matcher_.snapshot().empty());
    std::vector<std::string> lines;
    for (const auto& line : logs.lines())
      if (line.target == "vorma_app::speaker::voice_refs::opportunistic")
        lines.push_back(line.message);
    if (c.log.empty()) {
      // The streamed message is evaluated only when the check fails, so front() does not run on an
      // empty list.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].starts_with(c.log)) << lines[0];
    }
  }
}

} // namespace
} // namespace vorma::app::speaker
