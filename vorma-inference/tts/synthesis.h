// The body of a synthesis job: one text, one voice, audio handed to the sink
// frame by frame as soon as each frame exists. Per chunk: the prefill fills
// the flow-LM cache from the chunk's text embeddings; per frame: one flow-LM
// step, a few Euler steps of the velocity model from seeded noise, and one
// run of the streaming Mimi decoder.
//
//   NoiseState noise{pack.noise_seed};
//   CacheBuffers buffers;
//   auto done = synthesize(pack, pack.voice, noise, "Hello there.", [&](std::span<const float>
//   frame) {
//     play(frame);
//     return stop_requested();  // true stops at once, with success
//   }, buffers);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-inference/inference_error.h"
#include "vorma-inference/tts/voice_pack.h"
#include "vorma-inference/tts/voice_prompt.h"

namespace vorma::inference::tts {

// Receives one frame of samples_per_frame samples (valid only during the
// call); true asks the job to stop at once.
using FrameSink = std::function<bool(std::span<const float> frame)>;

// SplitMix64 feeding the Box-Muller transform; carries on across the frames
// and chunks of one job.
struct NoiseState {
  std::uint64_t state = 0;
  bool has_spare = false;
  double spare = 0.0;
};

// A uniform draw in (0, 1].
double next_uniform(NoiseState& noise);
// A standard normal draw (the spare of the last pair first).
double next_normal(NoiseState& noise);
// `count` normal draws times sqrt(temperature), as floats.
std::vector<float> draw_noise(NoiseState& noise, std::size_t count, float temperature);

// Cache-sized buffers kept from one chunk and job to the next, shared by the
// jobs of one synthesizer: a fresh buffer the size of a real pack's cache
// (about 50 MB) costs more in page faults than the prefill that fills it.
class CacheBuffers {
public:
  // Two jobs at once hold two buffers each between their chunks.
  static constexpr std::size_t kMostKept = 4;

  // A kept buffer, its contents left over from its last use; an empty one
  // when none is kept.
  std::vector<float> take();
  // Keeps the buffer for a later `take`, unless kMostKept are kept already.
  void give(std::vector<float> buffer);
  std::size_t kept() const;

private:
  mutable std::mutex mutex_;
  std::vector<std::vector<float>> kept_;
};

// The initial cache of a chunk in `buffer` (resized to fit; its old contents
// do not matter): the prompt's positions at the start of every layer and
// plane, zeros after them. Invalid input when the prompt holds another number
// of values than its layers and offset say, or more positions than the cache.
InferenceResult<std::vector<float>> initial_cache(const VoicePrompt& voice, std::uint64_t cache_len,
                                                  std::vector<float> buffer);

// One chunk's flow-LM state.
struct FlowLmSession {
  std::vector<float> cache;
  std::int64_t offset = 0;
  const FlowLmModels* models = nullptr;
  // The buffer the next step writes its cache into; the two swap every step,
  // so a frame moves the cache once and allocates nothing.
  std::vector<float> spare;
};

// Runs cond_prefill on the chunk's embeddings (tokens x transformer_dim
// values). The run writes its cache into `cache_out` (resized to the cache's
// size; its old contents do not matter).
InferenceResult<FlowLmSession> flowlm_prefill(const FlowLmModels& models, std::vector<float> cache,
                                              std::int64_t offset, std::vector<float> embeddings,
                                              std::uint64_t tokens, std::vector<float> cache_out);

struct FlowStep {
  std::vector<float> latent;
  float eos_logit = 0.0f;
};

// One frame: flowlm_step once (replacing the session's cache and offset),
// then lsd_decode_steps_default Euler steps of flow_step from the noise.
InferenceResult<FlowStep> flow_step(FlowLmSession& session, std::span<const float> previous_latent,
                                    std::vector<float> noise);

// The frame budget of a chunk of `tokens` tokens: the frame allowance, no more
// than the cache positions left after the tokens and the voice's offset.
struct FrameBudget {
  std::uint32_t estimate = 0;
  std::uint32_t budget = 0;
};
FrameBudget frame_budget(std::uint64_t tokens, double frame_rate, std::uint64_t cache_len,
                         std::int64_t voice_offset);

// Speaks the text with the voice, its flow-LM caches taken from and given
// back to `buffers`. Success also when the sink asked to stop. Warnings
// "[tts] ..." for over-long, skipped and cut-short chunks.
InferenceResult<void> synthesize(const LoadedVoicePack& pack, const VoicePrompt& voice,
                                 NoiseState& noise, std::string_view text, const FrameSink& sink,
                                 CacheBuffers& buffers);

} // namespace vorma::inference::tts
