/*
 * Checks when the vocabulary boost applies and how a dictation bundle gets armed. A table covers
 * the on/off rule; the other tests drive one arming through hooks that count their calls and use a
 * cache owned by the fixture. Loads stop at a gate, so a test can look at the bundle while a load
 * is still running, then open the gate and join to see the settled result. Outcomes are read from
 * the armed snapshot, the stored terms, the counters and the captured log.
 */
#include "app/dictation/dictation_vocabulary.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "app/speaker/testing/vocabulary_library.h"
#include "vorma-core/channel.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::app::dictation {
namespace {

using vorma::engine::dictation::armed_snapshot;
using vorma::engine::dictation::RegionJob;
using Strings = std::vector<std::string>;

std::shared_ptr<DictationBundle> new_bundle() {
  // Only the sender is kept; the receiver goes at the end of the statement, since no test here
  // sends a region job.
  return std::make_shared<DictationBundle>(channel::make_unbounded<RegionJob>().sender);
}

std::shared_ptr<const settings::Settings> boost(bool vocabulary, bool dictation,
                                                bool names = true) {
  auto value = settings::default_settings();
  value.vocabulary_boost_enabled = vocabulary;
  value.dictation_vocabulary_boost_enabled = dictation;
  value.speaker_name_boost_enabled = names;
  return std::make_shared<const settings::Settings>(std::move(value));
}

Strings bundle_terms(DictationBundle& bundle) {
  // A load thread may be working on the same bundle, so the terms are read under its mutex.
  std::lock_guard lock(bundle.vocabulary_mutex);
  return speaker::testing::term_texts(bundle.vocabulary.terms);
}

struct BoostCase {
  // Becomes the test's name suffix, so it may hold only letters and digits and must be unique.
  const char* title;
  bool has_settings;
  bool vocabulary;
  bool dictation;
  bool listen_mode;
  bool on;
};

class DictationBoostSwitch : public ::testing::TestWithParam<BoostCase> {};

TEST_P(DictationBoostSwitch, FollowsTheTwoSettings) {
  const auto& c = GetParam();
  const auto settings = boost(c.vocabulary, c.dictation);
  EXPECT_EQ(dictation_boost_enabled(c.has_settings ? settings.get() : nullptr, c.listen_mode),
            c.on);
}

// The first row has both switches on, so the missing settings alone turn the boost off. The listen
// rows flip one switch each: without the dictation switch the boost stays on, without the
// vocabulary switch it goes off.
const BoostCase kBoostCases[] = {
    {"NoSettingsIsOff", false, true, true, false, false},
    {"DictationNeedsBoth", true, true, true, false, true},
    {"DictationOffByItsOwnSetting", true, true, false, false, false},
    {"DictationOffByTheVocabularySetting", true, false, true, false, false},
    {"ListenIgnoresTheDictationSetting", true, true, false, true, true},
    {"ListenOffByTheVocabularySetting", true, false, true, true, false},
};
INSTANTIATE_TEST_SUITE_P(DictationVocabulary, DictationBoostSwitch,
                         ::testing::ValuesIn(kBoostCases),
                         [](const auto& info) { return std::string(info.param.title); });

// A library with one global term and a person in m1, an arming over a cache of
// its own whose loads wait for the test to open the gate, and counters of what
// the arming asked for.
class DictationArming : public speaker::testing::VocabularyLibraryTest {
protected:
  void SetUp() override {
    // The base fixture is set up first, before the library gets its terms.
    VocabularyLibraryTest::SetUp();
    global_terms({"Kubernetes"});
    // Gives two terms, the full name and "Ann", so a start for m1 has three with "Kubernetes".
    person("s1", "Ann Lee");
  }

