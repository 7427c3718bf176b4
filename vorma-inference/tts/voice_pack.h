// An installed voice pack turned into memory: the four models opened, the
// tokenizer built, the embedding constants converted to floats once, one
// voice's prompt read, and every cross-file rule checked. A load gives a whole
// pack or one error; nothing half-loaded survives.
//
//   auto pack = load_voice_pack(dir, "ash");
//   if (!pack) log::warn(target, "{}", pack.error().display());
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "vorma-inference/inference_error.h"
#include "vorma-inference/session.h"
#include "vorma-inference/tts/sentencepiece.h"
#include "vorma-inference/tts/tts_metadata.h"
#include "vorma-inference/tts/voice_prompt.h"

namespace vorma::inference::tts {

// The flow language model's three models and the figures its two operations
// need (synthesis.h drives them).
struct FlowLmModels {
  OnnxModel cond_prefill;
  OnnxModel flowlm_step;
  OnnxModel flow_step;
  // The declared dimensions of flowlm_step's input "cache".
  std::vector<std::int64_t> cache_dims;
  std::uint64_t latent_dim = 0;
  std::uint64_t transformer_dim = 0;
  std::uint64_t lsd_decode_steps_default = 0;
};

struct LoadedVoicePack {
  TtsMetadata metadata;
  FlowLmModels flow_lm;
  OnnxModel mimi_decoder;
  SentencePieceModel tokenizer;
  // Row after row; rows equals metadata.vocab_size.
  std::vector<float> text_emb;
  std::uint64_t text_emb_rows = 0;
  std::uint64_t text_emb_columns = 0;
  // latent_dim values.
  std::vector<float> bos_emb;
  // The voice named at load.
  VoicePrompt voice;
  // Starting state of every synthesis job's noise generator.
  std::uint64_t noise_seed = 0;
  float temperature = 0.0f;
};

// The options every model of a pack is opened with: `synthesis_threads` of
// the cores this process may use, threads that sleep between runs, every
// graph optimisation, no retry, batching allowed, and the runs of jobs on
// several threads proceeding at once instead of taking turns.
SessionOptions voice_pack_session_options();

// Intra-operation threads of a pack's sessions on `cores` cores: half of
// them, at least 1 and at most 4. A frame's flow-LM step is bound by memory
// (it reads every weight and the whole key/value cache), so more threads only
// contend; half leaves the other half to a second job's decoder and to the
// meeting's recognisers.
std::uint64_t synthesis_threads(std::uint64_t cores);

// Loads the pack in `pack_dir` with the voice `voice_name` (not held against
// the metadata's voices). ModelLoad errors, in the order they can arise: the
// metadata's; build_session's for flowlm_step; "flowlm_step has no cache
// input"; "flowlm_step cache is {}, want {} elements"; "transformer_dim {}
// does not fit the cache layout of 1024"; build_session's for the other three
// models; "read {}: {}" and the tokenizer's; the wrapped constants errors
// ("text_emb shape {}, want [vocab, dim]" among them); the voice's; "pack
// metadata and assets disagree"; "bos_emb has {} elements, want latent_dim {}".
InferenceResult<LoadedVoicePack> load_voice_pack(const std::filesystem::path& pack_dir,
                                                 std::string_view voice_name);

} // namespace vorma::inference::tts
