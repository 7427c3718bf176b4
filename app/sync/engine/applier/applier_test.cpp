/*
 * Runs the inbox pass on a test library with the roster flow and the change set step replaced by
 * fakes, while profile messages are applied for real. `pass()` makes one pass with these fakes,
 * and the tests then read the inbox, ledger and state tables back as text. The fakes note what
 * they were called with and what they found at that moment, which shows the order of backup, cache
 * change and apply. Notes and engine state carry over from one pass to the next within a test. The
 * last test needs no library and checks how a retry time is read from a hold reason.
 */
#include "app/sync/engine/applier/applier.h"

#include <gtest/gtest.h>

#include "app/sync/backup/presync_backup.h"
#include "app/sync/engine/applier/hold_reasons.h"
#include "app/sync/engine/applier/testing/applier_fixture.h"
#include "app/sync/store/sync_state.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::sync {
namespace {

using namespace testing;

// Milliseconds. The ledger holds the same moment as 1767110400.0 seconds, and the backup's file
// name holds it as whole seconds.
constexpr std::uint64_t kNow = 1'767'110'400'000;

// A change set without rows. The default schema, 2, is the oldest one that is applied: a lower one
// is dropped and counted as applied without reaching the fake.
std::string changeset_text(std::uint32_t schema = 2) {
  vorma::sync::Changeset changeset;
  changeset.schema = schema;
  return vorma::sync::write_changeset(changeset);
}

// The outer object is written by hand around the real profile writer. The sender id and the
// profile's clock both name `device`.
std::string profile_message(const vorma::sync::DeviceId& device, std::string name) {
  return fmt::format(
      R"({{"device":"{}","profile":{}}})", hex(device),
      vorma::sync::write_profile(
          {.name = std::move(name), .kind = "windows", .hlc = clock_text(kNow, 0, device)}));
}

// The fakes capture `this` and read `changeset_failure` and `stop_on_roster` when they run, so a
// test can change either after making the hooks. The hooks must not outlive the fixture.
class ApplierLoopTest : public ApplierTest {
protected:
  // Change sets go to a fake that notes each one and what it found.
  ApplierHooks hooks() {
    return {.roster_flow = [this](SyncEngine&, database::Connection&,
                                  std::span<const vorma::sync::RosterRecord> records,
                                  std::uint64_t) -> std::expected<RosterFlowReport, std::string> {
              calls.push_back(fmt::format("roster:{}", records.size()));
              return stop_on_roster ? RosterFlowReport::Stopped : RosterFlowReport::Done;
            },
            .apply_changeset = [this](database::Connection& conn, vorma::sync::Hlc& clock,
                                      const vorma::sync::Changeset&,
                                      const ChangesetContext& context) -> ChangesetOutcome {
              calls.push_back("changeset:" + hex(context.sender));
              // Counted on disk while the change set is being applied, so a 1 here proves that the
              // copy was made before the rows changed.
              backups_seen.push_back(list_presync_backups(engine->backups_dir).size());
              // Read on the connection handed to the apply step, so it is the size in force inside
              // the message's transaction.
              cache_sizes.push_back(cache_size(conn));
              if (!changeset_failure.empty()) {
                // Work that the rollback has to undo.
                clock.wall_ms += 1000;
                (void)write_sync_state(conn, "left_behind", "1");
                // By now the clock and `sync_state` have both been changed. The tests of failure
                // check that neither change survives.
                return ChangesetFailed{changeset_failure};
              }
              return ChangesetApplied{};
            }};
  }

  // SQLite gives a negative number for a size set in KiB and a positive one for a number of pages.
  // The query can fail or find no row, hence the two steps of unwrapping. Either case fails the
  // test and gives 0.
  static std::int64_t cache_size(database::Connection& conn) {
    auto size = database::query_value<std::int64_t>(conn, "PRAGMA cache_size");
    EXPECT_TRUE(size && *size) << (size ? std::string("no value") : size.error().message);
    return size && *size ? **size : 0;
  }

