/*
 * Checks the JSON texts, the batch arithmetic and the rules for when progress is emitted. Most
 * tests build a state by hand, call one function and compare the result, with a lambda standing in
 * for the front end to record what would be sent. The fixture's reports share one state and one
 * percentage counter, as the fetches of a batch do. The last test goes through a fake shell
 * instead, to check event names and payloads.
 */
#include "app/download/download_state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app {
namespace {

using enum ModelKind;
constexpr std::uint64_t kMB = 1'000'000;

ModelPack pack(std::string_view id, ModelKind kind, std::uint64_t size) {
  ModelPack p;
  p.id = id;
  p.kind = kind;
  p.size_bytes = size;
  return p;
}

// The catalogue lists vad first, yet asr is expected first, because the map orders entries by
// kind. The catalogue size shows up as `zipBytes` while `totalBytes` stays 0.
TEST(SerializeDownloadState, InitialStateIsIdleWithEveryPackPendingAtItsSize) {
  const DownloadState state =
      initial_download_state({pack("vad", Vad, 1'613'483), pack("asr", Asr, 5)});
  const OrderedJson json = serialize_download_state(state);
  EXPECT_EQ(
      json.dump(),
      R"({"phase":{"status":"idle"},"downloadedBytes":0,"totalBytes":0,"models":{)"
      R"("asr":{"status":"pending","downloadedBytes":0,"totalBytes":0,"zipBytes":5},)"
      R"("vad":{"status":"pending","downloadedBytes":0,"totalBytes":0,"zipBytes":1613483}}})");
}

TEST(SerializeDownloadState, PhasesAndStatusesByTheirTexts) {
  DownloadState state;
  // With no packs the result must still be an empty object, not null.
  EXPECT_EQ(serialize_download_state(state)["models"].dump(), "{}");
  state.phase = DownloadPhase::failed("no network");
  EXPECT_EQ(serialize_download_state(state)["phase"].dump(),
            R"({"status":"failed","reason":"no network"})");
  state.phase = {DownloadPhase::Status::AwaitingOnboarding, {}};
  EXPECT_EQ(serialize_download_state(state)["phase"].dump(), R"({"status":"awaitingOnboarding"})");
  // The serialiser writes the stored totals; it never recomputes them.
  state.downloaded_bytes = 7;
  // Vad's entry holds 1 of 2 bytes, so a recomputation would replace the stored 7 with 1.
  state.batch_kinds = {Vad};
  state.models[Vad] = {PackStatus::Extracting, 1, 2, 3};
  state.models[PocketTts] = {PackStatus::Skipped, 0, 0, 9};
  const OrderedJson json = serialize_download_state(state);
  EXPECT_EQ(json["downloadedBytes"], 7);
  EXPECT_EQ(json["models"]["vad"]["status"], "extracting");
  EXPECT_EQ(json["models"]["pocketTts"]["status"], "skipped");
}

TEST(PhaseLogName, FailedShowsItsReason) {
  EXPECT_EQ(phase_log_name({DownloadPhase::Status::Downloading, {}}), "Downloading");
  EXPECT_EQ(phase_log_name(DownloadPhase::failed("boom")), "Failed(\"boom\")");
}

TEST(RecomputeDownloadTotals, SumsOnlyTheBatchKinds) {
  DownloadState state;
  state.models[Vad] = {PackStatus::Downloading, 10, 100, 0};
  state.models[Asr] = {PackStatus::Downloading, 20, 200, 0};
  recompute_download_totals(state);
  EXPECT_EQ(state.downloaded_bytes, 0u) << "an empty batch gives 0 whatever the entries hold";
  EXPECT_EQ(state.total_bytes, 0u);
  // Eou has no entry and must be skipped; Asr has one but is outside the batch, so its 20 and 200
  // bytes are left out.
  state.batch_kinds = {Vad, Eou};
  recompute_download_totals(state);
  EXPECT_EQ(state.downloaded_bytes, 10u);
  EXPECT_EQ(state.total_bytes, 100u);
}

TEST(BatchPercent, RoundsHalfAwayFromZeroAndClamps) {
  EXPECT_EQ(batch_percent(0, 0), 0);
  EXPECT_EQ(batch_percent(5, 1000), 1); // 0.5 %
  EXPECT_EQ(batch_percent(4, 1000), 0);
  EXPECT_EQ(batch_percent(50, 200), 25);
  // 150 % before clamping.
  EXPECT_EQ(batch_percent(300, 200), 100);
}

// Two packs of 100 MB in one batch, reports counted by the emitter.
class ProgressReportTest : public ::testing::Test {
protected:
  ProgressReportTest() {
    // The sizes can be 0 because the percentage uses the totals passed to the reports, not the
    // catalogue size.
    state->value = initial_download_state({pack("a", Asr, 0), pack("v", Vad, 0)});
    state->value.batch_kinds = {Asr, Vad};
  }
  PackProgressReport report_for(ModelKind kind) {
    // The emitter runs while the report holds the state's mutex, so it works from `s` and takes no
    // lock. It captures `this`, so a report must not be called after the fixture is gone.
    return PackProgressReport(state, kind, percent, [this](const DownloadState& s) {
      emitted.push_back(batch_percent(s.downloaded_bytes, s.total_bytes));
    });
  }

