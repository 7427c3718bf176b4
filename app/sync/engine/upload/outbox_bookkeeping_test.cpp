/*
 * Runs each bookkeeping step against the library database and outgoing folder that `UploadTest`
 * sets up, then reads rows, files and log lines back. Database failures are provoked in the schema
 * itself, by dropping a table or by a trigger that raises ABORT, and the raised text is expected
 * at the end of the returned error.
 */
#include "app/sync/engine/upload/outbox_bookkeeping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/sync/engine/upload/testing/upload_fixture.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::sync {
namespace {

using testing::kNow;
using vorma::sync::testing::member_c;
using vorma::sync::testing::member_d;

class OutboxBookkeeping : public testing::UploadTest {};

TEST_F(OutboxBookkeeping, RecipientTextsBecomeIdsOrTheWholeListFails) {
  const std::string c = vorma::sync::to_string(member_c().record.id);
  const std::string d = vorma::sync::to_string(member_d().record.id);
  struct Case {
    std::string name;
    std::vector<std::string> texts;
    std::string error;
  };
  // Each bad text breaks one thing. "FF" replaces two characters, so the length still fits and
  // only the upper case is wrong. Dropping one character leaves an odd count, reported as bad hex
  // rather than bad length; dropping two leaves whole bytes but too few. In the last case a good
  // id comes first, and the list still fails.
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"two", {c, d}, ""},
      {"upper case", {c, "FF" + d.substr(2)}, "sync: bad recipient: invalid hex"},
      {"odd length", {c.substr(1)}, "sync: bad recipient: invalid hex"},
      {"too short", {c.substr(2)}, "sync: bad recipient: invalid length"},
      {"empty text", {d, ""}, "sync: bad recipient: invalid length"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto ids = parse_recipient_ids(test.texts);
    // Success is mapped to an empty text, so one comparison covers both the good and the failing
    // cases.
    EXPECT_EQ(ids ? std::string() : ids.error(), test.error);
    if (!ids) continue;
    // Stops the test on a size mismatch, before the loop indexes `test.texts` by the ids'
    // positions.
    ASSERT_EQ(ids->size(), test.texts.size());
    for (std::size_t i = 0; i < ids->size(); ++i)
      EXPECT_EQ(vorma::sync::to_string((*ids)[i]), test.texts[i]);
  }
}

TEST_F(OutboxBookkeeping, TheNextNumberFollowsTheStoredOutgoingOne) {
  const std::string c = vorma::sync::to_string(member_c().record.id);
  const std::string d = vorma::sync::to_string(member_d().record.id);
  struct Case {
    std::string name;
    std::string stored; // rows for C
    std::uint64_t next;
  };
  // The 'in' row with 12 shows that received numbers don't count towards sent ones. The largest
  // case expects a value one above what a signed 64-bit integer holds, so it fails if the sum is
  // done signed.
  const std::vector<Case> cases = {
      {"never sent", "", 1},
      {"seven sent", "('" + c + "', 'out', 7)", 8},
      {"zero stored", "('" + c + "', 'out', 0)", 1},
      {"negative stored", "('" + c + "', 'out', -4)", 1},
      {"only received", "('" + c + "', 'in', 12)", 1},
      {"largest stored", "('" + c + "', 'out', 9223372036854775807)", 9223372036854775808ull},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    exec("DELETE FROM sync_seq");
    if (!test.stored.empty()) exec("INSERT INTO sync_seq (peer, direction, n) VALUES " + test.stored);
    // D has its own row in every case and must get 3 + 1 = 4, whatever is stored for C.
    exec("INSERT INTO sync_seq (peer, direction, n) VALUES ('" + d + "', 'out', 3)");
    auto writer = pool_->lock_writer();
    ASSERT_TRUE(writer);
    // D is asked for before C although C's row, when there is one, is inserted first: the result
    // has to follow the order of the request.
    const std::vector<vorma::sync::DeviceId> to = {member_d().record.id, member_c().record.id};
    const auto numbered = next_out_seq(writer->connection(), to);
    ASSERT_TRUE(numbered) << numbered.error();
    EXPECT_EQ(*numbered, (std::vector<vorma::sync::EnvelopeRecipient>{
                             {member_d().record.id, 4}, {member_c().record.id, test.next}}));
  }
  // Without the table the query itself fails, which must not be taken for a peer that has no row
  // and would start at 1.
  exec("DROP TABLE sync_seq");
  auto writer = pool_->lock_writer();
  ASSERT_TRUE(writer);
  const std::vector<vorma::sync::DeviceId> to = {member_c().record.id};
  const auto failed = next_out_seq(writer->connection(), to);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), ::testing::StartsWith("sync: read seq failed: no such table"));
}