  // Takes the writer lock for the length of the call, to see the value that a finished pass left
  // behind.
  std::int64_t writer_cache_size() {
    auto writer = engine->db->lock_writer();
    EXPECT_TRUE(writer) << writer.error().message;
    return writer ? cache_size(writer->connection()) : 0;
  }

  // The report is new for each pass, so its counts never include an earlier one. A pass that ends
  // with an error of its own fails the test here, which is why the test of a bad sender calls the
  // step directly.
  TickReport pass(std::uint64_t now_ms = kNow) {
    TickReport report;
    auto done = apply_pending_inbox(*engine, engine->clock, now_ms, report, hooks());
    EXPECT_TRUE(done) << done.error();
    return report;
  }

  std::vector<std::string> calls;
  // One entry for each change set, not for each pass.
  std::vector<std::size_t> backups_seen;
  std::vector<std::int64_t> cache_sizes;
  // While this is not empty, each change set fails with this text after leaving work to undo.
  std::string changeset_failure;
  bool stop_on_roster = false;
};

// A quarantined row is neither tried nor counted, and it stays where it is. The missing marker
// shows that a backup waits until there is something to apply.
TEST_F(ApplierLoopTest, AnEmptyOrQuarantinedInboxChangesNothing) {
  EXPECT_EQ(pass().applied, 0u);
  put_inbox("q1", device_c(), 1, changeset_text(), 1);
  exec("UPDATE sync_inbox SET state = 'quarantined'");
  const TickReport report = pass();
  EXPECT_EQ(report.applied + report.held, 0u);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(inbox(), "q1|quarantined|0|-");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k = 'presync_backup'"), "0");
}

// The arrival times run against the order wanted: the roster message comes at 10 and the profile
// at 9, after all three change sets. By arrival alone the change sets would be held as
// `profile_unknown`.
TEST_F(ApplierLoopTest, RosterThenProfilesThenTheRestByArrival) {
  // C's change sets need its profile, which arrives last of all.
  put_inbox("c2", device_c(), 2, changeset_text(), 2);
  put_inbox("c1", device_c(), 1, changeset_text(), 1);
  put_inbox("c3", device_c(), 1, changeset_text(), 2); // same time as c2: insertion order
  put_inbox("p1", device_c(), 4, profile_message(device_c(), "Laptop"), 9);
  put_inbox("r1", device_c(), 3, "[]", 10);

  const TickReport report = pass();
  EXPECT_EQ(report.applied, 5u);
  EXPECT_EQ(report.held, 0u);
  const std::string c = "changeset:" + hex(device_c());
  // The profile message leaves no note because it has no fake. Its effect shows in the three
  // change sets, which reach theirs only once the sender has a profile.
  EXPECT_EQ(calls, (std::vector<std::string>{"roster:0", c, c, c}));
  EXPECT_EQ(inbox(), "");
  EXPECT_EQ(ledger(), "c1;c2;c3;p1;r1");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_ledger WHERE applied_at = 1767110400.0"), "5");
}

// The cache size belongs to the connection and is not undone by a rollback, so it has to be put
// back after a failure as well as after a success.
TEST_F(ApplierLoopTest, AMessageAppliesWithALargerPageCacheThatEndsWithIt) {
  put_profile(device_c(), "Laptop");
  const std::int64_t usual = writer_cache_size();
  put_inbox("c1", device_c(), 1, changeset_text(), 1);
  EXPECT_EQ(pass().applied, 1u);
  // The second message takes the failing path, so the last check covers both ways out.
  changeset_failure = "sync: refused";
  put_inbox("c2", device_c(), 1, changeset_text(), 2);
  (void)pass();
  // One entry from each pass. -65536 means 65536 KiB, which is 64 MiB.
  EXPECT_EQ(cache_sizes, (std::vector<std::int64_t>{-65536, -65536}));
  EXPECT_EQ(writer_cache_size(), usual);
}

// A repeated delivery counts as applied although the change set step never sees it. The ledger
// keeps its first time, 5, and is not set to the time of this pass.
TEST_F(ApplierLoopTest, AMessageInTheLedgerIsRemovedWithoutApplyingItAgain) {
  put_profile(device_c(), "Laptop");
  exec("INSERT INTO sync_ledger (message_id, applied_at) VALUES ('c1', 5)");
  put_inbox("c1", device_c(), 1, changeset_text(), 1);
  EXPECT_EQ(pass().applied, 1u);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(inbox(), "");
  EXPECT_EQ(rows("SELECT message_id, applied_at FROM sync_ledger"), "c1|5.0");
}

TEST_F(ApplierLoopTest, HoldsAreLiftedByTheirOwnTest) {
  struct Case {
    std::string reason;
    bool first_pass;
    bool profile;
    std::string meeting_state; // "" no meeting
    // True when the hold is lifted and the message goes on to be applied, false when it has to
    // stay held with the same reason.
    bool tried;
  };
  // A retry time equal to the time of the pass has come, so the message is tried. One millisecond
  // later it still waits.
  const std::string now = std::to_string(kNow);
  const std::string later = std::to_string(kNow + 1);
  const std::vector<Case> cases = {
      {"import_retry:" + later, true, true, "", false},
      {"import_retry:+" + later, true, true, "", false},
      {"import_retry:" + now, true, true, "", true},
      {"import_retry:abc", true, true, "", true}, // no time: long and unknown, lifted
      {"import_retry:", true, true, "", true},
      {"import_retry:+", true, true, "", true},
      {"import_retry:18446744073709551616", true, true, "", true}, // over 64 bits
      {"importing", true, true, "", true},
      {"live_meeting:m1", true, true, "recording", false},
      {"live_meeting:m1", true, true, "ended", true},
      {"live_meeting:m1", true, true, "", true}, // deleted meanwhile
      {"newer_schema:6", true, true, "", true},
      {"newer_schema:6", false, true, "", false},
      {"profile_unknown", true, false, "", false},
      {"profile_unknown", true, true, "", true},
      {"importer_unavailable", false, false, "", true},
      {"profile_unknown!", true, true, "", true}, // only the whole text waits for a profile
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason + (c.first_pass ? " first" : " later"));
    exec("DELETE FROM sync_inbox; DELETE FROM sync_ledger; DELETE FROM meeting; "
         "DELETE FROM sync_state WHERE k LIKE 'profile:%'");
    if (c.profile) put_profile(device_c(), "Laptop");
    if (!c.meeting_state.empty())
      exec(fmt::format(
          "INSERT INTO meeting (id, title, startedAt, state) VALUES ('m1', 'x', 1, '{}')",
          c.meeting_state));
    // `first_pass` is the opposite of the engine's flag. It decides the `newer_schema` cases,
    // where the same reason is lifted on the first pass and kept on a later one.
    engine->applied_once = !c.first_pass;
    put_inbox("c1", device_c(), 1, changeset_text(), 1, c.reason);
    calls.clear();
    const TickReport report = pass();
    // The `importer_unavailable` case counts as tried but expects no call: its sender has no
    // profile, so the message would be held again before reaching the fake.
    EXPECT_EQ(calls.size(), c.tried && c.profile ? 1u : 0u);
    if (!c.tried) {
      EXPECT_EQ(report.held, 1u);
      // Waiting is not a failure. The attempts stay at 0 and the reason keeps its exact text, so a
      // message can wait for any number of passes without nearing quarantine.
      EXPECT_EQ(inbox(), "c1|pending|0|" + c.reason);
    }
  }
}

