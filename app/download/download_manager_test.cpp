/*
 * Exercises the download manager in two ways. The fixture takes the request receiver away and
 * handles each request on the test's own thread, so a request and its follow-ups are finished when
 * the checks run; the loop test calls start() and waits on the models-ready broadcast instead. The
 * fake batch runner writes pack files into a temporary folder and marks the shared state, which
 * must be the manager's own. Results are read from the recorded batches, the published states, the
 * announcements and the log text.
 */
#include "app/download/download_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <variant>

#include "app/download/pack_fetcher.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using enum ModelKind;
using Phase = DownloadPhase::Status;
using vorma::testing::LogCapture;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// Writes the pack's folder with a one-character file for each key file, which is enough for the
// manager to count the pack as installed. A pack without key files gets a model.bin, so that its
// folder is not empty.
void install(const fs::path& root, const ModelPack& pack) {
  fs::create_directories(root / pack.id);
  if (pack.key_files.empty()) write_file(root / pack.id / "model.bin", "x");
  for (std::string_view file : pack.key_files)
    write_file(root / pack.id / file, "x");
}

// Installs every pack it is given, or fails, or cancels its own batch part-way.
class FakeBatches final : public BatchRunner {
public:
  // The order matters: the batch is recorded first, so failed and cancelled batches count too;
  // then `during` runs, and only after it is the token read, so a cancel made inside `during` ends
  // this same batch. A cancel wins over a set failure, and neither path installs a file.
  Status run(const std::vector<ModelPack>& packs, const CancellationToken& token) override {
    std::vector<ModelKind> kinds;
    for (const auto& p : packs)
      kinds.push_back(p.kind);
    batches.push_back(kinds);
    if (during) during(packs);
    if (token.is_cancelled()) return fail("cancelled");
    if (failure) {
      if (marks_failures)
        for (const auto& p : packs)
          mark_pack_failed(*state, p.kind, nullptr);
      return fail(*failure);
    }
    for (const auto& p : packs) {
      install(root, p);
      // Taken for each pack after its files are written, so the mutex covers only the status
      // change and a pack is on disk before it reads as complete.
      std::lock_guard lock(state->mutex);
      state->value.models[p.kind].status = PackStatus::Complete;
    }
    return {};
  }

  fs::path root;
  // Must be set to the manager's state before a batch with packs runs, because run() dereferences
  // it without a check.
  std::shared_ptr<SharedDownloadState> state;
  // While set, a batch that is not cancelled fails with this text; reset it to let later batches
  // succeed.
  std::optional<std::string> failure;
  // False: the failure leaves the packs as `during` left them.
  bool marks_failures = true;
  // Called with the state mutex free, so it may lock the mutex itself. It stands for what happens
  // in the middle of a batch.
  std::function<void(const std::vector<ModelPack>&)> during;
  // One entry for each call of run(), with the kinds in the order the manager passed them.
  std::vector<std::vector<ModelKind>> batches;
};

// The members depend on their declaration order: the manager needs the folder, and the two
// receivers need the manager. Since the request receiver is taken here, manager->start() would
// fail in these tests.
class DownloadManagerTest : public ::testing::Test {
protected:
  // The closures capture the fixture and read its members when called, so a test can change the
  // settings or the engine flag between two requests. For the same reason the fixture's settings
  // are what the manager plans from at each request.
  DownloadManagerTest() {
    batches->root = dir.path();
    batches->state = manager->state();
    hooks.settings = [this] { return settings; };
    hooks.engine_models_loaded = [this] { return engine_loaded; };
    // Keeps only the phase of each published state, so a publish that changed nothing but packs
    // shows up as the same phase again.
    hooks.emit = [this](const DownloadState& s) { phases.push_back(s.phase.status); };
    hooks.batches = batches;
  }

