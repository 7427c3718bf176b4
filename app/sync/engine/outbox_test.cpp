/*
 * Exercises the outbox against a real database and folder from the upload fixture: messages are
 * queued through the pool's writer, and the outcome is read back as SQL rows, file names and log
 * lines. Besides the queueing code, the tests cover what the schema does by itself when a carried
 * meeting is deleted or redacted. They also check that the checkpoint setting comes back after a
 * deferral.
 */
#include "app/sync/engine/outbox.h"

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

class Outbox : public testing::UploadTest {
protected:
  // Queues for D and then C, and holds the writer only for this one insert, so a test can queue
  // several entries in a row. The returned value is passed on untouched, which lets tests tell a
  // refusal (false) from an error.
  std::expected<bool, std::string> queue_bytes(SyncMessageKind kind,
                                               const vorma::sync::Bytes& payload,
                                               const std::vector<std::string>& meetings = {},
                                               const std::vector<std::string>& dictations = {}) {
    auto writer = pool_->lock_writer();
    EXPECT_TRUE(writer);
    const std::vector<vorma::sync::DeviceId> to = {member_d().record.id, member_c().record.id};
    return queue_outbox_entry(writer->connection(), kind, payload, to, meetings, dictations, kNow);
  }
};

TEST_F(Outbox, AnEntryIsQueuedAsAStoredBodyForItsRecipientsInOrder) {
  const auto queued = queue_bytes(SyncMessageKind::Snapshot, {'{', '}'}, {"m1", "m2"}, {"d1"});
  ASSERT_TRUE(queued) << queued.error();
  EXPECT_TRUE(*queued);
  // In the body, 02 is the Snapshot kind, 00 the stored codec and 7B7D the two payload bytes.
  // `created_at` is in seconds, a thousandth of the milliseconds passed in.
  EXPECT_EQ(rows("SELECT kind, hex(payload), recipients, envelope_path, message_id, state, "
                 "created_at, meetings, dictations FROM sync_outbox"),
            "2|02007B7D|[\"" + vorma::sync::to_string(member_d().record.id) + "\",\"" +
                vorma::sync::to_string(member_c().record.id) +
                "\"]|NULL|NULL|queued|1767100000.0|[\"m1\",\"m2\"]|[\"d1\"]");
  // An empty payload is still queued, as a bare two-byte head, and empty lists are stored as `[]`
  // rather than NULL.
  ASSERT_TRUE(queue_bytes(SyncMessageKind::Profile, {}));
  EXPECT_EQ(rows("SELECT kind, hex(payload), meetings, dictations FROM sync_outbox WHERE id = 2"),
            "4|0400|[]|[]");
}

TEST_F(Outbox, PayloadsOverSixtyFourMebibytesAreRefusedWithAWarning) {
  // Exactly at the limit, 67108864 bytes, which must pass; the byte added further down makes it
  // the smallest payload to be refused.
  vorma::sync::Bytes payload(kMaxQueuedPayload, 'x');
  {
    vorma::testing::LogCapture logs;
    const auto queued = queue_bytes(SyncMessageKind::Snapshot, payload);
    ASSERT_TRUE(queued) << queued.error();
    EXPECT_TRUE(*queued);
    EXPECT_FALSE(logs.contains("outbox_oversize"));
  }
  payload.push_back('x');
  vorma::testing::LogCapture logs;
  const auto refused = queue_bytes(SyncMessageKind::Snapshot, payload);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_FALSE(*refused);
  EXPECT_TRUE(logs.contains("sync: outbox_oversize kind=Snapshot bytes=67108865"));
  // The one row is the accepted payload plus its two head bytes, 67108864 + 2; the refused one
  // left nothing behind.
  EXPECT_EQ(rows("SELECT count(*), max(length(payload)) FROM sync_outbox"), "1|67108866");
}

TEST_F(Outbox, AFailedInsertIsTheQueueStepsFailure) {
  // Without its table the insert cannot run, so the result is an error and not the false of a
  // refusal.
  exec("DROP TABLE sync_outbox");
  const auto failed = queue_bytes(SyncMessageKind::Changeset, {'x'});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(),
              ::testing::StartsWith("sync: queue outbox entry failed: no such table"));
}

