/*
 * Checks whether an import borrows the model set that the live engine has published in a slot or
 * loads one of its own. Each test sets the slot's state and, where needed, spoils an entry of the
 * fixture's paths map, then loads through the same helper. Sharing and loading both end in a
 * usable pipeline, so the captured log is what tells them apart; failed loads are told apart by
 * their error text.
 */
#include "app/engine/import/offline_loader.h"

#include <string>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-engine/models/testing/fixture_model_set.h"

namespace vorma::app::engine {
namespace {

namespace eng = vorma::engine;
namespace inf = vorma::inference;

constexpr std::string_view kDedicatedLoad = "[TIMING] import PipelineModels::load starting";

class OfflineLoader : public ::testing::Test {
protected:
  // The live engine's published set, on `tier`.
  void publish(inf::AsrVariant tier) {
    auto models = packs_.load();
    ASSERT_TRUE(models) << models.error().message;
    auto slot = slot_.lock();
    eng::publish_models(*slot, tier, eng::SharedModels{std::move(*models), std::nullopt});
  }
  Result<eng::ImportPipeline> load(const inf::ModelPaths& paths, std::string_view tier = "v2") {
    // The slot goes in as a callable that locks on demand, so the test itself holds no lock while
    // the pipeline loads.
    return load_import_pipeline(paths, tier, [this] { return slot_.lock(); });
  }

  eng::testing::FixtureModelSet packs_;
  eng::ModelSetSlot slot_;
  vorma::testing::LogCapture logs_;
};

TEST_F(OfflineLoader, TheLiveEnginesSetOfTheSameTierIsSharedAndNothingIsLoaded) {
  publish(inf::AsrVariant::V2);
  auto paths = packs_.paths();
  paths["asr"] = packs_.dir() / "no-such-pack"; // a load would fail
  auto pipeline = load(paths);
  ASSERT_TRUE(pipeline) << pipeline.error().message;
  EXPECT_TRUE(logs_.contains("import: sharing the live engine's loaded models"));
  EXPECT_FALSE(logs_.contains(kDedicatedLoad));
  EXPECT_TRUE(slot_.lock()->loaded.has_value()); // the live engine keeps its set
}

TEST_F(OfflineLoader, AnotherTierOrNoLiveSetLoadsADedicatedSet) {
  // Two ways to have nothing to share: a set published on Fast while v2 is asked for, and an
  // emptied slot.
  for (bool live_on_other_tier : {true, false}) {
    SCOPED_TRACE(live_on_other_tier);
    // The capture lasts for both rounds; uncleared, the second could pass on the first one's
    // lines.
    logs_.clear();
    if (live_on_other_tier)
      publish(inf::AsrVariant::Fast);
    else
      eng::clear_published_models(*slot_.lock());
    auto pipeline = load(packs_.paths());
    ASSERT_TRUE(pipeline) << pipeline.error().message;
    EXPECT_TRUE(logs_.contains("import: live engine not warm — loading a dedicated model set"));
    EXPECT_TRUE(logs_.contains("[TIMING] import PipelineModels::load complete in "));
  }
}

TEST_F(OfflineLoader, ADedicatedSetNamesWhatIsMissingOrBroken) {
  struct Case {
    const char* drop;
    const char* expected;
  };
  for (const Case c :
       {Case{"asr", "missing 'asr' in paths map"}, Case{"vad", "missing 'vad' in paths map"},
        Case{"diarizer", "missing 'diarizer' in paths map"}}) {
    // Each round starts from the full map, so one key alone is absent and the message must name
    // that one.
    auto paths = packs_.paths();
    paths.erase(c.drop);
    auto pipeline = load(paths);
    ASSERT_FALSE(pipeline);
    EXPECT_EQ(pipeline.error().message, c.expected);
  }

  auto broken = packs_.paths();
  broken["asr"] = packs_.dir() / "no-such-pack";
  auto pipeline = load(broken);
  ASSERT_FALSE(pipeline);
  EXPECT_TRUE(pipeline.error().message.starts_with("import model load: "))
      << pipeline.error().message;
}

TEST_F(OfflineLoader, TheMultilingualTiersPreviewMustLoadWhenItsPackIsThere) {
  auto paths = packs_.paths();
  // The key is present but its folder is not, so on v3 the preview's failure has to fail the whole
  // load.
  paths["nemotron"] = packs_.dir() / "no-such-pack";
  auto pipeline = load(paths, "v3");
  ASSERT_FALSE(pipeline);
  EXPECT_TRUE(pipeline.error().message.starts_with("import preview load: "))
      << pipeline.error().message;
  // The preview is tried first: its failure comes before the dedicated set's starting line is
  // logged.
  EXPECT_FALSE(logs_.contains(kDedicatedLoad));

  // The other tiers never load a preview.
  ASSERT_TRUE(load(paths, "v2"));
}

} // namespace
} // namespace vorma::app::engine
