/*
 * Runs whole load passes against copied fixture packs and checks the order of the host calls, the
 * threads started, the log text and the published model set. The fixture's `load` wires a
 * recording host, replaceable thread starts, a stepping clock and a private model-set slot into a
 * loader, then runs one pass to its end on the test's own thread. A case sets up its outcome
 * beforehand, through the host's fields or by damaging pack files on disk, and reads the recorded
 * calls afterwards. The driver and pipeline that a good pass installs stay in the host, so their
 * threads live on until those handles are replaced, reset or destroyed.
 */
#include "vorma-engine/models/live_loader.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-engine/models/testing/recording_loader_host.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine {
namespace {

namespace fs = std::filesystem;
namespace inf = vorma::inference;
using inf::testing::fixture_model;
using testing::FakeWorkerStarts;
using testing::RecordingLoaderHost;
using testing::SteppingClock;
using Calls = std::vector<std::string>;

// Every pack of every tier, copied so a case can damage its own.
class LivePacks {
public:
  // Both `asr` and `asrMultilingual` are filled from the same `tdt` fixture, so the V2 and V3
  // tiers cannot be told apart by their model files; tests tell them apart by the tier value
  // alone.
  LivePacks() {
    const std::pair<const char*, const char*> packs[] = {
        {"vad", "vad"},           {"diarizer", "diarizer"},
        {"asr", "tdt"},           {"asrMultilingual", "tdt"},
        {"nemotron", "nemotron"}, {"nemotronMultilingual", "nemotron_multilingual"},
        {"eou", "eou"},           {"ctcVocab", "ctc"},
    };
    for (auto [key, fixture] : packs) {
      fs::copy(fixture_model(fixture), folder_.path() / key, fs::copy_options::recursive);
      paths_[key] = folder_.path() / key;
    }
  }
  const inf::ModelPaths& paths() const { return paths_; }
  // Built from the key without consulting the map, so it still names the folder after a case has
  // erased that key from its host's `installed`.
  fs::path dir(const char* key) const { return folder_.path() / key; }

private:
  vorma::testing::TempFolder folder_{"vorma-live-packs"};
  inf::ModelPaths paths_;
};

// Each test gets its own packs, slot and host, so damage done to files or a set published in one
// test does not reach another.
class LiveLoad : public ::testing::Test {
protected:
  // All tiers start out installed; a case then takes away what it wants missing.
  LiveLoad() { host_.installed = packs_.paths(); }

  void load() { load(host_, workers_); }
  void load(RecordingLoaderHost& host) { load(host, workers_); }
  // The loader is a local that is gone when the pass returns, while the host, the workers and the
  // metrics it was given stay in use by the threads that keep running.
  void load(RecordingLoaderHost& host, FakeWorkerStarts& workers) {
    LiveLoader loader{.host = host,
                      .metrics = metrics_,
                      .lock_slot =
                          [this, &host] {
                            // Notes the number of host calls before taking the lock, which places
                            // the publish within the host's call order. Tests that lock `slot_`
                            // directly do not pass through here and leave no entry.
                            slot_locks_.push_back(host.calls_now().size());
                            return slot_.lock();
                          },
                      .clock = clock_,
                      .threads = workers.threads()};
    load_engine_models(loader);
  }

  // The calls from the hand-over on.
  Calls readiness_calls() const { return readiness_calls(host_); }
  // Starts just after `install_pipeline`, leaving that call out. In a ready pass of twelve calls
  // it stands at index 3, so the last eight are returned. The result is empty when no pipeline was
  // installed, which callers can test for.
  static Calls readiness_calls(const RecordingLoaderHost& host) {
    auto calls = host.calls_now();
    auto at = std::find(calls.begin(), calls.end(), "install_pipeline");
    return at == calls.end() ? Calls{} : Calls(at + 1, calls.end());
  }
  // Keeps the lines in logging order, so a comparison checks the sequence of phases as well as
  // their durations.
  static std::vector<std::string> timing_lines(const vorma::testing::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& line : logs.lines())
      // The preview thread's own lines run on its clock and race the loader's.
      if (line.message.starts_with("[TIMING]") && line.target != "vorma_engine::loader::preview" &&
          line.message.find("streaming preview load") == std::string::npos)
        out.push_back(line.message);
    return out;
  }
  // Asks for the set as an import would, under the slot's lock. The shared result is dropped at
  // once, so the check itself keeps no models in use.
  bool published(inf::AsrVariant tier) {
    auto set = slot_.lock();
    return share_loaded_models(*set, tier).has_value();
  }

