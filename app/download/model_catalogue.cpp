/*
 * Holds the fixed table of model packs and the rules that read it. A tier or a pair of wishes
 * selects kinds, and one shared split sorts a phase's packs into chosen and skipped. Names and
 * keys come from a table indexed by the kind's number. The installed check is the only part that
 * touches the disk; the rest works on its arguments and constants.
 */
#include "app/download/model_catalogue.h"

#include <system_error>

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

struct KindNames {
  std::string_view name;
  std::string_view key;
};

// Rows are found by the kind's numeric value, so their order must match the enum: value 7 gives
// the eighth row, CtcVocab. A new kind needs its row and a higher count together.
constexpr KindNames kKindNames[kModelKindCount] = {
    {"Asr", "asr"},
    {"AsrMultilingual", "asrMultilingual"},
    {"Preview", "preview"},
    {"PreviewMultilingual", "previewMultilingual"},
    {"Eou", "eou"},
    {"Diarizer", "diarizer"},
    {"Vad", "vad"},
    {"CtcVocab", "ctcVocab"},
    {"LlmServer", "llmServer"},
    {"LlmModel", "llmModel"},
    {"PocketTts", "pocketTts"},
};

// A kind can come from a stored byte, so a value outside the table, such as 11, gives the unknown
// names instead of reading past the end.
const KindNames& names_of(ModelKind kind) {
  static constexpr KindNames unknown{"Unknown", "unknown"};
  const auto index = static_cast<std::size_t>(kind);
  return index < kModelKindCount ? kKindNames[index] : unknown;
}

// The digests stand in for the published archives' until the model server
// publishes them; a download whose archive differs fails its digest check.
// Tests and private deployments give their own catalogue entries.
constexpr std::string_view kDigestAsr =
    "8c12f4770c1c722207409df0b24e327b524510b4190ef0ef70716f6ba3e5e9d0";
constexpr std::string_view kDigestAsrMultilingual =
    "e7b18a58d636d36d2f6de0c4d2bf31df5398b5605c577b8afeda170eab80c880";
constexpr std::string_view kDigestVad =
    "a8cdcc3e40f727bf6df82aa7e875284738c938d3a0df161673d6e7ec36bdb26c";
constexpr std::string_view kDigestDiarizer =
    "52f2004fbc0578639c8de1e6cd5beb263cd8b2e613767f65acf2ceacb9fad1a9";
constexpr std::string_view kDigestCtcVocab =
    "bbcf1cb5b868c9aa9b69807b20229dcdfa6a76c6d04ab5be96ba429435a39277";
constexpr std::string_view kDigestPreview =
    "98d2eb3d14e505aa262290e5e5d6e11f6546079f4767885bcab17262a39c34b5";
constexpr std::string_view kDigestPreviewMultilingual =
    "f2374f3fd1ebc19639b3ed2fc2bd9af0d7ce6588ccc20b219cc59ffa371de821";
constexpr std::string_view kDigestEou =
    "74a3a833e05f85a1b2daa47e81e3773a78c22efabd4f6aad5d16e65e04082552";
constexpr std::string_view kDigestLlmServer =
    "c54f2f97a8c6048b4adde7b9cedc9db2b70112f89b83b275ae8d20390b42598f";
constexpr std::string_view kDigestPocketTts =
    "d1ff0f91dbe1a8f735d45212b347639906c1c05ebc83eb42b7eb30c73c9cc0e5";
constexpr std::string_view kDigestLlmModel =
    "2b58695cb6b973ec4b7364f3ab075f9f76d8f1760bad02253b0df215ba500aa3";

// Three kinds go to every tier and the others depend on it. For Fast the batch is Vad, Diarizer,
// CtcVocab and Eou, together 280,662,598 bytes. Each tier's recogniser and preview kinds, as given
// by `recogniser_kind` and `preview_kind`, must be accepted here, or that tier would lack a model.
bool in_first_batch(ModelKind kind, AsrModelVersion tier) {
  switch (kind) {
  case ModelKind::Vad:
  case ModelKind::Diarizer:
  case ModelKind::CtcVocab: return true;
  case ModelKind::Asr:
  case ModelKind::Preview: return tier == AsrModelVersion::V2;
  case ModelKind::AsrMultilingual:
  case ModelKind::PreviewMultilingual: return tier == AsrModelVersion::V3;
  case ModelKind::Eou: return tier == AsrModelVersion::Fast;
  default: return false;
  }
}

// Packs of another phase appear in neither list. The rest are copied in catalogue order, so the
// plan does not depend on the catalogue staying alive.
template <class Wanted>
BatchPlan plan_phase(const std::vector<ModelPack>& catalogue, std::uint8_t phase, Wanted wanted) {
  BatchPlan plan;
  for (const ModelPack& pack : catalogue) {
    if (pack.fetch_phase != phase) continue;
    (wanted(pack.kind) ? plan.chosen : plan.skipped).push_back(pack);
  }
  return plan;
}

} // namespace

std::string_view model_kind_name(ModelKind kind) { return names_of(kind).name; }
std::string_view model_kind_key(ModelKind kind) { return names_of(kind).key; }

// The separator goes before each name except the first, so an empty list gives "[]".
std::string format_kinds(std::span<const ModelKind> kinds) {
  std::string out = "[";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += ", ";
    out += model_kind_name(kinds[i]);
  }
  out += "]";
  return out;
}

