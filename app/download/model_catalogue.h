// The downloadable model packs: one entry per pack, with the folder it
// unpacks into under the models folder, its archive's digest and size, its
// kind and the files that show it is installed.
//
//   for (const ModelPack& pack : model_catalogue()) plan(pack.kind, pack.size_bytes);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

struct ModelPack {
  // The folder's name under the models folder and the archive's name on the server.
  std::string_view id;
  // Files that must all exist in the folder for the pack to count as installed.
  std::vector<std::string_view> key_files;
  // The archive's SHA-256, 64 lowercase hexadecimal digits.
  std::string_view sha256;
  // The archive's published size.
  std::uint64_t size_bytes = 0;
  // The download batch (1 or 2) that may choose the pack.
  std::uint8_t fetch_phase = 1;
  ModelKind kind = ModelKind::Asr;
};

// The packs this build can download, in catalogue order; a fresh list on each call.
// Packs are listed here as their published archives (digest and size) are added.
std::vector<ModelPack> model_catalogue();

} // namespace vorma::app