  LivePacks packs_;
  FakeWorkerStarts workers_; // outlives the host's threads
  SteppingClock clock_;
  ModelSetSlot slot_;
  // For each time a pass took the slot's lock: how many host calls came before.
  std::vector<std::size_t> slot_locks_;
  std::shared_ptr<metrics::SessionMetrics> metrics_ = std::make_shared<metrics::SessionMetrics>();
  // Declared last and so destroyed first: its pipeline and driver handles end their threads while
  // the workers, clock, slot and metrics above still exist.
  RecordingLoaderHost host_;
};

// The full sequence of a good pass. The status goes to 1 before anything is installed, and to 2
// only after the load flag has been lowered.
TEST_F(LiveLoad, ReadyPassStartsEveryThreadInOrderAndHandsOver) {
  vorma::testing::LogCapture logs;
  host_.launch = clock_.unix_now - 100; // after the boot an hour ago
  load();

  EXPECT_EQ(host_.calls_now(),
            (Calls{"status 1", "install_dictation_driver", "ensure_dictation_window",
                   "install_pipeline", "models_ready_for_variant v2", "emit modelsReady",
                   "lower_load_flag", "status 2", "perform_deferred_engine_reload",
                   "notify_engine_ready", "start_pending_recording", "start_mic_monitor_probe"}));
  // The driver starts first, then both commit workers, then both inference workers. An inference
  // worker is given a sender for queued commits, so the commit side comes before it.
  EXPECT_EQ(workers_.order_now(),
            (std::vector<std::string>{"dictation-driver", "mic commit", "sys commit",
                                      "mic inference", "sys inference"}));
  EXPECT_EQ(workers_.alive.load(), 5);
  ASSERT_TRUE(host_.pipeline.has_value());
  EXPECT_EQ(host_.pipeline->tier, inf::AsrVariant::V2);
  ASSERT_TRUE(host_.driver.has_value());
  EXPECT_EQ(host_.driver->tier, inf::AsrVariant::V2);
  EXPECT_EQ(host_.status, 2);

  // One degrade flag for all four workers, one toast flag for both commits; a
  // live commit worker never gets the import's Nemotron decoder.
  auto given = workers_.given_now();
  // The driver is not among these entries: 0 and 1 are the commit workers, 2 and 3 the inference
  // workers. The count is asserted because the fixed indexes below rely on it.
  ASSERT_EQ(given.size(), 4u);
  for (const auto& g : given) {
    SCOPED_TRACE(g.what);
    ASSERT_NE(g.asr_degraded, nullptr);
    EXPECT_EQ(g.asr_degraded, given[0].asr_degraded);
    EXPECT_FALSE(g.asr_degraded->load());
    EXPECT_FALSE(g.nemotron);
  }
  EXPECT_NE(given[0].degrade_toast_shown, nullptr);
  EXPECT_EQ(given[0].degrade_toast_shown, given[1].degrade_toast_shown);
  EXPECT_TRUE(given[2].preview && given[3].preview);

  // The durations count clock readings, each one second after the last. With the engine start at
  // 0, the dual build starts at 1, the parallel load at 2 and the model set at 3; the set ends at
  // 4 (1s), the parallel load at 5 (3s), the two pipelines take 6 to 9, the build ends at 10 (9s),
  // warm-up takes 11 and 12, and the end is read at 13 (13s). One more reading in the loader
  // shifts every total that spans it.
  EXPECT_EQ(timing_lines(logs),
            (std::vector<std::string>{
                "[TIMING] InProcessEngine model load starting",
                "[TIMING] build_dual_pipelines starting",
                "[TIMING] parallel model load starting",
                "[TIMING] PipelineModels::load starting",
                "[TIMING] PipelineModels::load complete in 1s",
                "[TIMING] parallel model load complete in 3s",
                "[TIMING] mic Pipeline::new starting",
                "[TIMING] mic Pipeline::new complete in 1s",
                "[TIMING] sys Pipeline::new starting",
                "[TIMING] sys Pipeline::new complete in 1s",
                "[TIMING] build_dual_pipelines complete in 9s",
                "[TIMING] mic warmup starting",
                "[TIMING] mic warmup complete in 1s",
                "[TIMING] InProcessEngine model load complete in 13s uptime_s=3600 "
                "first_since_boot=no free_mem_mb=8192",
            }));
  EXPECT_TRUE(logs.contains("[preview] streaming preview active (nemotron 560ms)"));
  EXPECT_FALSE(logs.contains("warmup failed"));

  // The slot's lock is taken once, to publish, after every load and hand-over.
  EXPECT_EQ(slot_locks_, std::vector<std::size_t>{4});
  // The set is published for imports of this tier only, until shutdown.
  EXPECT_TRUE(published(inf::AsrVariant::V2));
  EXPECT_FALSE(published(inf::AsrVariant::V3));
  // The guard returned by `lock()` is a temporary that lasts to the end of this statement, so the
  // lock is free again when `published` takes it on the next line.
  clear_published_models(*slot_.lock());
  EXPECT_FALSE(published(inf::AsrVariant::V2));
}

