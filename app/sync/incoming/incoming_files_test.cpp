/*
 * Checks the incoming folder's clean-up against real files and a real library database, then how
 * refused recordings and repeated messages are stored. Most folder tests lay out files with touch
 * and rows with stage_row, run the sweep or the clear, and compare what is left in the incoming
 * folder, the kept folder and the tables. Ages are measured back from the fixed kCollectNowMs, so
 * the results do not depend on the real clock. The last test works on the inbox store alone and
 * builds on its own earlier rows, so the order of its steps matters.
 */
#include "app/sync/incoming/incoming_files.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/sync/engine/collect/inbox_store.h"
#include "app/sync/engine/collect/testing/collect_fixture.h"
#include "app/sync/incoming/recording_file.h"
#include "vorma-sync-core/exchange/recording_meta.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::kCollectNowMs;

constexpr std::uint64_t kDayMs = 86'400'000;

class IncomingFilesTest : public testing::CollectTest {
protected:
  // Creates the folder on demand, so a test that never calls this starts without one. The stream
  // is a temporary that closes at the end of its statement, so the file is complete on return.
  std::filesystem::path touch(const std::string& name) {
    std::filesystem::create_directories(engine_->incoming_dir);
    const auto path = engine_->incoming_dir / name;
    std::ofstream(path) << name;
    return path;
  }
  // A staged-recording row naming `file`, received `age_ms` before now.
  void stage_row(const std::string& id, const std::string& file, const std::string& state,
                 std::uint64_t age_ms) {
    const vs::RecordingMeta meta =
        vs::decode_recording_meta(testing::recording_meta_json()).value();
    // Encoded with the real encoder, because the sweep decodes the payload to learn which file is
    // awaited.
    const std::string payload = vs::encode_staged_recording({meta, file});
    auto writer = db_->lock_writer();
    // The literal 5 has to equal kKindStagedRecording, which the sweep filters on, and received_at
    // is stored in seconds.
    ASSERT_TRUE(database::run_statement(
        writer->connection(),
        "INSERT INTO sync_inbox (message_id, sender, kind, payload, state, received_at) "
        "VALUES (?1, 's', 5, ?2, ?3, ?4)",
        id, std::vector<std::uint8_t>(payload.begin(), payload.end()), state,
        static_cast<double>(kCollectNowMs - age_ms) / 1000.0));
  }
  std::expected<std::uint64_t, std::string> sweep() {
    // The sweep expects its caller to hold the writer, so the lock lives until the result is
    // returned.
    auto writer = db_->lock_writer();
    return sweep_incoming(writer->connection(), engine_->incoming_dir, kCollectNowMs);
  }
  // Spelled out rather than taken from kept_dir, so the tests also pin down where that folder
  // lies.
  std::filesystem::path kept() const { return dir_.path() / "sync" / "kept"; }
};

TEST_F(IncomingFilesTest, TheSweepClearsLeftoversAndKeepsAudioNeverImported) {
  touch("aa.part");
  touch("bb.m4a"); // named by a pending row
  touch("cc.m4a"); // applied: its audio is in the library
  touch("dd.m4a"); // named by no row and never applied
  touch("ee.M4A"); // not a staged file
  touch("notes.txt");
  stage_row("bb", "bb.m4a", "pending", 0);
  // Expiry looks at age and not at state, so this quarantined row goes as well. No ff.m4a exists
  // on disk, so it adds a row to the count but no file.
  stage_row("old", "ff.m4a", "quarantined", 31 * kDayMs);
  exec("INSERT INTO sync_ledger (message_id, applied_at) VALUES ('cc', 1)");

  auto swept = sweep();
  ASSERT_TRUE(swept) << swept.error();
  // One expired row, plus aa.part, cc.m4a and dd.m4a.
  EXPECT_EQ(*swept, 1u + 3u);
  // The extension match is case-sensitive, so ee.M4A is left alone just like the text file.
  EXPECT_EQ(incoming_files(), (std::vector<std::string>{"bb.m4a", "ee.M4A", "notes.txt"}));
  EXPECT_TRUE(std::filesystem::exists(kept() / "dd.m4a"));
  EXPECT_FALSE(std::filesystem::exists(kept() / "cc.m4a"));
  EXPECT_EQ(rows("SELECT message_id FROM sync_inbox"), "bb");
}

