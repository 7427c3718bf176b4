// Seeded mutations of valid messages of every kind, applied as received:
// each ends applied, held, quarantined or refused with one of the known
// texts, never a crash, and a refusal leaves every table as it was.
#include <gtest/gtest.h>

#include "app/sync/apply/testing/apply_fixture.h"
#include "app/sync/engine/applier/applier.h"
#include "app/sync/engine/applier/testing/applier_fixture.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/profile_message.h"
#include "vorma-sync-core/exchange/recording_meta.h"
#include "vorma-sync-core/exchange/roster_message.h"
#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::app::sync {
namespace {

using namespace testing;

// Milliseconds. The arrival time in the inbox is in seconds, hence the division by 1000.0 where
// the message is put there.
constexpr std::uint64_t kNow = 1'767'110'400'000;
constexpr int kRoundsPerKind = 80;

// A text outside this list, such as a database error, fails the test. A new refusal that lacks the
// `sync: refused ` prefix has to be added here.
bool known_refusal(const std::string& text) {
  return text.starts_with("sync: refused ") || text == "sync: unreadable staged recording" ||
         text == "sync: a copy of a meeting recorded here came back" ||
         text == "sync: a copy of a dictation made here came back";
}

class ApplierMutationTest : public ApplierTest {
protected:
  std::string snapshot() {
    auto writer = pool().lock_writer();
    return library_snapshot(writer->connection());
  }
};

TEST_F(ApplierMutationTest, MutatedMessagesAreRefusedWholeOrApplied) {
  attach_importer();
  // Change sets from a sender without a profile are held before their payload is read, so without
  // this row the mutations of kinds 1 and 2 would test nothing.
  put_profile(device_c(), "Laptop");
  // The backup marker is written outside a message's transaction; taken here first.
  exec("INSERT INTO sync_state (k, v) VALUES ('presync_backup', '1')");
  const std::string at = clock_text(kNow - 1000, 0, device_c());
  vorma::sync::Changeset changeset;
  changeset.schema = 5;
  changeset.rows.push_back(full_row("meeting", kMeeting1, at));
  changeset.rows.push_back(
      full_row("segment", "line-1", at, {{"meetingId", std::string(kMeeting1)}}));
  changeset.rows.push_back(full_row("dictation", "d-1", at));
  changeset.refs.push_back(full_row("tag", "t-1", at));
  // Both origins name the sender. An origin equal to this device's own id would be checked against
  // the library's record instead.
  changeset.origins[std::string(kMeeting1)] = hex(device_c());
  changeset.dictation_origins["d-1"] = hex(device_c());

  vorma::sync::StagedRecording staged;
  staged.meta.meeting_id = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
  staged.meta.started_at_ms = kNow - 60'000;
  staged.meta.duration_ms = 60'000;
  staged.meta.filename = "a.m4a";
  staged.file = "00112233445566778899aabbccddeeff.m4a";

  const std::vector<std::pair<int, std::string>> samples = {
      {1, vorma::sync::write_changeset(changeset)},
      {2, vorma::sync::write_changeset(changeset)},
      {3, vorma::sync::write_roster_message(roster_fixture::group_of_three().records)},
      {4, vorma::sync::write_profile_message({hex(device_c()), {"Laptop", "windows", at}})},
      {5, vorma::sync::encode_staged_recording(staged)},
  };
  // The seed is fixed and one mutator serves all rounds, so a traced kind and round gives the same
  // bytes again only if the loops run from their start.
  vorma::sync::testing::ByteMutator mutator(0x5a17);
  int refused = 0;
  for (const auto& [kind, sample] : samples) {
    for (int round = 0; round < kRoundsPerKind; ++round) {
      const vorma::sync::Bytes good(sample.begin(), sample.end());
      const vorma::sync::Bytes bad = mutator.mutate(good);
      const std::string payload(bad.begin(), bad.end());
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " round " << round);
      // The message id is the same in each round. A ledger entry left by an applied round would
      // make the next one vanish from the inbox untried.
      exec("DELETE FROM sync_inbox; DELETE FROM sync_ledger");
      write_file(engine->incoming_dir / staged.file, "audio");
      put_inbox("00112233445566778899aabbccddeeff", device_c(), kind, payload, kNow / 1000.0);
      const std::string before = snapshot();

      TickReport report;
      auto done = apply_pending_inbox(*engine, engine->clock, kNow, report);
      ASSERT_TRUE(done) << done.error();
      // No problem means applied or held, and both may change tables, so the comparison below is
      // for refusals alone.
      if (report.problems.empty()) continue;
      ASSERT_EQ(report.problems.size(), 1u);
      EXPECT_TRUE(known_refusal(report.problems[0])) << report.problems[0];
      ++refused;
      // The failure count is the one change a refusal may make. It goes back to 0, its value in
      // `before`.
      exec("UPDATE sync_inbox SET attempts = 0");
      EXPECT_TRUE(snapshot() == before) << "a refusal changed the library";
    }
  }
  // With 80 rounds for each sample, more than 80 refusals must come from at least two kinds.
  EXPECT_GT(refused, kRoundsPerKind);
}

} // namespace
} // namespace vorma::app::sync