TEST_F(LiveLoad, DictationDriverRunsOnItsModelsAndABoundedChannel) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> nemotron_preview = false;
  std::atomic<bool> named = false;
  // Runs on the driver's thread and captures this test's locals by reference, so the driver has to
  // end before they go out of scope; the reset further down sees to that.
  host_.driver_body = [&](channel::Receiver<DictationCommandPtr>& commands, DictationModels& m) {
    named = current_thread_name() == "dictation-driver";
    nemotron_preview =
        std::holds_alternative<inf::NemotronDecoder>(m.preview) && m.batch.tdt() != nullptr;
    // Holds the driver back from reading its channel. Without this wait it could take commands out
    // during the offers, and the number accepted would depend on timing.
    released.wait();
    ignore_dictation_commands(commands);
  };
  load();
  ASSERT_TRUE(host_.driver.has_value());
  std::vector<channel::Offer> offers;
  // Nine offers against a channel nobody is reading: the first eight fill it and the ninth comes
  // back as `Full` instead of blocking.
  for (int i = 0; i < 9; ++i)
    offers.push_back(host_.driver->commands.offer(std::make_unique<DictationCommand>()));
  EXPECT_EQ(std::count(offers.begin(), offers.end(), channel::Offer::Accepted), 8);
  EXPECT_EQ(offers.back(), channel::Offer::Full);
  release.set_value();
  // The release has to come first, as the driver would otherwise still be waiting and could not
  // drain. The two flags are read only after this, once the body has run.
  host_.driver.reset(); // closes the channel; the driver drains and ends
  EXPECT_TRUE(named.load());
  EXPECT_TRUE(nemotron_preview.load());
  // Only the driver has ended; the two commit and two inference workers belong to the pipeline,
  // which is still installed.
  EXPECT_EQ(workers_.alive.load(), 4);
}

// The fast tier previews with the eou decoder in place of Nemotron, which shows here in the log
// line for the active preview.
TEST_F(LiveLoad, FastTierRunsTheEouPreview) {
  vorma::testing::LogCapture logs;
  host_.versions = {"fast"};
  load();
  ASSERT_TRUE(host_.pipeline.has_value());
  EXPECT_EQ(host_.pipeline->tier, inf::AsrVariant::Fast);
  EXPECT_TRUE(logs.contains("[preview] streaming preview active (parakeet eou 320ms)"));
  EXPECT_TRUE(published(inf::AsrVariant::Fast));
}