  std::shared_ptr<SharedDownloadState> state = std::make_shared<SharedDownloadState>();
  LastEmittedPercent percent = new_batch_percent();
  std::vector<int> emitted;
};

TEST_F(ProgressReportTest, AZeroReportSetsOnlyTheTotalAndEmitsNothing) {
  auto asr = report_for(Asr);
  // Received bytes stay 0, so the batch is at 0 %, which is not above the counter's starting
  // value.
  asr(0, 5000);
  EXPECT_EQ(state->value.models[Asr].total_bytes, 5000u);
  EXPECT_EQ(state->value.models[Asr].downloaded_bytes, 0u);
  EXPECT_TRUE(emitted.empty());
  // A total of 0 never overwrites a known one.
  asr(10, 0);
  EXPECT_EQ(state->value.models[Asr].total_bytes, 5000u);
}

TEST_F(ProgressReportTest, EmitsOncePerWholePercentAndNeverBackwards) {
  auto asr = report_for(Asr);
  auto vad = report_for(Vad);
  // Both totals are announced first, making the batch 200 MB. Without Vad's total, the 50 MB below
  // would count as 50 % instead of 25 %.
  asr(0, 100 * kMB);
  vad(0, 100 * kMB);
  asr(50 * kMB, 100 * kMB);        // 25 %
  asr(50 * kMB + 1000, 100 * kMB); // still 25 %
  EXPECT_EQ(emitted, (std::vector<int>{25}));
  // The lower count is stored, but the shared counter stays at 25, so nothing is sent until the
  // batch passes that again.
  asr(10 * kMB, 100 * kMB); // the fetch started again: 5 %
  asr(48 * kMB, 100 * kMB); // 24 %
  EXPECT_EQ(emitted, (std::vector<int>{25}));
  // Asr's 48 MB and Vad's 4 MB make 52 of 200 MB. The rise comes from the other fetch, which shows
  // that the counter belongs to the batch.
  vad(4 * kMB, 100 * kMB); // 26 %
  EXPECT_EQ(emitted, (std::vector<int>{25, 26}));
  EXPECT_EQ(percent->load(), 26);
}

TEST_F(ProgressReportTest, NothingIsEmittedWhileTheBatchTotalIsUnknown) {
  auto asr = report_for(Asr);
  // The count is stored before the report stops at the zero batch total, so no bytes are lost from
  // view once a total arrives.
  asr(10 * kMB, 0);
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(state->value.models[Asr].downloaded_bytes, 10 * kMB);
}

TEST_F(ProgressReportTest, AReportWhileTheStateIsHeldIsDropped) {
  auto asr = report_for(Asr);
  {
    std::lock_guard held(state->mutex);
    // The report needs its own thread, because trying to lock a `std::mutex` the calling thread
    // already owns is undefined. Joining inside the block keeps the mutex held for the whole call;
    // had the report waited for it, the join would never return.
    std::thread other([&] { asr(50 * kMB, 100 * kMB); });
    other.join();
  }
  EXPECT_EQ(state->value.models[Asr].downloaded_bytes, 0u);
  EXPECT_EQ(state->value.models[Asr].total_bytes, 0u);
  EXPECT_TRUE(emitted.empty());
}

TEST(MarkPackFailed, MarksTheKindKeepsTheCountsAndEmits) {
  SharedDownloadState shared(initial_download_state({pack("v", Vad, 3)}));
  shared.value.models[Vad] = {PackStatus::Downloading, 1, 2, 3};
  int emits = 0;
  mark_pack_failed(shared, Vad, [&](const DownloadState&) { ++emits; });
  EXPECT_EQ(shared.value.models[Vad], (PackProgress{PackStatus::Failed, 1, 2, 3}));
  // Asr was never in this catalogue. The lookup must not insert it, though the emitter is still
  // called, giving the second emit.
  mark_pack_failed(shared, Asr, [&](const DownloadState&) { ++emits; });
  // `count` is used because indexing the map would itself create the entry.
  EXPECT_EQ(shared.value.models.count(Asr), 0u) << "no entry is made";
  EXPECT_EQ(emits, 2);
}

// A fetch retrying a server it could not reach is told to the front end on
// its pack's entry, once per change and only while the pack downloads; the
// pack's failure ends it.
TEST(MarkPackUnreachable, IsSentOnThePacksEntryWhileItDownloads) {
  SharedDownloadState shared(initial_download_state({pack("v", Vad, 3), pack("a", Asr, 4)}));
  // Packs start as pending, and the flag is only accepted for a downloading one. Asr is left
  // pending for the refused call further down.
  shared.value.models[Vad].status = PackStatus::Downloading;
  std::vector<std::string> sent;
  const ProgressEmitter emit = [&](const DownloadState& state) {
    sent.push_back(serialize_download_state(state)["models"]["vad"].dump());
  };
  const std::string unreachable =
      R"({"status":"downloading","downloadedBytes":0,"totalBytes":0,"zipBytes":3,)"
      R"("unreachable":true})";
  const std::string reached =
      R"({"status":"downloading","downloadedBytes":0,"totalBytes":0,"zipBytes":3})";
  mark_pack_unreachable(shared, Vad, true, emit);
  mark_pack_unreachable(shared, Vad, true, emit); // no change: nothing sent
  mark_pack_unreachable(shared, Vad, false, emit);
  mark_pack_unreachable(shared, Asr, true, emit); // pending, not downloading
  EXPECT_EQ(sent, (std::vector<std::string>{unreachable, reached}));
  EXPECT_FALSE(shared.value.models[Asr].unreachable);

  // Sets the flag again so that the failure below has something to clear; the expected JSON then
  // lacks the `unreachable` key.
  mark_pack_unreachable(shared, Vad, true, emit);
  mark_pack_failed(shared, Vad, emit);
  EXPECT_EQ(sent.back(), R"({"status":"failed","downloadedBytes":0,"totalBytes":0,"zipBytes":3})");
  EXPECT_FALSE(shared.value.models[Vad].unreachable);
}

TEST(DownloadEvents, ProgressAndLocalModelEventsReachTheWindows) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  emit_download_progress(app, initial_download_state({}));
  emit_llm_model_progress(app, "complete", 1.0, "Model ready");
  const auto events = shell.emitted_text();
  // Stops the test here on a wrong count, since the checks below index both events.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(
      events[0],
      R"(download:progress {"phase":{"status":"idle"},"downloadedBytes":0,"totalBytes":0,"models":{}})");
  EXPECT_EQ(
      events[1],
      R"(llm:model-progress {"meetingId":"*","progress":{"status":"complete","progress":1.0,"message":"Model ready"}})");
  runtime.shutdown();
}

} // namespace
} // namespace vorma::app