  // Handles every waiting request, including those the manager sends itself.
  void drain() {
    // The channel is asked again after each request, so a Start that the manager sends while
    // handling a Retry or finishing a first batch is handled in this same call. try_recv does not
    // wait, and the loop ends once the channel is empty.
    while (auto request = inbox.try_recv())
      manager->handle_request(*request, hooks);
  }
  // A failed assertion leaves only this helper: nothing is drained, and the calling test goes on
  // with the failure recorded.
  void send(DownloadRequest request) {
    ASSERT_TRUE(manager->requests().send(std::move(request)));
    drain();
  }
  // An empty request is a Start, the default type, with no kinds.
  void start() { send({}); }
  PackProgress status(ModelKind kind) const { return manager->state()->snapshot().models.at(kind); }
  Phase phase() const { return manager->state()->snapshot().phase.status; }
  // Writes without the mutex, which relies on no run loop thread existing in this fixture. It
  // publishes nothing either, so `phases` holds only what the manager emitted.
  void set_phase(DownloadPhase p) { manager->state()->value.phase = std::move(p); }
  // Empties the subscription, so a second call returns only what was sent since the first.
  // Broadcast items that are not a list of kinds are passed over.
  std::vector<ModelsReady> announced() {
    std::vector<ModelsReady> out;
    while (auto item = ready.try_recv())
      if (auto* kinds = std::get_if<ModelsReady>(&*item)) out.push_back(*kinds);
    return out;
  }
  // The kind must be in the catalogue, because the search result is dereferenced unchecked.
  const ModelPack& pack(ModelKind kind) const {
    return *std::find_if(manager->catalogue().begin(), manager->catalogue().end(),
                         [kind](const ModelPack& p) { return p.kind == kind; });
  }

  TempFolder dir;
  std::shared_ptr<DownloadManager> manager = build_download_manager(dir.path());
  channel::Receiver<DownloadRequest> inbox = *manager->take_request_receiver();
  // Subscribed before a test can send a request, since the broadcast does not replay earlier
  // announcements.
  channel::BroadcastReceiver<ModelsReady> ready = manager->models_ready().subscribe();
  std::shared_ptr<FakeBatches> batches = std::make_shared<FakeBatches>();
  // An empty optional stands for application state that cannot be read.
  std::optional<DownloadSettingsView> settings =
      DownloadSettingsView{.onboarding_completed = false, .tier = AsrModelVersion::V2};
  // True by default, so a first batch found entirely on disk is not announced unless a test turns
  // this off.
  bool engine_loaded = true;
  std::vector<Phase> phases;
  DownloadManagerHooks hooks;
  LogCapture logs;
};

TEST_F(DownloadManagerTest, StartupScanMarksInstalledPacksCompleteAndPublishes) {
  install(dir.path(), pack(Vad));
  manager->scan_installed(hooks);
  EXPECT_EQ(status(Vad).status, PackStatus::Complete);
  EXPECT_EQ(status(Asr).status, PackStatus::Pending);
  EXPECT_TRUE(logs.contains("Download task: Vad already cached"));
  // The scan publishes with the phase still Idle: it changes packs, never the phase here.
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::Idle}));
}

TEST_F(DownloadManagerTest, StartWaitsForTheLanguageThenFetchesTheTiersFirstBatch) {
  start();
  EXPECT_TRUE(logs.contains(
      "Download: Start ignored — waiting for user to commit Language during onboarding"));
  EXPECT_TRUE(batches->batches.empty());

  manager->set_language_committed();
  start();
  ASSERT_EQ(batches->batches.size(), 1u);
  EXPECT_EQ(batches->batches[0], (std::vector<ModelKind>{Asr, Vad, Diarizer, CtcVocab, Preview}));
  EXPECT_TRUE(logs.contains(
      "Download: starting batch of 5 groups: [Asr, Vad, Diarizer, CtcVocab, Preview]"));
  // These two phases cover both starts, so the ignored one published nothing.
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::Downloading, Phase::AwaitingOnboarding}));
  for (ModelKind skipped : {AsrMultilingual, PreviewMultilingual, Eou})
    EXPECT_EQ(status(skipped).status, PackStatus::Skipped);
  EXPECT_EQ(status(LlmModel).status, PackStatus::Pending) << "the second phase is not touched";
  EXPECT_EQ(announced(), (std::vector<ModelsReady>{{Asr, Vad, Diarizer, CtcVocab, Preview}}));
  EXPECT_TRUE(inbox.try_recv() == std::nullopt) << "onboarding is not complete: no second start";
}