TEST_F(LiveLoad, ReadinessRows) {
  const char* stale =
      "InProcessEngine: loaded ASR variant v2 is stale (setting now v3); reconciling without "
      "announcing ready";
  const char* not_cached =
      "InProcessEngine: loaded ASR variant v2 != selection v3 (not cached); serving the current "
      "variant and holding the ready signal until it downloads";
  // Each row is a state of the host at the moment the pass has installed its pipeline. For a
  // changed tier, `packs_ready` decides between asking for a restart and holding on to the loaded
  // tier. With a reload owed and a start armed, `notify_engine_ready` and the microphone probe are
  // left out.
  struct Case {
    const char* name;
    const char* current;
    bool packs_ready;
    bool deferred_reload;
    bool pending_start;
    Calls calls;
    const char* line; // under the readiness target, or null
    std::uint8_t status;
  } cases[] = {
      {"same tier, nothing owed or armed",
       "v2",
       false,
       false,
       false,
       {"models_ready_for_variant v2", "emit modelsReady", "lower_load_flag", "status 2",
        "perform_deferred_engine_reload", "notify_engine_ready", "start_pending_recording",
        "start_mic_monitor_probe"},
       nullptr,
       2},
      {"same tier, reload owed and a start armed",
       "v2",
       true,
       true,
       true,
       {"models_ready_for_variant v2", "emit modelsReady", "lower_load_flag", "status 2",
        "perform_deferred_engine_reload", "start_pending_recording"},
       nullptr,
       2},
      {"switched to an installed tier",
       "v3",
       true,
       false,
       false,
       {"models_ready_for_variant v3", "lower_load_flag", "restart_engine_or_defer"},
       stale,
       1},
      {"switched to a tier still downloading",
       "v3",
       false,
       false,
       false,
       {"models_ready_for_variant v3", "lower_load_flag"},
       not_cached,
       1},
  };
  // The rows share one host, and each pass replaces the pipeline and driver of the row before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clear_calls();
    host_.events.clear();
    // Back to 0 because a pass that begins at ready stays there: the second row ends at 2, and the
    // third could then not show the 1 it expects.
    host_.status = 0;
    // The first entry is the tier the pass loads; the second is the selection it finds when it
    // comes to announce readiness. A `v2` then `v3` pair is a switch made during the load.
    host_.versions = {"v2", c.current};
    host_.packs_ready = c.packs_ready;
    host_.deferred_reload = c.deferred_reload;
    host_.pending_start = c.pending_start;
    vorma::testing::LogCapture logs;
    load();

    EXPECT_EQ(readiness_calls(), c.calls);
    EXPECT_EQ(host_.status, c.status);
    // A row with no log line is one that announces, so `line` also decides whether one
    // `modelsReady` event is expected or none.
    const bool announced = c.line == nullptr;
    EXPECT_EQ(host_.events.size(), announced ? 1u : 0u);
    std::vector<std::string> readiness;
    // Filters by target so that the whole readiness output is compared: a second line or an
    // unexpected one fails the row too.
    for (const auto& line : logs.lines())
      if (line.target == "vorma_app::engine::in_process::loader::readiness")
        readiness.push_back(line.message);
    EXPECT_EQ(readiness, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    // The loaded tier serves either way.
    ASSERT_TRUE(host_.pipeline.has_value());
    EXPECT_EQ(host_.pipeline->tier, inf::AsrVariant::V2);
  }
}

