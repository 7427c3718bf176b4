/*
 * Runs VocabBoost against workers whose received messages are read back as traces, with a fake
 * bundle source in place of the real cache and loader. A test starts a session, reads what the
 * lane and commit workers were sent and checks the log lines. Reading a trace also drains it, so a
 * later read shows just what came since. With a cold cache the background load parks inside the
 * fake until the test releases it, which fixes the order of events between the two threads; the
 * traces are read again once the in-flight flag has dropped.
 */
#include "app/engine/in_process/vocab_boost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/in_process/testing/channel_workers.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/thread.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::app::engine {
namespace {

using testing::Trace;
using vorma::engine::vocab::CtcBundle;
using vorma::testing::LogCapture;

// The fixture bundle, loaded once: the messages must carry a real spotter.
const CtcBundle& fixture_bundle() {
  // The static is initialised once for the whole process. If the initialiser throws, it stays
  // uninitialised and the next call tries again.
  static const CtcBundle bundle = [] {
    static vorma::engine::vocab::CtcBundleCache cache;
    auto loaded = cache.load(inference::testing::fixture_model("ctc"));
    if (!loaded) throw std::runtime_error("fixture CTC bundle did not load");
    return *loaded;
  }();
  return bundle;
}

// A bundle cache the test warms, and loads that wait until the test lets them finish.
struct FakeBundles {
  // Guards the fields below, which the test thread and the load thread both touch. The tests read
  // some of them without it, at points where no load is running.
  std::mutex mutex;
  std::condition_variable changed;
  bool warm = false;
  bool released = false;
  bool fail = false;
  int loads = 0;
  std::vector<std::string> load_threads;

  // Both functions capture `this`, so this object must outlive the VocabBoost that holds them.
  CtcBundleAccess access() {
    return {.cached = [this](const std::filesystem::path&) -> std::optional<CtcBundle> {
              std::lock_guard lock(mutex);
              if (!warm) return std::nullopt;
              return fixture_bundle();
            },
            .load = [this](const std::filesystem::path&) -> std::optional<CtcBundle> {
              std::unique_lock lock(mutex);
              // The count goes up and is announced before the wait below, so wait_for_load()
              // returns while the load is still parked here.
              ++loads;
              load_threads.push_back(current_thread_name());
              changed.notify_all();
              // Waiting gives up the mutex, so release() can take it. `released` is never reset:
              // after one release, later loads pass straight through.
              changed.wait(lock, [&] { return released; });
              if (fail) return std::nullopt;
              // A successful load warms the fake, so the next `cached` call hits; a failed one has
              // returned above and leaves it cold.
              warm = true;
              return fixture_bundle();
            }};
  }
  // A session start can return before its thread has reached `load`; this closes that gap for
  // tests that must act in the middle of a load.
  void wait_for_load() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return loads > 0; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// Neither fake function opens this path; it shows up in the cache-miss log line.
const std::filesystem::path kBundleDir = "/models/ctc-vocab";

class VocabBoostTest : public ::testing::Test {
protected:
  VocabBoostTest() {
    (void)fixture_bundle();
    logs.clear(); // the fixture's own load
    workers = testing::install_channel_workers(*pipeline);
  }
  // A load still waiting must end before the boost joins it.
  ~VocabBoostTest() override { bundles.release(); }

  // Polls about once a millisecond for up to 20 seconds. Callers read traces and logs straight
  // afterwards, which relies on the flag dropping only after the load has sent its messages and
  // written its line.
  void wait_until_loaded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (boost.load_in_flight() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(boost.load_in_flight());
  }
  // Nothing is filtered by level here, so comparing the result with a full list also catches an
  // extra or misplaced line.
  std::vector<std::string> info_lines() const {
    std::vector<std::string> found;
    for (const auto& line : logs.lines()) {
      EXPECT_EQ(line.target, "vorma_app::engine::in_process::vocab");
      found.push_back(line.message);
    }
    return found;
  }