TEST_F(Outbox, TheSweepKeepsOnlyFilesThatAnEntryNames) {
  const auto queued_file = engine.outgoing_dir / std::string(32, '1');
  const auto failed_file = engine.outgoing_dir / std::string(32, '2');
  const auto unnamed = engine.outgoing_dir / std::string(32, '3');
  const auto partial = engine.outgoing_dir / (std::string(32, '4') + ".partial");
  // Shares its stem with a named file but must still go, since only a whole path that matches
  // keeps a file.
  const auto named_partial = engine.outgoing_dir / (std::string(32, '1') + ".partial");
  for (const auto& file : {queued_file, failed_file, unnamed, partial, named_partial})
    ASSERT_TRUE(vorma::write_file_bytes(file, "sealed"));
  exec("INSERT INTO sync_outbox (kind, payload, recipients, envelope_path, state, created_at) "
       "VALUES (1, X'0100', '[]', '" +
       queued_file.string() +
       "', 'queued', 1), "
       "(1, X'0100', '[]', '" +
       failed_file.string() +
       "', 'failed', 1), "
       "(1, X'0100', '[]', NULL, 'queued', 1)");
  // Envelopes are recorded beside their entries; an entry's own column (an
  // older build's record) still keeps its file.
  exec("UPDATE sync_outbox SET envelope_path = NULL WHERE id = 1");
  // Entry 3 has an envelope row with no path. The text in its last column equals the name of the
  // unnamed file, yet that file is not kept, because the sweep looks at paths alone.
  exec("INSERT INTO sync_outbox_envelope VALUES (1, '" + queued_file.string() + "', '" +
       std::string(32, '1') + "'), (3, NULL, '" + std::string(32, '3') + "')");

  vorma::testing::LogCapture logs;
  ASSERT_TRUE(sweep_outgoing(engine));
  EXPECT_EQ(outgoing_files(),
            (std::vector<std::string>{std::string(32, '1'), std::string(32, '2')}));
  EXPECT_FALSE(logs.contains("outgoing_remove_failed"));

  // A missing folder is reported as an error, not taken for an empty one.
  std::filesystem::remove_all(engine.outgoing_dir);
  const auto missing = sweep_outgoing(engine);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "sync: read outgoing dir failed: No such file or directory");
}

TEST_F(Outbox, RemovingAFileThatIsNotThereSaysNothing) {
  vorma::testing::LogCapture logs;
  remove_outgoing_file(engine.outgoing_dir / "absent");
  EXPECT_TRUE(logs.lines().empty());
  // A file that cannot be removed is only logged.
  const auto folder = engine.outgoing_dir / "folder";
  // A folder with something in it cannot be removed by a plain remove(), which gives a failure
  // other than a missing file.
  std::filesystem::create_directories(folder / "inside");
  remove_outgoing_file(folder);
  EXPECT_TRUE(logs.contains("sync: outgoing_remove_failed err="));
  EXPECT_TRUE(std::filesystem::exists(folder));
}

// The schema's rules keep queued entries from carrying what was deleted or
// redacted after they were queued; the peers are owed a snapshot instead.
TEST_F(Outbox, DeletingOrRedactingACarriedMeetingRemovesTheEntryAndOwesItsRecipients) {
  const std::string c = vorma::sync::to_string(member_c().record.id);
  const std::string d = vorma::sync::to_string(member_d().record.id);
  for (const char* id : {"m1", "m2", "m3"}) {
    exec(std::string("INSERT INTO meeting (id, title, startedAt, state) VALUES ('") + id +
         "', 't', 1, 'ended'); INSERT INTO sync_sent (meetingId, origin, at) VALUES ('" + id +
         "', 'o', 1)");
  }
  ASSERT_TRUE(queue_bytes(SyncMessageKind::Changeset, {'x'}, {"m1", "m2"}));
  ASSERT_TRUE(queue_bytes(SyncMessageKind::Changeset, {'y'}, {"m3"}));
  exec("DELETE FROM meeting WHERE id = 'm1'");
  // Entry 1 carried both m1 and m2, so deleting m1 removes it whole. Each recipient is then owed
  // m2, which still exists, but not the deleted m1; entry 2 is untouched.
  EXPECT_EQ(rows("SELECT id FROM sync_outbox"), "2");
  EXPECT_EQ(rows("SELECT peer, meetingId FROM sync_owed ORDER BY peer, meetingId"),
            (c < d ? c + "|m2;" + d + "|m2" : d + "|m2;" + c + "|m2"));

  // Cleared so that the last count sees only what the redaction adds: one row for m3 per
  // recipient, hence 2.
  exec("DELETE FROM sync_owed");
  exec("INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt) "
       "VALUES ('s1', 'm3', 'mic', 0, 1, 1); UPDATE segment SET redacted = 1 WHERE id = 's1'");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_outbox"), "0");
  EXPECT_EQ(rows("SELECT meetingId, count(*) FROM sync_owed GROUP BY meetingId"), "m3|2");
}

TEST_F(Outbox, CheckpointsWaitOnlyWhileTheDeferralLastsAndThenFollowTheWritersSetting) {
  // Gives -1 when the setting cannot be read, a value that none of the expectations below accept.
  auto setting = [](database::Connection& conn) {
    auto pages = database::query_value<std::int64_t>(conn, "PRAGMA wal_autocheckpoint");
    EXPECT_TRUE(pages);
    return pages && *pages ? **pages : -1;
  };
  // 1000 and 250 must be put back as they were; 0 is the case where the deferral finds nothing to
  // restore and the setting has to stay 0.
  for (const std::int64_t pages : {1000, 250, 0}) {
    SCOPED_TRACE(pages);
    auto writer = pool_->lock_writer();
    ASSERT_TRUE(writer);
    auto& conn = writer->connection();
    ASSERT_TRUE(conn.execute("PRAGMA wal_autocheckpoint = " + std::to_string(pages)));
    {
      const CheckpointAfterSend wait(conn);
      EXPECT_EQ(setting(conn), 0);
      EXPECT_TRUE(conn.checkpoint_deferred());
    }
    EXPECT_EQ(setting(conn), pages);
    EXPECT_FALSE(conn.checkpoint_deferred());
  }
}

} // namespace
} // namespace vorma::app::sync