TEST_F(LiveLoad, FailuresReportOnceAndInstallNothing) {
  // The status tells how far the pass got. With 0 it stopped before reporting any status, as when
  // no application state exists or the tier's packs are not installed; with 1 it had begun
  // loading. A missing `nemotron` key counts as the tier not being installed, while a missing
  // `diarizer` or `vad` key is found only after the status has changed.
  struct Case {
    const char* name;
    std::function<void(RecordingLoaderHost&, const LivePacks&)> damage;
    std::string failure; // "{nemotron}" stands for the preview folder
    bool whole;          // else the start of the text
    std::uint8_t status;
    bool set_failure_logged = false;
  } cases[] = {
      {"no application state", [](auto& host, auto&) { host.state = false; },
       "AppState not yet registered", true, 0},
      {"nothing installed", [](auto& host, auto&) { host.installed.clear(); },
       "model paths not available (download incomplete?)", true, 0},
      {"tier not installed", [](auto& host, auto&) { host.installed.erase("nemotron"); },
       "model paths not available (download incomplete?)", true, 0},
      {"no diarizer", [](auto& host, auto&) { host.installed.erase("diarizer"); },
       "model load failed: missing 'diarizer' in paths map", true, 1},
      {"no vad", [](auto& host, auto&) { host.installed.erase("vad"); },
       "model load failed: missing 'vad' in paths map", true, 1},
      {"preview bundle missing", [](auto&, auto& packs) { fs::remove_all(packs.dir("nemotron")); },
       "model load failed: no Nemotron preview bundle at {nemotron}", true, 1},
      {"model set fails",
       [](auto&, auto& packs) { fs::remove(packs.dir("diarizer") / "head.bin"); },
       "model load failed: load: head weights ", false, 1, true},
      {"both fail: the preview's error is reported",
       [](auto&, auto& packs) {
         // Both loads fail here. The model set's failure still reaches the log, hence the final
         // `true`, but the host is given only the preview's text.
         fs::remove_all(packs.dir("nemotron"));
         fs::remove(packs.dir("diarizer") / "head.bin");
       },
       "model load failed: no Nemotron preview bundle at {nemotron}", true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, since the damage deletes files and must not carry over to the
    // next one.
    LivePacks packs;
    RecordingLoaderHost host;
    host.installed = packs.paths();
    c.damage(host, packs);
    std::string failure = c.failure;
    // The folder's path is known only at run time, so it is filled in here; 10 is the length of
    // `{nemotron}` with its braces.
    if (auto at = failure.find("{nemotron}"); at != std::string::npos)
      failure.replace(at, 10, packs.dir("nemotron").string());
    vorma::testing::LogCapture logs;
    load(host);

    auto calls = host.calls_now();
    ASSERT_FALSE(calls.empty());
    // A pass that had begun gives `status 1`, the finalize call and `lower_load_flag`, three in
    // all; one that stopped earlier lacks the first and gives two.
    EXPECT_EQ(calls.size(), c.status == 1 ? 3u : 2u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls.back(), "lower_load_flag");
    // The call before the last: the failure is reported first and the load flag lowered after it.
    const auto& reported = calls[calls.size() - 2];
    if (c.whole)
      EXPECT_EQ(reported, "finalize " + failure);
    else
      EXPECT_TRUE(reported.starts_with("finalize " + failure)) << reported;
    EXPECT_EQ(host.status, c.status);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(host.pipeline.has_value());
    EXPECT_FALSE(host.driver.has_value());
    // The rows all use the fixture's workers, so zero alive and an empty start order mean that no
    // row up to this one has started a thread.
    EXPECT_EQ(workers_.alive.load(), 0);
    EXPECT_TRUE(workers_.order_now().empty());
    EXPECT_FALSE(published(inf::AsrVariant::V2));
    // A failed pass does not even take the slot's lock. The `published` check just above locks the
    // slot directly and so adds no entry.
    EXPECT_TRUE(slot_locks_.empty());
    EXPECT_EQ(logs.contains("PipelineModels::load failed: head weights "), c.set_failure_logged);
  }
}

// The missing key must be found from the paths map alone, before time is spent on loading models
// that would be thrown away.
TEST_F(LiveLoad, KeyCheckComesBeforeAnyModelLoads) {
  host_.installed.erase("diarizer");
  vorma::testing::LogCapture logs;
  load();
  for (const auto& line : logs.lines())
    EXPECT_FALSE(line.message.starts_with("model load starting")) << line.message;
}

TEST_F(LiveLoad, ThreadThatCannotStartEndsThePassAndTheNextOneLoads) {
  const char* texts[] = {
      "Failed to spawn dictation-driver thread", "Failed to spawn mic commit worker thread",
      "Failed to spawn sys commit worker thread", "Failed to spawn mic inference worker thread",
      "Failed to spawn sys inference worker thread"};
  // `at` counts thread starts from 0 in the order driver, mic commit, sys commit, mic inference,
  // sys inference, which is also the order of `texts`.
  for (int at = 0; at < 5; ++at) {
    SCOPED_TRACE(texts[at]);
    // The good second pass of the previous round published V2; left in the slot, it would make the
    // `published` check after this round's failure find a set.
    clear_published_models(*slot_.lock());
    FakeWorkerStarts workers;
    workers.fail_at = at;
    RecordingLoaderHost host;
    host.installed = packs_.paths();
    vorma::testing::LogCapture logs;
    load(host, workers);

    // No install call appears even when the driver itself had started, so the pass installs
    // nothing until all five threads are running.
    EXPECT_EQ(host.calls_now(),
              (Calls{"status 1", std::string("finalize ") + texts[at], "lower_load_flag"}));
    EXPECT_EQ(workers.alive.load(), 0) << "the threads already started end with the pass";
    // The failed start is recorded too: with `at` = 2 the order holds the driver, the mic commit
    // worker and the sys commit worker that did not start, three entries.
    EXPECT_EQ(workers.order_now().size(), static_cast<std::size_t>(at + 1));
    EXPECT_FALSE(host.pipeline.has_value());
    EXPECT_FALSE(host.driver.has_value());
    EXPECT_FALSE(published(inf::AsrVariant::V2));
    EXPECT_TRUE(logs.contains("thread start: no threads left"));

    host.clear_calls();
    // The same host and workers serve again, and this time all five starts succeed: a failed pass
    // leaves nothing behind that blocks the next.
    load(host, workers);
    ASSERT_FALSE(readiness_calls(host).empty());
    EXPECT_EQ(readiness_calls(host).front(), "models_ready_for_variant v2");
    EXPECT_TRUE(host.pipeline.has_value());
    EXPECT_EQ(host.status, 2);
    EXPECT_EQ(workers.alive.load(), 5);
    // Dropping the pipeline ends the four workers and dropping the driver ends the fifth thread,
    // so nothing else may be holding them.
    host.pipeline.reset();
    host.driver.reset();
    EXPECT_EQ(workers.alive.load(), 0);
  }
}

TEST_F(LiveLoad, SecondPassReplacesTheDriverAndWorkersAndAFailedOneKeepsThem) {
  load();
  host_.clear_calls();
  load();
  // A reload from ready leaves the status at ready throughout.
  auto reload = host_.calls_now();
  EXPECT_EQ(std::count(reload.begin(), reload.end(), "status 1"), 0);
  EXPECT_EQ(host_.status, 2);
  // Five starts for each of the two passes; nothing is reused from the first one.
  EXPECT_EQ(workers_.order_now().size(), 10u);
  // The first pass's five threads ended with their replaced handles.
  EXPECT_EQ(workers_.alive.load(), 5);
  EXPECT_EQ(host_.driver_tiers.size(), 2u);

  // A failing pass leaves what the last good one installed.
  host_.clear_calls();
  // The third pass fails on its model set, before it starts a thread or replaces a handle, so the
  // five threads of the second pass go on and its set stays published.
  fs::remove(packs_.dir("diarizer") / "head.bin");
  load();
  auto calls = host_.calls_now();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "install_pipeline"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "install_dictation_driver"), 0);
  EXPECT_TRUE(host_.pipeline.has_value());
  EXPECT_TRUE(host_.driver.has_value());
  EXPECT_TRUE(published(inf::AsrVariant::V2));
  EXPECT_EQ(workers_.alive.load(), 5);
}

