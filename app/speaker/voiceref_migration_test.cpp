/*
 * Checks that shards moved or copied between two meetings get shifted times, keep their audio, and
 * leave the source as the `move` flag asks. The tests start from shards 0 and 1 of one meeting and
 * shard 3 of the other in a temporary folder, run the migration, and then list, open and read the
 * files with the shard functions. Copies are opened with the target's id, which shows that they
 * were really rewritten for it.
 */
#include "app/speaker/voiceref_migration.h"

#include <gtest/gtest.h>

#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::speaker {
namespace {
namespace fs = std::filesystem;
namespace fx = testing::voiceref_audio;
using Bytes = std::vector<std::uint8_t>;

// The plain payload of a voice-reference file, read to its end.
Bytes payload_of(const fs::path& path, std::string_view meeting_id) {
  auto file = open_voiceref_file(path, meeting_id);
  EXPECT_TRUE(file) << file.error().message;
  Bytes all;
  // `EXPECT_TRUE` does not end the function, so a failed open has to return here before the file
  // is used.
  if (!file) return all;
  Bytes chunk(4096);
  for (;;) {
    auto n = file->payload(chunk);
    EXPECT_TRUE(n);
    // A count of 0 marks the end of the payload; an error leaves the loop too, as the expectation
    // above would not.
    if (!n || *n == 0) break;
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return all;
}

// Meeting `from` recorded in two sessions: a loud one from 0 s and a quiet
// one from 30 s; meeting `to` already has its shard 3.
class ShardMigration : public ::testing::Test {
protected:
  void SetUp() override {
    // The two payloads differ in loudness, so a copy can be traced back to its source by bytes and
    // by level.
    loud = fx::session_mp3(fx::steady(2, true));
    quiet = fx::session_mp3(fx::steady(2, false));
    fx::write_shard(voicerefs, from, 0, 0.0, loud);
    fx::write_shard(voicerefs, from, 1, 30.0, quiet);
    fx::write_shard(voicerefs, to, 3, 50.0, quiet);
  }
  double offset_of(const fs::path& path, std::string_view id) {
    auto file = open_voiceref_file(path, id);
    // The fallback is far from any offset expected in these tests, so a file that does not open
    // fails the comparison.
    return file ? file->offset : -1e9;
  }

  vorma::testing::TempFolder dir{"vorma-migrate"};
  fs::path voicerefs = dir.path() / "voicerefs";
  std::string from = new_uuid_v4();
  std::string to = new_uuid_v4();
  Bytes loud, quiet;
};

TEST_F(ShardMigration, ASplitCopiesShiftedShardsAndKeepsTheSource) {
  // Whole files are read before the migration, to show afterwards that a copy without `move`
  // leaves the sources byte for byte as they were.
  const Bytes source0 = fx::read_bytes(shard_path(voicerefs, from, 0));
  const Bytes source1 = fx::read_bytes(shard_path(voicerefs, from, 1));

  EXPECT_EQ(migrate_voiceref_shards(voicerefs, from, to, -20.0, false), 2u);

  EXPECT_EQ(fx::read_bytes(shard_path(voicerefs, from, 0)), source0);
  EXPECT_EQ(fx::read_bytes(shard_path(voicerefs, from, 1)), source1);
  // Numbering goes on after the target's highest shard: 3 stays, and the copies take 4 and 5.
  EXPECT_EQ(list_numbered_shards(voicerefs, to), (std::vector<std::uint32_t>{3, 4, 5}));
  const fs::path copy0 = shard_path(voicerefs, to, 4);
  const fs::path copy1 = shard_path(voicerefs, to, 5);
  // Offsets move by the shift: 0 - 20 = -20 for the loud shard and 30 - 20 = 10 for the quiet one.
  EXPECT_EQ(offset_of(copy0, to), -20.0);
  EXPECT_EQ(offset_of(copy1, to), 10.0);
  EXPECT_EQ(payload_of(copy0, to), loud);
  EXPECT_EQ(payload_of(copy1, to), quiet);
  // Readable and writable by the owner only.
  EXPECT_EQ(fx::mode_of(copy0), 0600u);

  // Audio before the cut sits at negative times and is served as usual.
  const auto shards = open_shard_set(voicerefs, to);
  // Both windows begin half a second into a copy: -19.5 in the loud one from -20, and 10.5 in the
  // quiet one from 10. The level therefore tells which shard was served.
  auto before_cut = read_shard_set_window(shards, to, "system", -19.5, -19.0);
  ASSERT_TRUE(before_cut);
  EXPECT_GT(fx::clip_rms(*before_cut), 0.25);
  auto after_cut = read_shard_set_window(shards, to, "system", 10.5, 11.0);
  ASSERT_TRUE(after_cut);
  EXPECT_LT(fx::clip_rms(*after_cut), 0.05);
}

TEST_F(ShardMigration, AMergeMovesTheShardsThatCopied) {
  // A shard without a whole header cannot be read: it fails and stays.
  const fs::path broken = shard_path(voicerefs, from, 2);
  fx::write_bytes(broken, Bytes(5, 1));
  vorma::testing::LogCapture logs;

  // Three shards are tried and the unreadable one is not counted.
  EXPECT_EQ(migrate_voiceref_shards(voicerefs, from, to, 100.0, true), 2u);

  EXPECT_EQ(list_numbered_shards(voicerefs, from), (std::vector<std::uint32_t>{2}));
  // Here the shift is added to later times: 0 + 100 = 100 and 30 + 100 = 130.
  EXPECT_EQ(offset_of(shard_path(voicerefs, to, 4), to), 100.0);
  EXPECT_EQ(offset_of(shard_path(voicerefs, to, 5), to), 130.0);
  EXPECT_EQ(payload_of(shard_path(voicerefs, to, 4), to), loud);
  // The log names 6 as the target, the number the broken shard would have taken after 4 and 5.
  EXPECT_TRUE(logs.contains(
      fmt::format("voiceref: shard migration {} \u2192 {} failed: read header: ", broken.string(),
                  shard_path(voicerefs, to, 6).string())));
  EXPECT_FALSE(fs::exists(shard_path(voicerefs, to, 6)));
}

TEST_F(ShardMigration, UnsafeIdsMigrateNothing) {
  EXPECT_EQ(migrate_voiceref_shards(voicerefs, from, "abc", 0.0, true), 0u);
  EXPECT_EQ(migrate_voiceref_shards(voicerefs, "abc", to, 0.0, true), 0u);
  // Both calls asked for a move, yet neither meeting's shards changed.
  EXPECT_EQ(list_numbered_shards(voicerefs, from), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(list_numbered_shards(voicerefs, to), (std::vector<std::uint32_t>{3}));
  // A missing folder holds no shards, so the result is 0 and not an error.
  EXPECT_EQ(migrate_voiceref_shards(dir.path() / "missing", from, to, 0.0, false), 0u);
}

} // namespace
} // namespace vorma::app::speaker
