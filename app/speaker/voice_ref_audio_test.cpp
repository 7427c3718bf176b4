/*
 * Checks the clip window with a table of lines and expected results, and the clip read against a
 * library database. The database tests cover a stored clip, the two ways of having none, and a
 * read that fails.
 */
#include "app/speaker/voice_ref_audio.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/transcript/segments.h"

namespace vorma::app::speaker {
namespace {

TEST(VoiceRefClipWindow, StoredWindowOrTheLineCappedAtTenSeconds) {
  struct Case {
    const char* name;
    double start, end;
    std::optional<std::int64_t> window_start, window_len;
    ClipWindow window;
  };
  // Times are meeting seconds, window parts are offsets and lengths within the line. For the first
  // row, 5 + 2 gives the start 7, and the 4 s fit before the line's end at 30.
  const Case cases[] = {
      {"stored window", 5, 30, 2, 4, {7, 4}},
      {"negative parts count as 0", 5, 30, -3, -1, {5, 0}},
      {"only a start: the line", 5, 8, 2, std::nullopt, {5, 3}},
      // The engine's whole-second windows also count the audio around the
      // speech (pre-roll, hangover): the clip still ends with the line.
      {"stored window ends at the line's end", 5, 12.1, 0, 8, {5, 7.1}},
      {"stored window after the line's end", 5, 12, 9, 2, {14, 0}},
      {"long line capped", 5, 30, std::nullopt, std::nullopt, {5, 10}},
      {"reversed line", 5, 4, std::nullopt, std::nullopt, {5, 0}},
  };
  for (const Case& c : cases) {
    transcript::Segment segment;
    segment.start_time = c.start;
    segment.end_time = c.end;
    segment.embedding_window_start_sec = c.window_start;
    segment.embedding_window_len_sec = c.window_len;
    EXPECT_EQ(voice_ref_clip_window(segment), c.window) << c.name;
  }
}

class VoiceRefAudio : public database::testing::LibraryTest {};

TEST_F(VoiceRefAudio, ReadsTheClipOfTheSlot) {
  // Slot 0 holds four bytes, the little-endian float 1.0; slot 1 has a row without a clip.
  exec("INSERT INTO speaker (id, label) VALUES ('s1', 'Ann');"
       "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt) "
       "VALUES ('s1', 0, x'00', x'0000803f', 1, 1), ('s1', 1, x'00', NULL, 1, 1)");
  auto clip = fetch_voice_reference_audio(pool(), "s1", 0);
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ(*clip, (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3f}));
  // Slot 1 has a NULL clip and slot 2 has no row: both must succeed with an empty optional, not an
  // error.
  for (int slot : {1, 2}) {
    auto none = fetch_voice_reference_audio(pool(), "s1", slot);
    ASSERT_TRUE(none) << slot;
    EXPECT_FALSE(none->has_value()) << slot;
  }
}

TEST_F(VoiceRefAudio, AFailedReadNamesSpeakerAndSlot) {
  // Without the table the query cannot run, which forces the error path.
  exec("DROP TABLE voice_reference");
  auto clip = fetch_voice_reference_audio(pool(), "s1", 2);
  ASSERT_FALSE(clip);
  // Searching backwards from position 0 matches only at the start, so this is a prefix check that
  // leaves the database's own wording open.
  EXPECT_EQ(clip.error().message.rfind("Failed to fetch voice reference audio (s1, slot 2): ", 0),
            0u)
      << clip.error().message;
}

} // namespace
} // namespace vorma::app::speaker