// The boot time is the wall clock less the uptime in whole seconds, and a recorded launch before
// it, or none, gives `yes`. At 1'700'000'000 with 3600 seconds up, boot is 1'699'996'400: a launch
// at ...399 gives `yes`, and one at exactly ...400 gives `no`. The 999 extra milliseconds are cut
// off rather than rounded up.
TEST_F(LiveLoad, FirstSinceBootComparesTheLaunchWithTheBootTime) {
  struct Case {
    std::optional<std::uint64_t> launch;
    std::uint64_t uptime_ms;
    const char* tail;
  } cases[] = {
      {std::nullopt, 3'600'000, "uptime_s=3600 first_since_boot=yes free_mem_mb=8192"},
      {1'700'000'000 - 3'601, 3'600'000, "uptime_s=3600 first_since_boot=yes free_mem_mb=8192"},
      {1'700'000'000 - 3'600, 3'600'999, "uptime_s=3600 first_since_boot=no free_mem_mb=8192"},
      // An uptime longer than the epoch: the boot time is 0.
      {0, 1'800'000'000'000, "uptime_s=1800000000 first_since_boot=no free_mem_mb=8192"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    RecordingLoaderHost host;
    host.installed = packs_.paths();
    host.launch = c.launch;
    host.uptime = c.uptime_ms;
    vorma::testing::LogCapture logs;
    load(host);
    EXPECT_TRUE(logs.contains(c.tail));
  }
}

TEST_F(LiveLoad, WarmupFailuresOnlyWarn) {
  // Models that load but cannot run: every warm-up step fails.
  const auto any_model = fixture_model("runtime/declared_dims.onnx");
  // The replaced files set off separate steps: these two break the batch warm-up, the Nemotron
  // encoder the streaming one and the diarizer trunk the split embedder.
  for (const char* f : {"encoder.int8.onnx", "preprocessor.int8.onnx"})
    fs::copy_file(any_model, packs_.dir("asr") / f, fs::copy_options::overwrite_existing);
  fs::copy_file(any_model, packs_.dir("nemotron") / "encoder.int8.onnx",
                fs::copy_options::overwrite_existing);
  fs::copy_file(any_model, packs_.dir("diarizer") / "split_trunk.int8.onnx",
                fs::copy_options::overwrite_existing);
  vorma::testing::LogCapture logs;
  load();

  std::vector<std::string> warnings;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Warn && line.message.find("warmup failed") != std::string::npos)
      warnings.push_back(line.message);
  // Three files' worth of steps give three warnings and the mic pipeline's own warm-up gives the
  // fourth. The count is asserted because the checks below index into the list.
  ASSERT_EQ(warnings.size(), 4u) << ::testing::PrintToString(warnings);
  EXPECT_TRUE(warnings[0].starts_with("batch warmup failed (non-fatal): "));
  EXPECT_TRUE(warnings[1].starts_with("streaming warmup failed (non-fatal): "));
  EXPECT_TRUE(warnings[2].starts_with("split-embedder warmup failed (non-fatal): "));
  // The mic warm-up fails with the same error text as the batch step, so the expected line is the
  // first warning with its prefix cut off and the mic prefix put in front.
  EXPECT_EQ(warnings[3],
            "mic warmup failed (non-fatal): " +
                warnings[0].substr(std::string("batch warmup failed (non-fatal): ").size()));
  // Despite four failed warm-ups the pass installs its pipeline, reaches ready and announces it
  // once.
  EXPECT_TRUE(host_.pipeline.has_value());
  EXPECT_EQ(host_.status, 2);
  EXPECT_EQ(host_.events.size(), 1u);
}

} // namespace
} // namespace vorma::engine