  DictationVocabularyArming& arming() {
    if (!arming_) {
      DictationVocabularyArming::Hooks hooks;
      // Reads `ctc_dir_` at call time, so a test may change the folder after the arming exists.
      hooks.ctc_vocab_dir = [this]() -> std::optional<std::filesystem::path> {
        ++dir_lookups_;
        return ctc_dir_;
      };
      hooks.cached = [this](const std::filesystem::path& dir) { return cache_.cached(dir); };
      hooks.load = [this](const std::filesystem::path& dir) {
        // Counted before the gate, so the number covers loads that started, whether or not they
        // succeed. Tests that expect loads read it after joining them.
        ++loads_;
        gate_.wait();
        return cache_.load(dir);
      };
      arming_ = std::make_unique<DictationVocabularyArming>(std::move(hooks));
    }
    return *arming_;
  }
  void ensure(const std::shared_ptr<DictationBundle>& bundle, bool listen_mode = false,
              std::optional<std::string> meeting = std::nullopt,
              std::shared_ptr<const settings::Settings> settings = boost(true, true)) {
    arming().ensure(pool(), std::move(settings), listen_mode, meeting, bundle);
  }
  void open_gate() { opened_.set_value(); }
  void finish_loads() {
    // Setting a promise twice throws, and TearDown calls this again after tests that have already
    // finished their loads. Once open, the gate lets later loads straight through.
    if (!gate_opened_) {
      gate_opened_ = true;
      open_gate();
    }
    arming().join_loads();
  }
  // Must open the gate even when a test ended early: a load still waiting there would block the
  // arming's destructor in its join.
  void TearDown() override { finish_loads(); }

