/*
 * Pins the catalogue's order, sizes, digests and key files, the names and tiers of its kinds, the
 * installed-pack check and the two download batch plans. The tests find a pack by kind through
 * pack_of and turn plans into lists of kinds, so the order of packs is checked along with which
 * ones are there. The installed-pack tests work on real files under a temporary folder, while the
 * rest only call functions and compare results.
 */
#include "app/download/model_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using vorma::testing::TempFolder;
using vorma::testing::write_file;
using enum ModelKind;

// Returns a reference into the caller's vector, which must outlive it. The kind must be in the
// catalogue, because the search result is dereferenced without a test for the end.
const ModelPack& pack_of(const std::vector<ModelPack>& catalogue, ModelKind kind) {
  return *std::find_if(catalogue.begin(), catalogue.end(),
                       [kind](const ModelPack& p) { return p.kind == kind; });
}

// Keeps order and repeats, so comparing the result also catches a pack that is out of place or
// listed twice.
std::vector<ModelKind> kinds(const std::vector<ModelPack>& packs) {
  std::vector<ModelKind> out;
  for (const auto& p : packs)
    out.push_back(p.kind);
  return out;
}

TEST(ModelCatalogue, ElevenPacksInOrderEachKindOnceWithDistinctDigests) {
  const auto catalogue = model_catalogue();
  // An assertion that ends the test, as front() and back() below need a list that isn't empty.
  ASSERT_EQ(catalogue.size(), 11u);
  EXPECT_EQ(catalogue.front().id, "parakeet-tdt-0.6b-v2-win-static");
  EXPECT_EQ(catalogue.back().id, "qwen3.5-4b-gguf");
  EXPECT_EQ(kinds(catalogue),
            (std::vector<ModelKind>{Asr, AsrMultilingual, Vad, Diarizer, CtcVocab, Preview,
                                    PreviewMultilingual, Eou, LlmServer, PocketTts, LlmModel}));
  // A set drops repeats, so it reaches the size of the catalogue only if no two packs share a
  // digest.
  std::set<std::string_view> digests;
  for (const auto& pack : catalogue) {
    EXPECT_EQ(pack.sha256.size(), 64u) << pack.id;
    // isxdigit takes both cases, so the second condition is what turns away A to F.
    EXPECT_TRUE(std::all_of(pack.sha256.begin(), pack.sha256.end(),
                            [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
    digests.insert(pack.sha256);
    // Leans on the numeric order of the enum: LlmServer and the kinds with higher values belong to
    // phase 2, the others to phase 1.
    EXPECT_EQ(pack.fetch_phase, pack.kind >= LlmServer ? 2 : 1) << pack.id;
  }
  EXPECT_EQ(digests.size(), 11u);
  EXPECT_EQ(pack_of(catalogue, Asr).size_bytes, 664'770'317u);
  EXPECT_EQ(pack_of(catalogue, LlmModel).size_bytes, 2'701'494'539u);
  EXPECT_EQ(pack_of(catalogue, PocketTts).key_files,
            (std::vector<std::string_view>{"metadata.json", "flowlm_step.onnx"}));
  // The server's program keeps its platform name here.
  EXPECT_EQ(pack_of(catalogue, LlmServer).key_files,
            (std::vector<std::string_view>{"llama-server"}));
}

TEST(ModelKindNames, VariantNamesForLogsAndCamelCaseKeys) {
  EXPECT_EQ(model_kind_name(CtcVocab), "CtcVocab");
  EXPECT_EQ(model_kind_key(CtcVocab), "ctcVocab");
  EXPECT_EQ(model_kind_key(PreviewMultilingual), "previewMultilingual");
  EXPECT_EQ(model_kind_key(PocketTts), "pocketTts");
  const std::vector<ModelKind> two{Diarizer, Vad};
  EXPECT_EQ(format_kinds(two), "[Diarizer, Vad]");
  EXPECT_EQ(format_kinds({}), "[]");
}

TEST(ParseAsrModelVersion, OnlyTheExactLowerCaseTexts) {
  EXPECT_EQ(parse_asr_model_version("v2"), AsrModelVersion::V2);
  EXPECT_EQ(parse_asr_model_version("fast"), AsrModelVersion::Fast);
  // Pins the number behind Fast as well, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(*parse_asr_model_version("fast")), 1);
  EXPECT_EQ(parse_asr_model_version("v3"), AsrModelVersion::V3);
  // Other case, a blank at either end, empty text and an unknown version are each refused: nothing
  // is trimmed or folded.
  for (std::string_view bad : {"V2", "FAST", " v3", "v3 ", "", "v4"})
    EXPECT_FALSE(parse_asr_model_version(bad).has_value()) << bad;
}

TEST(TierKinds, RecogniserAndPreviewPerTier) {
  EXPECT_EQ(recogniser_kind(AsrModelVersion::V2), Asr);
  EXPECT_EQ(preview_kind(AsrModelVersion::V2), Preview);
  EXPECT_EQ(recogniser_kind(AsrModelVersion::Fast), CtcVocab);
  EXPECT_EQ(preview_kind(AsrModelVersion::Fast), Eou);
  EXPECT_EQ(recogniser_kind(AsrModelVersion::V3), AsrMultilingual);
  EXPECT_EQ(preview_kind(AsrModelVersion::V3), PreviewMultilingual);
}

// CtcVocab is the kind whose answer changes with the tier here. AsrMultilingual answers true even
// under v2, so this function alone doesn't tell whether the active tier uses a kind;
// batch_needs_engine_reload adds that check.
TEST(KindRestartsEngine, TableOfCases) {
  struct Case {
    ModelKind kind;
    std::string_view tier;
    bool restarts;
  };
  for (const Case& c :
       {Case{CtcVocab, "v2", false}, Case{CtcVocab, "fast", true}, Case{Vad, "v3", true},
        Case{PocketTts, "fast", false}, Case{LlmModel, "v2", false}, Case{LlmServer, "v3", false},
        Case{AsrMultilingual, "v2", true}})
    EXPECT_EQ(kind_restarts_engine(c.kind, c.tier), c.restarts)
        << model_kind_name(c.kind) << " " << c.tier;
}

class PackInstalled : public ::testing::Test {
protected:
  TempFolder dir;
  std::vector<ModelPack> catalogue = model_catalogue();
  // Both references point into the catalogue member, which must stay declared above them because
  // members are initialised in order of declaration.
  const ModelPack& vad = pack_of(catalogue, Vad);
  const ModelPack& tts = pack_of(catalogue, PocketTts);
};

// With no key files to look for, the folder's existence isn't enough, but one entry of whatever
// name is.
TEST_F(PackInstalled, AFolderWithoutKeyFilesNeedsOneEntry) {
  EXPECT_FALSE(is_pack_installed(vad, dir.path())) << "missing";
  fs::create_directories(dir.path() / vad.id);
  EXPECT_FALSE(is_pack_installed(vad, dir.path())) << "empty";
  write_file(dir.path() / vad.id / "model.onnx", "x");
  EXPECT_TRUE(is_pack_installed(vad, dir.path()));
}

// One of the two key files leaves the pack uninstalled, as after an unpacking that stopped
// halfway.
TEST_F(PackInstalled, KeyFilesMustAllBePresent) {
  fs::create_directories(dir.path() / tts.id);
  write_file(dir.path() / tts.id / "metadata.json", "{}");
  EXPECT_FALSE(is_pack_installed(tts, dir.path()));
  write_file(dir.path() / tts.id / "flowlm_step.onnx", "x");
  EXPECT_TRUE(is_pack_installed(tts, dir.path()));
}

// Something exists at the path in both cases, so this covers packs with and without key files
// against a check that only asks for existence.
TEST_F(PackInstalled, APlainFileAtThePacksPathIsNotInstalled) {
  write_file(dir.path() / vad.id, "not a folder");
  write_file(dir.path() / tts.id, "not a folder");
  EXPECT_FALSE(is_pack_installed(vad, dir.path()));
  EXPECT_FALSE(is_pack_installed(tts, dir.path()));
}

// For each tier, chosen and skipped together hold the eight phase 1 kinds, split 5 and 3 for V2
// and V3 and 4 and 4 for Fast. Phase 2 kinds appear in neither list.
TEST(BatchPlans, FirstBatchByTierWithTheRestOfPhaseOneSkipped) {
  const auto catalogue = model_catalogue();
  struct Case {
    AsrModelVersion tier;
    std::vector<ModelKind> chosen;
    std::vector<ModelKind> skipped;
  };
  for (const Case& c : {
           Case{AsrModelVersion::V2,
                {Asr, Vad, Diarizer, CtcVocab, Preview},
                {AsrMultilingual, PreviewMultilingual, Eou}},
           Case{AsrModelVersion::V3,
                {AsrMultilingual, Vad, Diarizer, CtcVocab, PreviewMultilingual},
                {Asr, Preview, Eou}},
           Case{AsrModelVersion::Fast,
                {Vad, Diarizer, CtcVocab, Eou},
                {Asr, AsrMultilingual, Preview, PreviewMultilingual}},
       }) {
    const BatchPlan plan = plan_first_batch(catalogue, c.tier);
    EXPECT_EQ(kinds(plan.chosen), c.chosen) << settings::to_string(c.tier);
    EXPECT_EQ(kinds(plan.skipped), c.skipped) << settings::to_string(c.tier);
  }
}

// The first flag brings in the server and its model as a pair, the second the voice pack. A phase
// 2 pack that isn't wanted lands in skipped.
TEST(BatchPlans, SecondBatchByWhatTheSettingsWant) {
  const auto catalogue = model_catalogue();
  EXPECT_EQ(kinds(plan_second_batch(catalogue, true, true).chosen),
            (std::vector<ModelKind>{LlmServer, PocketTts, LlmModel}));
  const BatchPlan llm_only = plan_second_batch(catalogue, true, false);
  EXPECT_EQ(kinds(llm_only.chosen), (std::vector<ModelKind>{LlmServer, LlmModel}));
  EXPECT_EQ(kinds(llm_only.skipped), (std::vector<ModelKind>{PocketTts}));
  EXPECT_TRUE(plan_second_batch(catalogue, false, false).chosen.empty());
}

} // namespace
} // namespace vorma::app
