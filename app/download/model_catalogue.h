// The downloadable model packs: one entry per pack, with the folder it
// unpacks into under the models folder, its archive's digest and size, its
// kind and the files that show it is installed; the transcription tier that
// decides which speech packs a computer gets; and which kinds make the speech
// engine reload when they arrive.
//
//   for (const ModelPack& pack : model_catalogue())
//     if (!is_pack_installed(pack, root)) plan(pack.kind, pack.size_bytes);
//   log::info(target, "installed {}", format_kinds(kinds));   // "[Diarizer, Vad]"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_basics.h"

namespace vorma::app {

// What a pack is for; one byte, as stored and sent.
enum class ModelKind : std::uint8_t {
  Asr = 0,
  AsrMultilingual = 1,
  Preview = 2,
  PreviewMultilingual = 3,
  Eou = 4,
  Diarizer = 5,
  Vad = 6,
  CtcVocab = 7,
  LlmServer = 8,
  LlmModel = 9,
  PocketTts = 10,
};
inline constexpr std::size_t kModelKindCount = 11;

// The variant name ("CtcVocab"), the form every log line uses.
std::string_view model_kind_name(ModelKind kind);
// The JSON key ("ctcVocab"), the form of the download state and the front end.
std::string_view model_kind_key(ModelKind kind);
// A list of kinds as log lines write it: "[Asr, Vad]".
std::string format_kinds(std::span<const ModelKind> kinds);

struct ModelPack {
  // The folder's name under the models folder and the archive's name on the server.
  std::string_view id;
  // Files that must all exist in the folder for the pack to count as installed.
  std::vector<std::string_view> key_files;
  // The archive's SHA-256, 64 hexadecimal digits.
  std::string_view sha256;
  // The archive's published size.
  std::uint64_t size_bytes = 0;
  // The download batch (1 or 2) that may choose the pack.
  std::uint8_t fetch_phase = 1;
  ModelKind kind = ModelKind::Asr;
};

// The eleven packs, in catalogue order (the order of every batch and scan); a
// fresh list on each call.
std::vector<ModelPack> model_catalogue();

// The transcription tier ("v2", "fast", "v3"); exactly those texts, nothing
// around them, else nothing.
using AsrModelVersion = settings::AsrModelVersion;
std::optional<AsrModelVersion> parse_asr_model_version(std::string_view text);
// The tier's recogniser and live-preview kinds.
ModelKind recogniser_kind(AsrModelVersion tier);
ModelKind preview_kind(AsrModelVersion tier);

// Whether the pack's folder exists as a folder and holds its key files (or,
// without key files, at least one readable entry). Contents are not verified.
bool is_pack_installed(const ModelPack& pack, const std::filesystem::path& models_root);

// Whether a newly installed pack of `kind` needs the speech engine to reload,
// for the tier written as `tier_text`.
bool kind_restarts_engine(ModelKind kind, std::string_view tier_text);

// The packs one download batch takes, in catalogue order, and the other packs
// of the batch's phase, which are shown as skipped.
struct BatchPlan {
  std::vector<ModelPack> chosen;
  std::vector<ModelPack> skipped;
};
// The first batch (phase 1): the shared speech packs plus the tier's own.
BatchPlan plan_first_batch(const std::vector<ModelPack>& catalogue, AsrModelVersion tier);
// The second batch (phase 2): the local language model when it is wanted and
// can run here, the voice pack when it is wanted and the assistant is on.
BatchPlan plan_second_batch(const std::vector<ModelPack>& catalogue, bool local_llm_wanted,
                            bool voice_pack_wanted);

} // namespace vorma::app