TEST_F(IncomingFilesTest, AnExpiredRecordingsAudioIsKept) {
  touch("ab.m4a");
  // One millisecond past the limit expires, while the next row, a second short of it, stays.
  stage_row("ab", "ab.m4a", "pending", 30 * kDayMs + 1);
  stage_row("young", "cd.m4a", "pending", 30 * kDayMs - 1000);
  // One row and one file: ab.m4a loses its claim when its row expires, and is moved in the same
  // sweep.
  EXPECT_EQ(sweep().value(), 2u);
  EXPECT_TRUE(incoming_files().empty());
  EXPECT_TRUE(std::filesystem::exists(kept() / "ab.m4a"));
  EXPECT_EQ(rows("SELECT message_id FROM sync_inbox"), "young");
}

TEST_F(IncomingFilesTest, AMissingFolderStillExpiresRows) {
  stage_row("old", "ab.m4a", "pending", 31 * kDayMs);
  // Only the row is counted, and the sweep must not create the folder it failed to open.
  EXPECT_EQ(sweep().value(), 1u);
  EXPECT_FALSE(std::filesystem::exists(engine_->incoming_dir));
}

TEST_F(IncomingFilesTest, KeepingNeverOverwritesAnEarlierKeptFile) {
  const auto first = keep_incoming_file(*engine_, touch("ab.m4a"));
  // The first call moved ab.m4a away, so touch makes a new file of the same name and the kept
  // folder already holds one.
  const auto second = keep_incoming_file(*engine_, touch("ab.m4a"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "ab.m4a");
  EXPECT_EQ(second->filename(), "ab-1.m4a");
  // A file that does not exist gives none.
  EXPECT_FALSE(keep_incoming_file(*engine_, engine_->incoming_dir / "gone.m4a"));
}

TEST_F(IncomingFilesTest, ClearingTheFolderDropsImportsAndKeepsStagedAudio) {
  touch("ab.m4a");
  touch("cd.part");
  int drops = 0;
  // Counts the calls, to show that clearing runs the hook exactly once.
  engine_->collector.hooks.drop_companion_imports = [&] { ++drops; };
  clear_incoming(*engine_);
  EXPECT_EQ(drops, 1);
  EXPECT_FALSE(std::filesystem::exists(engine_->incoming_dir));
  EXPECT_TRUE(std::filesystem::exists(kept() / "ab.m4a"));
  // A partial recording is deleted with the folder; only .m4a files are moved to safety.
  EXPECT_FALSE(std::filesystem::exists(kept() / "cd.part"));
  clear_incoming(*engine_); // nothing there: nothing to do
}

TEST_F(IncomingFilesTest, ARefusedRecordingHeaderWritesNoFile) {
  const auto part = engine_->incoming_dir / "x.part";
  const vs::Bytes content = {0, 0, 0, 0};
  vs::MemoryReader reader(content);
  // The same four zero bytes are read twice and only the number passed differs: 5 is accepted as a
  // kind and fails on the content, while 1 is turned down as a kind.
  EXPECT_EQ(read_recording(reader, 5, kCollectNowMs, part).error().kind, vs::SyncErrorKind::Codec);
  // A fresh reader, so the second call also starts at the first byte.
  vs::MemoryReader other(content);
  EXPECT_EQ(read_recording(other, 1, kCollectNowMs, part).error().kind, vs::SyncErrorKind::KindNotAllowed);
  // Stronger than looking for the part file: a refusal must not even create the folder.
  EXPECT_FALSE(std::filesystem::exists(engine_->incoming_dir));
}

TEST_F(IncomingFilesTest, StoringAMessageTwiceKeepsOneRowAndTheHigherCounter) {
  vs::EnvelopeHeader header;
  header.message_id.fill(0x61);
  header.sender = vs::testing::member_c().record.id;
  header.recipients = {{engine_->device_id, 9}};
  const vs::Bytes payload = {'a'};
  ASSERT_TRUE(store_inbox_message(*engine_, header, 1, payload, kCollectNowMs));
  // The repeat differs in counter, payload and time, so each check below shows which of the two
  // values won.
  header.recipients = {{engine_->device_id, 4}};
  ASSERT_TRUE(store_inbox_message(*engine_, header, 1, vs::Bytes{'b'}, kCollectNowMs + 1000));
  // The first payload and arrival time stay; the repeat would have shown b and 1767000001.0.
  EXPECT_EQ(rows("SELECT CAST(payload AS TEXT), received_at FROM sync_inbox"), "a|1767000000.0");
  // The larger of 9 and 4 is held, so a late repeat cannot move the counter back.
  EXPECT_EQ(rows("SELECT n FROM sync_seq WHERE direction = 'in'"), "9");

  // No entry for this device counts 0; a number past SQLite's integers is held at the largest.
  header.message_id.fill(0x62);
  header.recipients = {{vs::testing::member_d().record.id, 50}};
  ASSERT_TRUE(store_inbox_message(*engine_, header, 1, payload, kCollectNowMs));
  EXPECT_EQ(rows("SELECT n FROM sync_seq WHERE direction = 'in'"), "9");
  header.message_id.fill(0x63);
  header.recipients = {{engine_->device_id, UINT64_MAX}};
  ASSERT_TRUE(store_inbox_message(*engine_, header, 1, payload, kCollectNowMs));
  // UINT64_MAX does not fit a signed 64-bit column, so the largest such value, 2^63 - 1, is
  // expected.
  EXPECT_EQ(rows("SELECT n FROM sync_seq WHERE direction = 'in'"), "9223372036854775807");
  // A payload of megabytes is stored as it lay when its row was written.
  header.message_id.fill(0x64);
  vs::Bytes large(3 << 20);
  // The first term alone repeats every 256 bytes, which would make all 4096-byte blocks equal.
  // Adding the block number sets neighbours apart: byte 0 is 0 and byte 4096 is 1, so a shifted or
  // swapped block shows up.
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
  const vs::Bytes kept = large;
  ASSERT_TRUE(store_inbox_message(*engine_, header, 2, large, kCollectNowMs));
  // The caller's buffer is wiped after storing, so the comparison needs the copy taken above and
  // fails if the row still depended on this memory.
  large.assign(large.size(), 0);
  header.message_id.fill(0x65);
  ASSERT_TRUE(store_inbox_message(*engine_, header, 1, vs::Bytes{}, kCollectNowMs));
  {
    // The block gives the writer back before it is locked again at the end of the test.
    auto writer = db_->lock_writer();
    ASSERT_TRUE(writer);
    // The large message is the only one stored with kind 2, so this picks out its row.
    auto stored = database::query_value<std::vector<std::uint8_t>>(
        writer->connection(), "SELECT payload FROM sync_inbox WHERE kind = 2");
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE(**stored == kept);
  }
  // The id still belongs to the empty message: no bytes must be stored as a blob of length 0, not
  // as NULL.
  EXPECT_EQ(rows("SELECT typeof(payload), length(payload) FROM sync_inbox WHERE message_id = '" +
                 vs::to_hex(header.message_id) + "'"),
            "blob|0");
  // The checkpoint waited only while the payload was stored.
  auto writer = db_->lock_writer();
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->connection().checkpoint_deferred());
}

} // namespace
} // namespace vorma::app::sync
