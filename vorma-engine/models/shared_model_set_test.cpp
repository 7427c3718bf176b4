/*
 * Covers what an import gets from a model set: which tiers and preview bundles yield a commit-side
 * decoder, and whether a published set is really shared rather than loaded again. Both tests work
 * on fixture packs, and the sharing test uses its own slot, leaving the process-wide one alone.
 */
#include "vorma-engine/models/shared_model_set.h"

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-engine/models/testing/fixture_model_set.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine {
namespace {

namespace inf = vorma::inference;
using inf::testing::fixture_model;

// The table varies tier and bundle independently, so neither a V3 model alone nor a Nemotron
// bundle alone is enough for a decoder. Only the first case has both.
TEST(ImportPipeline, NoPreviewAndANemotronDecoderOnlyForTheMultilingualModel) {
  testing::FixtureModelSet packs;
  auto nemotron = inf::load_preview_bundle(inf::PreviewKind::Nemotron, fixture_model("nemotron"));
  auto eou = inf::load_preview_bundle(inf::PreviewKind::Eou, fixture_model("eou"));
  ASSERT_TRUE(nemotron.has_value()) << nemotron.error().message;
  ASSERT_TRUE(eou.has_value()) << eou.error().message;
  struct Case {
    const char* name;
    inf::AsrVariant tier;
    std::optional<inf::PreviewBundle> preview;
    bool decoder;
  } cases[] = {
      {"v3 with its Nemotron bundle", inf::AsrVariant::V3, *nemotron, true},
      {"v3 without a bundle", inf::AsrVariant::V3, std::nullopt, false},
      {"v3 with an EOU bundle", inf::AsrVariant::V3, *eou, false},
      {"v2 with its Nemotron bundle", inf::AsrVariant::V2, *nemotron, false},
      {"fast with its EOU bundle", inf::AsrVariant::Fast, *eou, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto models = PipelineModels::load(testing::kModelSetOptions, packs.files(c.tier));
    ASSERT_TRUE(models.has_value()) << models.error().message;
    vorma::testing::LogCapture logs;
    // Passes a clone, so `models` stays intact for the vocabulary comparison below.
    auto import = build_import_pipeline(clone_pipeline_models(*models), c.preview);

    EXPECT_TRUE(import.pipeline.preview_off);
    EXPECT_FALSE(import.pipeline.preview.has_value());
    EXPECT_EQ(import.commit.nemotron.has_value(), c.decoder);
    EXPECT_EQ(import.commit.asr_degraded, nullptr);
    EXPECT_EQ(import.commit.degrade_toast_shown, nullptr);
    EXPECT_EQ(import.commit.batch.vocab(), models->batch.vocab());
    EXPECT_TRUE(logs.contains("[TIMING] import Pipeline::new complete in "));
  }
}

TEST(ImportPipeline, SharesThePublishedSetOfItsTierUntilShutdown) {
  testing::FixtureModelSet packs;
  auto models = packs.load();
  ASSERT_TRUE(models.has_value()) << models.error().message;
  ModelSetSlot slot;
  // The temporary guard lives until the end of this statement, so the lock is held during the
  // publish and free again for the next block.
  publish_models(*slot.lock(), inf::AsrVariant::V2, {clone_pipeline_models(*models), std::nullopt});

  std::optional<SharedModels> shared;
  {
    // The guard is confined to this block and the clone is carried out in `shared`, so the
    // pipeline is built without holding the lock.
    auto set = slot.lock();
    shared = share_loaded_models(*set, inf::AsrVariant::V2);
  }
  ASSERT_TRUE(shared.has_value());
  auto import = build_import_pipeline(std::move(shared->models), shared->preview);
  // No second set: the import decodes on the live load's sessions.
  EXPECT_TRUE(import.commit.batch.tdt()->encoder.same_session(models->batch.tdt()->encoder));
  EXPECT_TRUE(import.pipeline.vad.model.same_session(models->vad));

  // Clearing stands for the shutdown; the tier remains V2, yet a later import finds nothing to
  // share.
  clear_published_models(*slot.lock());
  EXPECT_FALSE(share_loaded_models(*slot.lock(), inf::AsrVariant::V2).has_value());
}

} // namespace
} // namespace vorma::engine