TEST_F(OutboxBookkeeping, ClearingForgetsTheEnvelopeAndDeletesItsFile) {
  const auto id = queue(SyncMessageKind::Changeset, "x", {&member_c()});
  const std::filesystem::path file = engine.outgoing_dir / std::string(32, 'a');
  ASSERT_TRUE(vorma::write_file_bytes(file, "sealed"));
  exec("INSERT INTO sync_outbox_envelope VALUES (" + std::to_string(id) + ", '" + file.string() +
       "', '" + std::string(32, 'a') + "')");
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(clear_envelope(*pool_, id, file));
  // Only the envelope record goes. The entry stays queued without a path, so a later upload seals
  // it anew.
  EXPECT_EQ(rows("SELECT state FROM sync_outbox"), "queued");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_outbox_envelope"), "0");
  EXPECT_FALSE(std::filesystem::exists(file));
  // Its file already gone: still no failure, and no warning either.
  ASSERT_TRUE(clear_envelope(*pool_, id, file));
  EXPECT_FALSE(logs.contains("outgoing_remove_failed"));

  // A failed update keeps the file.
  ASSERT_TRUE(vorma::write_file_bytes(file, "sealed"));
  exec("INSERT INTO sync_outbox_envelope VALUES (" + std::to_string(id) + ", '" + file.string() +
       "', '" + std::string(32, 'a') + "')");
  // The trigger fires per deleted row, so the envelope row had to be inserted again above; on an
  // empty table the delete would succeed and the file would go.
  exec("CREATE TRIGGER no_clear BEFORE DELETE ON sync_outbox_envelope BEGIN "
       "SELECT RAISE(ABORT, 'busy'); END");
  const auto failed = clear_envelope(*pool_, id, file);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "sync: clear envelope failed: busy");
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(OutboxBookkeeping, RemovingAnEntryThatIsGoneIsNoFailure) {
  const auto id = queue(SyncMessageKind::Changeset, "x", {&member_c()});
  queue(SyncMessageKind::Changeset, "y", {&member_c()});
  auto writer = pool_->lock_writer();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(remove_outbox_entry(writer->connection(), id));
  // The second call matches no row and still succeeds. The other entry, id 2, must survive both
  // calls.
  ASSERT_TRUE(remove_outbox_entry(writer->connection(), id));
  EXPECT_EQ(database::testing::rows_text(writer->connection(), "SELECT id FROM sync_outbox"), "2");
}

TEST_F(OutboxBookkeeping, SettingAsideMarksTheEntryFailedAndRecordsTheMeetingProblem) {
  // A roster message too: the problem names a meeting whatever was queued.
  const auto id = queue(SyncMessageKind::Roster, "roster", {&member_c()});
  exec("INSERT INTO sync_outbox_envelope VALUES (" + std::to_string(id) + ", '/nowhere/x', '" +
       std::string(32, 'b') + "')");
  vorma::testing::LogCapture logs;
  // The reason is passed through unchanged: the same text is expected in the outcome and in the
  // log line below.
  const auto outcome = set_aside_entry(engine, id, "sync: seal failed: codec error", kNow);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(std::holds_alternative<UploadSetAside>(*outcome));
  EXPECT_EQ(std::get<UploadSetAside>(*outcome).reason, "sync: seal failed: codec error");
  EXPECT_TRUE(logs.contains("sync: outbox_unsendable id=1 err=sync: seal failed: codec error"));
  // The message id stays with the failed entry.
  EXPECT_EQ(rows("SELECT o.state, e.envelope_path, e.message_id FROM sync_outbox o "
                 "JOIN sync_outbox_envelope e ON e.entry_id = o.id"),
            "failed|NULL|" + std::string(32, 'b'));
  // The time is kept in seconds under its own ":at" key: `kNow` is 1767100000000 ms, which gives
  // 1767100000.
  EXPECT_EQ(rows("SELECT k, v FROM sync_state WHERE k LIKE 'problem:%' ORDER BY k"),
            "problem:unsendable|Couldn't send a meeting to your other computers;"
            "problem:unsendable:at|1767100000");
}

TEST_F(OutboxBookkeeping, AFailedSetAsideLeavesTheEntryQueuedWithoutAProblem) {
  // The entry's state and its envelope record change together or not at all.
  for (const char* table : {"sync_outbox", "sync_outbox_envelope"}) {
    SCOPED_TRACE(table);
    exec("DELETE FROM sync_outbox");
    const auto id = queue(SyncMessageKind::Changeset, "x", {&member_c()});
    exec("INSERT INTO sync_outbox_envelope VALUES (" + std::to_string(id) + ", '/nowhere/x', '" +
         std::string(32, 'c') + "')");
    exec(std::string("CREATE TRIGGER no_fail BEFORE UPDATE ON ") + table +
         " BEGIN SELECT RAISE(ABORT, 'locked'); END");
    const auto outcome = set_aside_entry(engine, id, "why", kNow);
    // Dropped before the checks, so that the next pass can create a trigger of the same name on
    // the other table.
    exec("DROP TRIGGER no_fail");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "sync: set outbox entry aside failed: locked");
    EXPECT_EQ(rows("SELECT o.state, e.envelope_path FROM sync_outbox o JOIN sync_outbox_envelope e "
                   "ON e.entry_id = o.id"),
              "queued|/nowhere/x");
    // The problem is recorded only after the commit. The table can be expected empty because this
    // test stores no roster in it.
    EXPECT_EQ(rows("SELECT count(*) FROM sync_state"), "0");
  }
}

} // namespace
} // namespace vorma::app::sync