// Asr is on disk but not wanted by the Fast tier. It stays complete because only packs that are
// not complete become skipped; Preview, unwanted and absent, is skipped.
TEST_F(DownloadManagerTest, FastTierNeverFetchesOtherTiersAndKeepsInstalledOnesComplete) {
  settings->tier = AsrModelVersion::Fast;
  // Completed onboarding lets the first batch start even though the language was never committed
  // on the manager.
  settings->onboarding_completed = true;
  install(dir.path(), pack(Asr));
  manager->scan_installed(hooks);
  start();
  ASSERT_FALSE(batches->batches.empty());
  EXPECT_EQ(batches->batches[0], (std::vector<ModelKind>{Vad, Diarizer, CtcVocab, Eou}));
  EXPECT_EQ(status(Asr).status, PackStatus::Complete);
  for (ModelKind skipped : {Preview, AsrMultilingual, PreviewMultilingual})
    EXPECT_EQ(status(skipped).status, PackStatus::Skipped);
}

TEST_F(DownloadManagerTest, StartIsIgnoredWhileDownloadingOrFailed) {
  // Set so that the phase, and not the wait for the language, is what stops both starts.
  settings->onboarding_completed = true;
  set_phase({Phase::Downloading, {}});
  start();
  EXPECT_TRUE(logs.contains("Download: Start ignored (phase=Downloading)"));
  set_phase(DownloadPhase::failed("HTTP 503"));
  start();
  EXPECT_TRUE(logs.contains("Download: Start ignored (phase=Failed(\"HTTP 503\"))"));
  EXPECT_TRUE(batches->batches.empty());
  EXPECT_TRUE(phases.empty());
}

// The two values are opposites in the cases below: an engine without models needs the announcement
// in order to load them, while one that has them does not.
struct CachedCase {
  bool engine_loaded;
  bool announces;
};
class AllCachedTest : public DownloadManagerTest,
                      public ::testing::WithParamInterface<CachedCase> {};

// No scan runs first, so Start itself must find the five packs on disk and mark them complete. The
// phase goes from Idle to AwaitingOnboarding without passing through Downloading.
TEST_P(AllCachedTest, GoesStraightToAwaitingOnboardingAndAnnouncesOnlyToAnEmptyEngine) {
  engine_loaded = GetParam().engine_loaded;
  manager->set_language_committed();
  for (ModelKind kind : {Asr, Vad, Diarizer, CtcVocab, Preview})
    install(dir.path(), pack(kind));
  start();
  EXPECT_TRUE(batches->batches.empty());
  EXPECT_TRUE(logs.contains("Download: all models cached — nothing to download"));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::AwaitingOnboarding}));
  EXPECT_EQ(status(Preview).status, PackStatus::Complete);
  const auto sent = announced();
  if (GetParam().announces)
    EXPECT_EQ(sent, (std::vector<ModelsReady>{{Asr, Vad, Diarizer, CtcVocab, Preview}}));
  else
    EXPECT_TRUE(sent.empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, AllCachedTest,
                         ::testing::Values(CachedCase{true, false}, CachedCase{false, true}));