// Schema 6 is above this engine's limit in all three passes, so the result looks the same whether
// the hold was kept or lifted and set again.
TEST_F(ApplierLoopTest, OnlyTheFirstPassAfterOpeningRetriesANewerSchema) {
  put_profile(device_c(), "Laptop");
  put_inbox("c6", device_c(), 1, changeset_text(6), 1);
  EXPECT_EQ(pass().held, 1u);
  EXPECT_EQ(inbox(), "c6|pending|0|newer_schema:6");
  EXPECT_EQ(pass().held, 1u);
  EXPECT_EQ(inbox(), "c6|pending|0|newer_schema:6");
  engine->applied_once = false; // opened again after an update
  EXPECT_EQ(pass().held, 1u);   // tried, and held again by this build
}

TEST_F(ApplierLoopTest, FiveFailuresQuarantineAndEachLeavesTheClockAsItWas) {
  put_profile(device_c(), "Laptop");
  put_inbox("c1", device_c(), 1, changeset_text(), 1, "importing");
  put_inbox("c2", device_c(), 1, changeset_text(), 2);
  changeset_failure = "sync: refused a bad row";
  // The fake moves the clock on by 1000 before it fails, to 1777. Reading 777 after each pass
  // shows that the clock in memory is restored along with the tables.
  engine->clock.wall_ms = 777;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE(attempt);
    exec("DELETE FROM sync_inbox WHERE message_id = 'c2'");
    const TickReport report = pass();
    EXPECT_EQ(engine->clock.wall_ms, 777u);
    EXPECT_EQ(report.problems, std::vector<std::string>{"sync: refused a bad row"});
    EXPECT_EQ(report.applied, 0u);
    EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k = 'left_behind'"), "0");
    // Attempts 1 to 4 leave the message pending and the fifth quarantines it. The hold reason it
    // came with, `importing`, is still there, as a failure does not clear it.
    EXPECT_EQ(inbox(),
              fmt::format("c1|{}|{}|importing", attempt < 5 ? "pending" : "quarantined", attempt));
  }
  // A sixth pass must not reach the fake, since a quarantined message is no longer picked up.
  calls.clear();
  pass();
  EXPECT_TRUE(calls.empty());
}