// Fields are given by position: id, key files, digest, size, phase, kind. The texts are views of
// constants, so copies of a pack stay valid after the list is gone. An empty key-file list makes
// the installed check accept any entry in the folder.
std::vector<ModelPack> model_catalogue() {
  using enum ModelKind;
  // The server's own names: the packs are published under these ids, and the
  // local model server's program keeps the name it has on this platform.
  return {
      {"parakeet-tdt-0.6b-v2-win-static", {}, kDigestAsr, 664'770'317, 1, Asr},
      {"parakeet-ultra-win", {}, kDigestAsrMultilingual, 590'724'564, 1, AsrMultilingual},
      {"silero-vad-win-v2", {}, kDigestVad, 1'613'483, 1, Vad},
      {"wespeaker-streaming-win", {}, kDigestDiarizer, 9'580'553, 1, Diarizer},
      {"parakeet-tdt-ctc-110m-win-int8", {}, kDigestCtcVocab, 132'345'459, 1, CtcVocab},
      {"nemotron-preview-en-560ms-win-v2", {}, kDigestPreview, 457'236'231, 1, Preview},
      {"nemotron-preview-560ms-win-v2",
       {},
       kDigestPreviewMultilingual,
       468'195'705,
       1,
       PreviewMultilingual},
      {"parakeet-eou-streaming-320ms-win-v2", {}, kDigestEou, 137'123'103, 1, Eou},
      {"llama-server-win-b9594", {"llama-server"}, kDigestLlmServer, 37'702'428, 2, LlmServer},
      {"pocket-tts-english-3",
       {"metadata.json", "flowlm_step.onnx"},
       kDigestPocketTts,
       379'489'037,
       2,
       PocketTts},
      {"qwen3.5-4b-gguf", {"Qwen3.5-4B-Q4_K_M.gguf"}, kDigestLlmModel, 2'701'494'539, 2, LlmModel},
  };
}

std::optional<AsrModelVersion> parse_asr_model_version(std::string_view text) {
  if (text == "v2") return AsrModelVersion::V2;
  if (text == "fast") return AsrModelVersion::Fast;
  if (text == "v3") return AsrModelVersion::V3;
  return std::nullopt;
}

// Fast has no recogniser pack of its own and uses CtcVocab, which every tier downloads. V3 leaves
// the switch, so a value outside the enum also ends at the multilingual kind.
ModelKind recogniser_kind(AsrModelVersion tier) {
  switch (tier) {
  case AsrModelVersion::V2: return ModelKind::Asr;
  case AsrModelVersion::Fast: return ModelKind::CtcVocab;
  case AsrModelVersion::V3: break;
  }
  return ModelKind::AsrMultilingual;
}

// Falls back to the multilingual kind in the same way as the recogniser.
ModelKind preview_kind(AsrModelVersion tier) {
  switch (tier) {
  case AsrModelVersion::V2: return ModelKind::Preview;
  case AsrModelVersion::Fast: return ModelKind::Eou;
  case AsrModelVersion::V3: break;
  }
  return ModelKind::PreviewMultilingual;
}

bool is_pack_installed(const ModelPack& pack, const fs::path& models_root) {
  const fs::path folder = models_root / pack.id;
  std::error_code ec;
  // The error code form keeps a missing or unreadable folder from throwing; it simply counts as
  // not installed.
  if (!fs::is_directory(folder, ec) || ec) return false;
  if (!pack.key_files.empty()) {
    // One missing file decides: a PocketTts folder with metadata.json but no flowlm_step.onnx is
    // not installed.
    for (std::string_view file : pack.key_files)
      if (!fs::exists(folder / file, ec) || ec) return false;
    return true;
  }
  // One readable entry is enough; a listing that cannot be opened shows nothing.
  fs::directory_iterator entries(folder, ec);
  // A default-constructed iterator marks the end, so an empty folder compares equal and gives
  // false.
  return !ec && entries != fs::directory_iterator();
}

bool kind_restarts_engine(ModelKind kind, std::string_view tier_text) {
  switch (kind) {
  case ModelKind::LlmServer:
  case ModelKind::LlmModel:
  case ModelKind::PocketTts: return false;
  // CtcVocab is the recogniser only in the fast tier, so under "v2" or "v3" its arrival needs no
  // reload.
  case ModelKind::CtcVocab: return tier_text == "fast";
  default: return true;
  }
}

// For V2 this chooses five of the eight phase 1 packs: Asr, Vad, Diarizer, CtcVocab and Preview.
// The other three are skipped.
BatchPlan plan_first_batch(const std::vector<ModelPack>& catalogue, AsrModelVersion tier) {
  return plan_phase(catalogue, 1, [tier](ModelKind kind) { return in_first_batch(kind, tier); });
}

// The server and the model share one wish, since neither is enough alone. With only the voice pack
// wanted, PocketTts is chosen and the two others are listed as skipped.
BatchPlan plan_second_batch(const std::vector<ModelPack>& catalogue, bool local_llm_wanted,
                            bool voice_pack_wanted) {
  return plan_phase(catalogue, 2, [&](ModelKind kind) {
    if (kind == ModelKind::LlmServer || kind == ModelKind::LlmModel) return local_llm_wanted;
    if (kind == ModelKind::PocketTts) return voice_pack_wanted;
    // A phase 2 pack of another kind is skipped until a rule above accepts it.
    return false;
  });
}

} // namespace vorma::app