// One Start leads to two batches. The first ends in AwaitingOnboarding, the manager sends itself
// another Start, and drain() handles it from that phase as the second batch, which gives the four
// phases checked below. PocketTts is skipped because the voice pack is not wanted.
TEST_F(DownloadManagerTest, AFirstBatchAfterOnboardingRunsTheSecondBatchByItself) {
  settings->onboarding_completed = true;
  settings->local_llm_wanted = true;
  start();
  EXPECT_TRUE(logs.contains(
      "Download: phase-1 complete + onboarding already done → auto-starting phase 2"));
  ASSERT_EQ(batches->batches.size(), 2u);
  EXPECT_EQ(batches->batches[1], (std::vector<ModelKind>{LlmServer, LlmModel}));
  EXPECT_EQ(status(PocketTts).status, PackStatus::Skipped);
  EXPECT_EQ(phase(), Phase::Complete);
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::Downloading, Phase::AwaitingOnboarding,
                                        Phase::Downloading, Phase::Complete}));
  // A later start finds nothing to fetch and stays complete.
  batches->batches.clear();
  start();
  EXPECT_TRUE(batches->batches.empty());
  EXPECT_EQ(phase(), Phase::Complete);
}

// Vad is installed beforehand, so both attempts cover only Asr, Diarizer, CtcVocab and Preview.
TEST_F(DownloadManagerTest, AFailedBatchFailsThePhaseAndRetryRunsItAgain) {
  manager->set_language_committed();
  install(dir.path(), pack(Vad));
  manager->scan_installed(hooks);
  batches->failure = "failed to download x after 1 attempts: HTTP 404 Not Found for x";
  start();
  EXPECT_EQ(
      manager->state()->snapshot().phase,
      DownloadPhase::failed("failed to download x after 1 attempts: HTTP 404 Not Found for x"));
  EXPECT_TRUE(logs.contains("Download: batch failed: failed to download x"));
  EXPECT_EQ(status(Asr).status, PackStatus::Failed);
  EXPECT_EQ(status(Vad).status, PackStatus::Complete) << "installed packs stay complete";
  EXPECT_EQ(status(Eou).status, PackStatus::Skipped);

  batches->failure.reset();
  manager->state()->value.models[Asr].downloaded_bytes = 99;
  // The Retry resets the failed packs and queues a Start; both are handled inside this one send,
  // which is why a second batch exists on the next line.
  send({DownloadRequest::Type::Retry, {}});
  EXPECT_EQ(batches->batches.size(), 2u) << "the new Start plans the first batch again";
  EXPECT_EQ(batches->batches[1], (std::vector<ModelKind>{Asr, Diarizer, CtcVocab, Preview}));
  EXPECT_EQ(phase(), Phase::AwaitingOnboarding);
  EXPECT_EQ(status(Eou).status, PackStatus::Skipped) << "only failed packs were reset";
}

TEST_F(DownloadManagerTest, AFailedBatchLeavesNoneOfItsPacksUnderWay) {
  // A batch that ends without marking what it did not finish: one pack still
  // downloading, one extracting, the rest never started.
  batches->failure = "extract worker join: the extraction thread ended abnormally";
  batches->marks_failures = false;
  // With Vad installed the batch is Asr, Diarizer, CtcVocab, Preview, so Asr is left downloading,
  // Diarizer extracting, and the last two pending. at() throws if a batch has fewer than two
  // packs.
  batches->during = [this](const std::vector<ModelPack>& packs) {
    std::lock_guard lock(manager->state()->mutex);
    manager->state()->value.models[packs.at(0).kind].status = PackStatus::Downloading;
    manager->state()->value.models[packs.at(1).kind].status = PackStatus::Extracting;
  };
  std::vector<DownloadState> published;
  // Replaces the fixture's emitter to keep whole states, because the check is about pack statuses
  // at the moment the failed phase is published. `phases` therefore stays empty here.
  hooks.emit = [&](const DownloadState& s) { published.push_back(s); };
  manager->set_language_committed();
  install(dir.path(), pack(Vad));
  manager->scan_installed(hooks);

  start();
  ASSERT_EQ(phase(), Phase::Failed);
  for (const ModelKind kind : {Asr, Diarizer, CtcVocab, Preview})
    EXPECT_EQ(status(kind).status, PackStatus::Failed) << model_kind_name(kind);
  EXPECT_EQ(status(Vad).status, PackStatus::Complete);
  EXPECT_EQ(status(Eou).status, PackStatus::Skipped);
  // The failed phase went out with its packs already failed.
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back().phase.status, Phase::Failed);
  EXPECT_EQ(published.back().models.at(Diarizer).status, PackStatus::Failed);

  // An explicit fetch that fails the same way leaves the phase, not the packs.
  set_phase({Phase::Complete, {}});
  // `during` is still set, so LlmServer is left downloading and LlmModel extracting before the
  // manager marks both failed.
  send({DownloadRequest::Type::DownloadSpecific, {LlmServer, LlmModel}});
  EXPECT_EQ(phase(), Phase::Complete);
  EXPECT_EQ(status(LlmServer).status, PackStatus::Failed);
  EXPECT_EQ(status(LlmModel).status, PackStatus::Failed);
  EXPECT_EQ(published.back().models.at(LlmModel).status, PackStatus::Failed);

  // A retry picks every one of them up again.
  batches->failure.reset();
  batches->during = nullptr;
  // Set by hand because the explicit fetch left the phase at Complete, where a Retry is ignored.
  set_phase(DownloadPhase::failed("x"));
  send({DownloadRequest::Type::Retry, {}});
  EXPECT_EQ(batches->batches.back(), (std::vector<ModelKind>{Asr, Diarizer, CtcVocab, Preview}));
}