TEST_F(ApplierLoopTest, AFailureDoesNotHoldBackTheMessagesBehindIt) {
  put_profile(device_c(), "Laptop");
  put_inbox("k7", device_c(), 7, "x", 1);
  put_inbox("k0", device_c(), 0, "x", 2);
  put_inbox("c1", device_c(), 1, changeset_text(), 3);
  const TickReport report = pass();
  // Kinds 7 and 0 have no handler. Both are reported in order of arrival, and the change set
  // behind them is still applied in the same pass.
  EXPECT_EQ(report.problems, (std::vector<std::string>{"sync: unknown message kind 7",
                                                       "sync: unknown message kind 0"}));
  EXPECT_EQ(report.applied, 1u);
  EXPECT_EQ(inbox(), "k0|pending|1|-;k7|pending|1|-");
}

TEST_F(ApplierLoopTest, TheLibraryIsCopiedOnceBeforeTheFirstChangeOfRows) {
  put_profile(device_c(), "Laptop");
  put_inbox("r1", device_c(), 3, "[]", 1);
  put_inbox("c1", device_c(), 1, changeset_text(), 2);
  put_inbox("s1", device_c(), 2, changeset_text(), 3);
  EXPECT_EQ(pass().applied, 3u);
  // Present when the first change set was applied; one copy only.
  EXPECT_EQ(backups_seen, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(list_presync_backups(engine->backups_dir), std::vector<std::uint64_t>{kNow / 1000});
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'presync_backup'"), "1");

  // The copy is a whole library.
  auto copy = database::Connection::open(
      (engine->backups_dir / fmt::format("vorma-presync-{}.sqlite", kNow / 1000)).string(),
      database::Connection::Mode::ReadOnly);
  ASSERT_TRUE(copy);
  EXPECT_EQ(database::testing::rows_text(*copy, "SELECT v FROM sync_state WHERE k = 'group'"),
            rows("SELECT v FROM sync_state WHERE k = 'group'"));

  put_inbox("s2", device_c(), 2, changeset_text(), 4);
  // A minute later a new copy would get another name, ending in 1767110460 and not 1767110400, so
  // it could not hide by overwriting the first.
  EXPECT_EQ(pass(kNow + 60'000).applied, 1u);
  EXPECT_EQ(list_presync_backups(engine->backups_dir), std::vector<std::uint64_t>{kNow / 1000});
}

// The roster message is applied although no copy can be made, because only change sets and staged
// recordings wait for one.
TEST_F(ApplierLoopTest, AFailedBackupEndsThePassBeforeAnyChangeOfRows) {
  put_profile(device_c(), "Laptop");
  // The backups folder cannot be made: a file stands in its place.
  write_file(engine->backups_dir, "not a folder");
  put_inbox("r1", device_c(), 3, "[]", 1);
  put_inbox("c1", device_c(), 1, changeset_text(), 2);
  put_inbox("p2", device_c(), 5, "{}", 3);

  const TickReport report = pass();
  EXPECT_EQ(report.applied, 1u);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_TRUE(report.problems[0].starts_with("sync: create backup dir failed: "))
      << report.problems[0];
  EXPECT_TRUE(calls == std::vector<std::string>{"roster:0"});
  // Both messages keep 0 attempts. A failed backup is not held against the message that needed it,
  // or five bad ticks would quarantine good messages.
  EXPECT_EQ(inbox(), "c1|pending|0|-;p2|pending|0|-");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k = 'presync_backup'"), "0");

  std::filesystem::remove(engine->backups_dir);
  // The marker was not set by the failed try, so this pass makes the copy and goes on.
  EXPECT_EQ(pass().applied, 1u); // c1; p2 waits for an importer
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'presync_backup'"), "1");
}

TEST_F(ApplierLoopTest, SyncStoppedByARosterMessageEndsThePass) {
  put_profile(device_c(), "Laptop");
  stop_on_roster = true;
  put_inbox("r1", device_c(), 3, "[]", 1);
  put_inbox("c1", device_c(), 1, changeset_text(), 2);
  // The fake flow reports the stop; the real one also writes 'stopped'.
  auto flow = hooks();
  // Copied before the member is replaced. A reference to it would make the wrapper call itself
  // without end.
  auto inner = flow.roster_flow;
  flow.roster_flow = [&](SyncEngine& e, database::Connection& conn,
                         std::span<const vorma::sync::RosterRecord> records, std::uint64_t now) {
    (void)write_sync_state(conn, "stopped", "1");
    return inner(e, conn, records, now);
  };
  TickReport report;
  ASSERT_TRUE(apply_pending_inbox(*engine, engine->clock, kNow, report, flow));
  EXPECT_EQ(report.applied, 1u);
  // No attempt and no hold reason: the change set was not looked at once sync had stopped, though
  // the roster message itself counts as applied.
  EXPECT_EQ(inbox(), "c1|pending|0|-");
}

// The good message r1 is a roster message and arrived first, yet it is not applied either: one bad
// sender ends the step before the first message.
TEST_F(ApplierLoopTest, ABadSenderEndsTheStepBeforeAnythingIsApplied) {
  put_inbox("r1", device_c(), 3, "[]", 1);
  exec("INSERT INTO sync_inbox (message_id, sender, kind, payload, state, received_at) VALUES "
       "('r2', '" +
       hex(device_c()).substr(0, 31) + "A', 3, X'5B5D', 'pending', 2)");
  // The bad row stays in the inbox, so the next tick ends in the same way.
  for (int tick = 0; tick < 2; ++tick) {
    TickReport report;
    auto done = apply_pending_inbox(*engine, engine->clock, kNow, report, hooks());
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("sync: bad inbox sender: ")) << done.error();
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(ledger(), "");
}

// One leading plus is accepted, and the largest 64-bit value still counts as a time. One more than
// that overflows and gives no time, as do a sign alone, a blank, a trailing letter and a prefix in
// another case. The loop lifts a hold whose time cannot be read.
TEST(ImportRetryReason, TakesOnlyAnUnsignedDecimalTime) {
  struct Case {
    std::string reason;
    std::optional<std::uint64_t> at;
  };
  const std::vector<Case> cases = {
      {"import_retry:0", 0},
      {"import_retry:+42", 42},
      {"import_retry:18446744073709551615", 18446744073709551615ull},
      {"import_retry:18446744073709551616", std::nullopt},
      {"import_retry:", std::nullopt},
      {"import_retry:+", std::nullopt},
      {"import_retry:-1", std::nullopt},
      {"import_retry:12a", std::nullopt},
      {"import_retry: 12", std::nullopt},
      {"import_retry:++1", std::nullopt},
      {"Import_retry:1", std::nullopt},
      {"importing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(parse_import_retry(c.reason), c.at);
  }
}

} // namespace
} // namespace vorma::app::sync