  std::optional<std::filesystem::path> ctc_dir_ = inference::testing::fixture_model("ctc");
  engine::vocab::CtcBundleCache cache_;
  std::promise<void> opened_;
  // A shared future, because several load threads may wait on the same promise.
  std::shared_future<void> gate_ = opened_.get_future().share();
  bool gate_opened_ = false;
  std::atomic<int> dir_lookups_{0};
  std::atomic<int> loads_{0};
  // Declared last so that it is destroyed first: its destructor joins threads that use the cache,
  // the gate and the counters above.
  std::unique_ptr<DictationVocabularyArming> arming_;
};

TEST_F(DictationArming, BoostOffClearsTheTermsAndLooksUpNoBundle) {
  auto bundle = new_bundle();
  // Fills the cache beforehand, so the first start arms at once and there is something to disarm.
  ASSERT_TRUE(cache_.load(*ctc_dir_));
  ensure(bundle);
  ASSERT_NE(armed_snapshot(*bundle), nullptr);
  const int lookups = dir_lookups_;

  vorma::testing::LogCapture logs;
  // The dictation switch is off, so even with a meeting id the terms are emptied, and the start
  // returns before it asks for the folder.
  ensure(bundle, false, std::string("m1"), boost(true, false));
  EXPECT_TRUE(bundle_terms(*bundle).empty());
  EXPECT_EQ(armed_snapshot(*bundle), nullptr) << "the boost is disarmed at once";
  EXPECT_EQ(dir_lookups_, lookups);
  EXPECT_TRUE(
      logs.contains("[dictation] session vocabulary boost: 0 term(s), meeting terms included"));

  // A listen session with the same settings still gets its terms.
  ensure(bundle, true, std::string("m1"), boost(true, false));
  // One global term plus the two from "Ann Lee" make the three that the log reports.
  EXPECT_EQ(bundle_terms(*bundle), (Strings{"Kubernetes", "Ann Lee", "Ann"}));
  EXPECT_TRUE(
      logs.contains("[listen] session vocabulary boost: 3 term(s), meeting terms included"));
  EXPECT_NE(armed_snapshot(*bundle), nullptr);
}

TEST_F(DictationArming, WithoutAMeetingOnlyGlobalTermsAreUsed) {
  auto bundle = new_bundle();
  vorma::testing::LogCapture logs;
  ensure(bundle);
  // "Ann Lee" belongs to m1, so a start without a meeting id leaves her out.
  EXPECT_EQ(bundle_terms(*bundle), Strings{"Kubernetes"});
  EXPECT_TRUE(logs.contains("[dictation] session vocabulary boost: 1 term(s), meeting terms none"));
}

TEST_F(DictationArming, BundleNotOnDiskLeavesTheBoostInert) {
  ctc_dir_.reset();
  auto bundle = new_bundle();
  vorma::testing::LogCapture logs;
  ensure(bundle);
  // The terms are stored before the folder is looked up, so they are present although nothing is
  // armed.
  EXPECT_EQ(bundle_terms(*bundle), Strings{"Kubernetes"});
  EXPECT_EQ(armed_snapshot(*bundle), nullptr);
  EXPECT_EQ(loads_, 0);
  EXPECT_TRUE(logs.contains("[dictation] CTC bundle not yet on disk — boost stays inert"));
}

TEST_F(DictationArming, CachedBundleIsAttachedAtOnce) {
  // Goes to the cache directly and not through the hook, so `loads_` stays 0 unless the arming
  // itself starts a load.
  ASSERT_TRUE(cache_.load(*ctc_dir_));
  auto bundle = new_bundle();
  ensure(bundle);
  auto armed = armed_snapshot(*bundle);
  ASSERT_NE(armed, nullptr);
  EXPECT_EQ(armed->terms.size(), 1u);
  EXPECT_EQ(loads_, 0) << "no load thread for a cached bundle";
}

TEST_F(DictationArming, SecondStartWhileTheLoadRunsStartsNoOtherLoad) {
  auto bundle = new_bundle();
  vorma::testing::LogCapture logs;
  ensure(bundle);
  EXPECT_EQ(armed_snapshot(*bundle), nullptr) << "the start does not wait for the load";
  // Replaces the one stored term with the three for m1 before it meets the in-flight marker, so
  // only the load is skipped, not the new terms.
  ensure(bundle, false, std::string("m1"));
  EXPECT_TRUE(logs.contains("[dictation] CTC bundle load already in flight — skipping duplicate"));

  finish_loads();
  EXPECT_EQ(loads_, 1);
  auto armed = armed_snapshot(*bundle);
  ASSERT_NE(armed, nullptr);
  EXPECT_EQ(armed->terms.size(), 3u) << "the second start's terms, armed by the first load";
  EXPECT_TRUE(
      logs.contains("[dictation] CTC bundle loaded — vocabulary boost armed from the next region"));
}

TEST_F(DictationArming, AnotherBundleStartsItsOwnLoad) {
  auto first = new_bundle();
  auto second = new_bundle();
  ensure(first);
  // The gate is still closed, so the cache is empty, and the marker names the first bundle; this
  // start therefore goes on to a load of its own.
  ensure(second);
  finish_loads();
  EXPECT_EQ(loads_, 2);
  EXPECT_NE(armed_snapshot(*second), nullptr);
}

TEST_F(DictationArming, LoadThatOutlivesTheDriverKeepsTheCacheWarm) {
  auto bundle = new_bundle();
  vorma::testing::LogCapture logs;
  ensure(bundle);
  // Drops the last strong reference while the load waits at the gate; the thread's weak one can
  // then no longer be locked.
  bundle.reset(); // the driver exits
  finish_loads();
  EXPECT_TRUE(
      logs.contains("[dictation] CTC bundle loaded after the driver exited — cache stays warm"));

  auto next = new_bundle();
  ensure(next);
  EXPECT_NE(armed_snapshot(*next), nullptr) << "attached from the cache";
  // The load that came too late for its own bundle had filled the cache, so the next start needs
  // none.
  EXPECT_EQ(loads_, 1);
}

TEST_F(DictationArming, FailedLoadClearsTheMarkerForTheNextStart) {
  // A path is still returned, so the arming gets past the folder check and the load itself is what
  // fails.
  ctc_dir_ = dir_.path() / "missing";
  auto bundle = new_bundle();
  vorma::testing::LogCapture logs;
  ensure(bundle);
  finish_loads();
  EXPECT_EQ(armed_snapshot(*bundle), nullptr);
  EXPECT_TRUE(logs.contains("is not a directory; vocab boost disabled"));

  // Nothing was cached and the marker is clear, so this start loads again. The gate is already
  // open, and finish_loads only joins.
  ensure(bundle);
  finish_loads();
  EXPECT_EQ(loads_, 2) << "the next start tries again";
  EXPECT_FALSE(logs.contains("already in flight"));
}

} // namespace
} // namespace vorma::app::dictation