// The failed pack must stay failed: outside the failed phase a Retry neither resets packs nor
// publishes.
TEST_F(DownloadManagerTest, RetryOutsideTheFailedPhaseIsIgnored) {
  set_phase({Phase::Complete, {}});
  manager->state()->value.models[Asr].status = PackStatus::Failed;
  send({DownloadRequest::Type::Retry, {}});
  EXPECT_TRUE(logs.contains("Download: Retry ignored (phase=Complete)"));
  EXPECT_EQ(status(Asr).status, PackStatus::Failed);
  EXPECT_TRUE(phases.empty());
}

// The cancel comes from inside the batch, which works only because the manager registers the token
// before it calls the runner. The phase ends at Idle and not Failed, so a plain Start is accepted
// afterwards.
TEST_F(DownloadManagerTest, ACancelledBatchResetsPartialsKeepsInstalledPacksAndGoesIdle) {
  manager->set_language_committed();
  batches->during = [this](const std::vector<ModelPack>&) {
    {
      std::lock_guard lock(manager->state()->mutex);
      auto& models = manager->state()->value.models;
      // The whole record is replaced, so zip_bytes is carried over; the reset must later clear the
      // 10 and the 20 to zero and leave that size alone.
      models[Asr] = {PackStatus::Downloading, 10, 20, models[Asr].zip_bytes};
      models[Vad].status = PackStatus::Extracting;
      models[Diarizer].status = PackStatus::Complete; // extracted before the cancel
    }
    manager->cancel_current();
    manager->cancel_current(); // a second cancel has no further effect
  };
  start();
  EXPECT_TRUE(logs.contains("Download: phase batch cancelled — resetting partials, phase → Idle"));
  EXPECT_EQ(phase(), Phase::Idle);
  EXPECT_EQ(status(Asr), (PackProgress{PackStatus::Pending, 0, 0, pack(Asr).size_bytes}));
  EXPECT_EQ(status(Vad).status, PackStatus::Pending);
  EXPECT_EQ(status(Diarizer).status, PackStatus::Complete);
  // Diarizer did become complete, yet a cancelled phase batch announces nothing.
  EXPECT_TRUE(announced().empty());
  const auto lines = logs.lines();
  // Two cancels were made, but the line is logged only by the one that flips the token.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) {
                            return l.message == "Download: cancel_current — flipping active token";
                          }),
            1);
}

TEST_F(DownloadManagerTest, CancelWithNoBatchRunningDoesNothing) {
  manager->cancel_current();
  EXPECT_FALSE(logs.contains("flipping active token"));
}

TEST_F(DownloadManagerTest, DownloadSpecificWithNothingMatchingChangesNothing) {
  send({DownloadRequest::Type::DownloadSpecific, {}});
  EXPECT_TRUE(logs.contains("Download: DownloadSpecific ignored — no matching IDs: []"));
  EXPECT_TRUE(phases.empty());
  EXPECT_TRUE(batches->batches.empty());
}