  LogCapture logs;
  std::shared_ptr<PipelineSlot> pipeline = std::make_shared<PipelineSlot>();
  testing::ChannelWorkers workers;
  std::atomic<bool> boost_on{true};
  FakeBundles bundles;
  // Declared after the slot, the flag and the fake bundles it uses, so it is destroyed before them
  // and its destructor joins the load while they still exist.
  VocabBoost boost{pipeline, [this] { return boost_on.load(); }, bundles.access()};
  const VocabularyTerms terms{{.text = "Zanzibar"}, {.text = "Kubernetes"}};
};

// The comparison is by order too: spotter, tokenizer, then terms, with the term count in brackets.
// The end of a background load gives a different trace, tokenizer before spotter and no terms.
const Trace kDetach{"SetSpotter(none)", "SetTokenizer(none)", "SetVocabulary(2)"};
const Trace kAttach{"SetSpotter(bundle)", "SetTokenizer(bundle)", "SetVocabulary(2)"};

// Each case breaks one of the three conditions and keeps the other two. The terms still go to all
// four workers, and the commit workers are told to drop spotter and tokenizer.
TEST_F(VocabBoostTest, SkipsTheBundleWhenBoostIsOffTermsAreEmptyOrNoBundleIsInstalled) {
  struct Case {
    const char* title;
    bool enabled;
    bool with_terms;
    bool installed;
    std::string header;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"boost off", false, true, true, "start_session: vocabulary boost disabled with 2 term(s)",
       "start_session: vocabulary boost disabled — skipping CTC bundle load"},
      {"no terms", true, false, true, "start_session: vocabulary boost enabled with 0 term(s)",
       "start_session: vocabulary term list empty — skipping CTC bundle load"},
      {"not installed", true, true, false, "start_session: vocabulary boost enabled with 2 term(s)",
       "start_session: CTC bundle not yet on disk — vocab boost will be NoOp until download "
       "completes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    logs.clear();
    const VocabularyTerms sent = c.with_terms ? terms : VocabularyTerms{};
    boost.start_session_vocabulary(sent, c.installed ? std::optional(kBundleDir) : std::nullopt,
                                   c.enabled);
    EXPECT_EQ(info_lines(), (std::vector<std::string>{c.header, c.reason}));
    // The first and third cases send 2 terms; the second expects "SetVocabulary(0)", as an empty
    // list is still sent.
    const std::string vocabulary = "SetVocabulary(" + std::to_string(sent.size()) + ")";
    const Trace detach{"SetSpotter(none)", "SetTokenizer(none)", vocabulary};
    EXPECT_EQ(testing::lane_trace(workers.mic), Trace{vocabulary});
    EXPECT_EQ(testing::lane_trace(workers.sys), Trace{vocabulary});
    EXPECT_EQ(testing::commit_trace(workers.mic_commit), detach);
    EXPECT_EQ(testing::commit_trace(workers.sys_commit), detach);
    EXPECT_FALSE(boost.load_in_flight());
  }
  EXPECT_EQ(bundles.loads, 0);
}

// The attach happens within the start call itself, so the traces can be read without waiting, and
// `load` is not called.
TEST_F(VocabBoostTest, AWarmCacheAttachesSpotterTokenizerAndTermsToEachCommitWorker) {
  bundles.warm = true;
  boost.start_session_vocabulary(terms, kBundleDir, true);
  EXPECT_EQ(info_lines(), (std::vector<std::string>{
                              "start_session: vocabulary boost enabled with 2 term(s)",
                              "start_session: CTC bundle cache hit — attaching from warm cache"}));
  EXPECT_EQ(testing::lane_trace(workers.mic), Trace{"SetVocabulary(2)"});
  EXPECT_EQ(testing::lane_trace(workers.sys), Trace{"SetVocabulary(2)"});
  EXPECT_EQ(testing::commit_trace(workers.mic_commit), kAttach);
  EXPECT_EQ(testing::commit_trace(workers.sys_commit), kAttach);
  EXPECT_EQ(bundles.loads, 0);
}

TEST_F(VocabBoostTest, AColdCacheDetachesAndAttachesOnceTheBackgroundLoadEnds) {
  boost.start_session_vocabulary(terms, kBundleDir, true);
  // Certain to hold at this point, as the load cannot finish before release().
  EXPECT_TRUE(boost.load_in_flight());
  EXPECT_EQ(testing::commit_trace(workers.mic_commit), kDetach);
  EXPECT_EQ(testing::commit_trace(workers.sys_commit), kDetach);

  bundles.release();
  wait_until_loaded();
  // The terms went out with the detach, so the finished load adds just the tokenizer and the
  // spotter.
  EXPECT_EQ(testing::commit_trace(workers.mic_commit),
            (Trace{"SetTokenizer(bundle)", "SetSpotter(bundle)"}));
  EXPECT_EQ(testing::commit_trace(workers.sys_commit),
            (Trace{"SetTokenizer(bundle)", "SetSpotter(bundle)"}));
  EXPECT_EQ(bundles.load_threads, (std::vector<std::string>{"ctc-bundle-load"}));
  EXPECT_EQ(info_lines(),
            (std::vector<std::string>{
                "start_session: vocabulary boost enabled with 2 term(s)",
                "start_session: CTC bundle cache miss for /models/ctc-vocab — starting background "
                "load; vocab boost will attach when ready",
                "background CTC bundle load complete — spotter attached to commit workers"}));

  // The next session finds the cache warm.
  logs.clear();
  boost.start_session_vocabulary(terms, kBundleDir, true);
  EXPECT_TRUE(logs.contains("cache hit"));
  EXPECT_EQ(testing::commit_trace(workers.mic_commit), kAttach);
  EXPECT_EQ(bundles.loads, 1);
}

TEST_F(VocabBoostTest, ASecondStartDuringALoadOnlySendsTheTerms) {
  boost.start_session_vocabulary(terms, kBundleDir, true);
  bundles.wait_for_load();
  // Drops the first start's detach messages, so that the next read shows the second start alone.
  testing::commit_trace(workers.mic_commit);
  testing::commit_trace(workers.sys_commit);
  logs.clear();

  // Three terms rather than two, so the trace tells this start's list from the first one.
  const VocabularyTerms more{{.text = "Zanzibar"}, {.text = "Kubernetes"}, {.text = "Vorma"}};
  boost.start_session_vocabulary(more, kBundleDir, true);
  EXPECT_TRUE(logs.contains("start_session: CTC bundle load already in flight for cache miss — "
                            "vocab updated, spotter attaches when load completes"));
  EXPECT_EQ(testing::commit_trace(workers.mic_commit), Trace{"SetVocabulary(3)"});
  EXPECT_EQ(testing::commit_trace(workers.sys_commit), Trace{"SetVocabulary(3)"});

  bundles.release();
  wait_until_loaded();
  EXPECT_EQ(bundles.loads, 1);
  EXPECT_EQ(testing::commit_trace(workers.sys_commit),
            (Trace{"SetTokenizer(bundle)", "SetSpotter(bundle)"}));
}

// The first two cases change the setting or the slot while the load is parked, so the load must
// look at both again when it ends and not rely on what held at the start. In the third, the load
// itself fails.
TEST_F(VocabBoostTest, TheLoadAttachesNothingWhenBoostWasTurnedOffOrTheWorkersWent) {
  struct Case {
    const char* title;
    bool turn_off;
    bool drop_workers;
    bool fail;
    std::string line;
  };
  for (const Case& c :
       {Case{"boost off", true, false, false,
             "background CTC bundle load complete but vocabulary boost now disabled — cache "
             "warm, skipping spotter attach"},
        Case{"workers gone", false, true, false,
             "background CTC bundle load complete but no LoadedPipeline — cache warm for next "
             "session"},
        Case{"load failed", false, false, true,
             "background CTC bundle load failed — leaving cache empty"}}) {
    SCOPED_TRACE(c.title);
    // New for each case, since `released` and `warm` would otherwise carry over from the one
    // before.
    FakeBundles fresh;
    fresh.fail = c.fail;
    auto slot = std::make_shared<PipelineSlot>();
    auto channels = testing::install_channel_workers(*slot);
    std::atomic<bool> on{true};
    VocabBoost loader{slot, [&] { return on.load(); }, fresh.access()};
    loader.start_session_vocabulary(terms, kBundleDir, true);
    fresh.wait_for_load();
    testing::commit_trace(channels.mic_commit);
    testing::commit_trace(channels.sys_commit);
    if (c.turn_off) on = false;
    std::optional<LivePipeline> gone;
    // Takes the worker set out of the slot but keeps it alive in `gone`, so an empty trace means
    // that nothing was sent, not that the workers were destroyed. The slot's guard is a temporary
    // and unlocks at the end of this statement.
    if (c.drop_workers) gone = std::exchange(*slot->lock(), std::nullopt);
    // Has to come after the changes above; otherwise the load could end under the old conditions.
    fresh.release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (loader.load_in_flight() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(loader.load_in_flight());
    EXPECT_TRUE(logs.contains(c.line));
    EXPECT_TRUE(testing::commit_trace(channels.mic_commit).empty());
    EXPECT_TRUE(testing::commit_trace(channels.sys_commit).empty());
    logs.clear();
  }
}

TEST_F(VocabBoostTest, AChangedVocabularyReachesAllFourWorkersWhileLoaded) {
  boost.set_session_vocabulary(terms);
  EXPECT_EQ(testing::lane_trace(workers.mic), Trace{"SetVocabulary(2)"});
  EXPECT_EQ(testing::lane_trace(workers.sys), Trace{"SetVocabulary(2)"});
  EXPECT_EQ(testing::commit_trace(workers.mic_commit), Trace{"SetVocabulary(2)"});
  EXPECT_EQ(testing::commit_trace(workers.sys_commit), Trace{"SetVocabulary(2)"});

  // Out of the slot, the same workers hear nothing more.
  auto unloaded = std::exchange(*pipeline->lock(), std::nullopt);
  boost.set_session_vocabulary(terms);
  // With no bundle directory this start begins no load, so nothing can arrive after the checks
  // below.
  boost.start_session_vocabulary(terms, std::nullopt, true);
  EXPECT_TRUE(testing::lane_trace(workers.mic).empty());
  EXPECT_TRUE(testing::lane_trace(workers.sys).empty());
  EXPECT_TRUE(testing::commit_trace(workers.mic_commit).empty());
  EXPECT_TRUE(testing::commit_trace(workers.sys_commit).empty());
}

} // namespace
} // namespace vorma::app::engine