// Vad and Eou are both on disk, so nothing is fetched, but the state is still published once. Eou
// goes from pending to complete while Vad keeps its skipped status; the repeated Eou appears in
// the log as asked and has no other effect.
TEST_F(DownloadManagerTest, DownloadSpecificOfInstalledPacksMarksThemCompleteUnlessSkipped) {
  install(dir.path(), pack(Eou));
  install(dir.path(), pack(Vad));
  manager->state()->value.models[Vad].status = PackStatus::Skipped;
  send({DownloadRequest::Type::DownloadSpecific, {Eou, Vad, Eou}});
  EXPECT_TRUE(logs.contains(
      "Download: DownloadSpecific [Eou, Vad, Eou] — all already cached, nothing to do"));
  EXPECT_EQ(status(Eou).status, PackStatus::Complete);
  EXPECT_EQ(status(Vad).status, PackStatus::Skipped);
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::Idle}));
  EXPECT_TRUE(batches->batches.empty());
}

// The request names LlmModel first, but selection walks the catalogue, so the batch is LlmServer,
// LlmModel. Success is announced although the engine already holds models, and the later failure
// shows only on the pack.
TEST_F(DownloadManagerTest, DownloadSpecificFetchesInCatalogueOrderAndNeverChangesThePhase) {
  set_phase({Phase::AwaitingOnboarding, {}});
  send({DownloadRequest::Type::DownloadSpecific, {LlmModel, LlmServer}});
  ASSERT_EQ(batches->batches.size(), 1u);
  EXPECT_EQ(batches->batches[0], (std::vector<ModelKind>{LlmServer, LlmModel}));
  EXPECT_TRUE(logs.contains("Download: explicit fetch complete: [LlmServer, LlmModel]"));
  EXPECT_EQ(announced(), (std::vector<ModelsReady>{{LlmServer, LlmModel}}));

  batches->failure = "boom";
  send({DownloadRequest::Type::DownloadSpecific, {PocketTts}});
  EXPECT_TRUE(logs.contains("Download: explicit fetch failed: boom"));
  EXPECT_EQ(phase(), Phase::AwaitingOnboarding);
  EXPECT_EQ(status(PocketTts).status, PackStatus::Failed);
  EXPECT_TRUE(std::all_of(phases.begin(), phases.end(),
                          [](Phase p) { return p == Phase::AwaitingOnboarding; }));
}

TEST_F(DownloadManagerTest, WithoutApplicationStateTheFirstBatchIsEmpty) {
  settings.reset();
  manager->set_language_committed();
  start();
  // The language was committed, so the batch is planned, but there is nothing to plan from.
  EXPECT_TRUE(logs.contains("Download: AppState not available for phase 1 resolution"));
  EXPECT_TRUE(batches->batches.empty());
  // One announcement with no kinds in it, not an absence of announcements; it goes out even though
  // the engine reports loaded models.
  EXPECT_EQ(announced(), (std::vector<ModelsReady>{{}}));
}

// hooks.batches stays unset, because with every catalogue pack on disk there is nothing to fetch.
TEST(DownloadManagerLoop, StartKnowsTheInstalledPacksOnReturnAndRunsTheRequestsOnItsThreadOnce) {
  TempFolder dir;
  auto manager = build_download_manager(dir.path());
  // Subscribed before start(), so neither announcement can be missed however fast the loop thread
  // runs.
  auto ready = manager->models_ready().subscribe();
  DownloadManagerHooks hooks;
  hooks.settings = [] {
    return std::optional(
        DownloadSettingsView{.onboarding_completed = true, .tier = AsrModelVersion::V3});
  };
  // Reported as empty so that the first batch, all of it cached, is announced.
  hooks.engine_models_loaded = [] { return false; };
  for (const ModelPack& p : manager->catalogue())
    install(dir.path(), p);
  ASSERT_TRUE(manager->start(hooks));
  // The steps of start-up after it read these at once.
  const auto known = manager->state()->snapshot().models;
  for (const ModelPack& p : manager->catalogue()) {
    const auto pack = known.find(p.kind);
    EXPECT_TRUE(pack != known.end() && pack->second.status == PackStatus::Complete)
        << model_kind_name(p.kind);
  }
  auto again = manager->start(hooks);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "DownloadManager::start() called twice");
  request_download_start(manager->requests());
  // Everything is installed: both batches finish at once, each announced.
  auto first = ready.recv();
  ASSERT_TRUE(std::holds_alternative<ModelsReady>(first));
  EXPECT_EQ(std::get<ModelsReady>(first).size(), 5u);
  auto second = ready.recv();
  ASSERT_TRUE(std::holds_alternative<ModelsReady>(second));
  EXPECT_TRUE(std::get<ModelsReady>(second).empty())
      << "the second batch wants nothing; its empty list is announced all the same";
  EXPECT_EQ(manager->state()->snapshot().models.at(Asr).status, PackStatus::Complete);
}

TEST(DownloadManagerLoop, AKeptSubscriberHearsEveryBatchAndEndsWithTheManager) {
  auto manager = build_download_manager("/m", {});
  // Written by the subscriber's thread without a lock and read only after the manager's end has
  // joined that thread.
  auto heard = std::make_shared<std::vector<ModelsReady>>();
  auto thread = NamedThread::spawn(
      "test-subscriber", [heard, inbox = std::make_shared<channel::BroadcastReceiver<ModelsReady>>(
                                     manager->models_ready().subscribe())] {
        // Runs until the broadcast reports Closed. A list sent before the close is still received,
        // so the final check finds it.
        for (;;) {
          auto item = inbox->recv();
          if (std::holds_alternative<channel::Closed>(item)) return;
          if (auto* batch = std::get_if<ModelsReady>(&item)) heard->push_back(*batch);
        }
      });
  ASSERT_TRUE(thread);
  manager->keep_subscriber(std::move(*thread));
  // The count returned is the number of receivers reached, here the kept subscriber alone.
  EXPECT_EQ(manager->models_ready().send({Vad}), 1u);
  // The manager's end closes the broadcast and joins the subscriber, which
  // would otherwise wait for ever.
  manager.reset();
  EXPECT_EQ(*heard, std::vector<ModelsReady>{{Vad}});
}

// Taking the receiver and letting it go at once leaves the channel as an ended run loop would. The
// request helpers then return without reporting anything, while a direct send returns false.
TEST(DownloadRequests, SendersDropRequestsOnceTheRunLoopEnded) {
  auto manager = build_download_manager("/m", {});
  { auto inbox = manager->take_request_receiver(); }
  request_download_start(manager->requests());
  request_local_llm_download(manager->requests());
  EXPECT_FALSE(manager->requests().send(DownloadRequest{}));
}

// No loop is started, so the requests wait in the channel and are read back in the order sent. The
// Fast tier's request holds only CtcVocab and Eou; Vad and Diarizer, which its first batch also
// fetches, are not part of it.
TEST(DownloadRequests, TierAndLocalModelRequestsNameTheirKindsInOrder) {
  auto manager = build_download_manager("/m", {});
  auto inbox = manager->take_request_receiver();
  request_tier_models(manager->requests(), AsrModelVersion::Fast);
  request_local_llm_download(manager->requests());
  request_download_retry(manager->requests());
  auto tier = inbox->try_recv();
  EXPECT_EQ(tier->type, DownloadRequest::Type::DownloadSpecific);
  EXPECT_EQ(tier->kinds, (std::vector<ModelKind>{CtcVocab, Eou}));
  EXPECT_EQ(inbox->try_recv()->kinds, (std::vector<ModelKind>{LlmServer, LlmModel}));
  EXPECT_EQ(inbox->try_recv()->type, DownloadRequest::Type::Retry);
}

} // namespace
} // namespace vorma::app
