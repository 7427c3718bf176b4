#include "vorma-inference/tts/speech_synthesizer.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "vorma-core/log.h"
#include "vorma-inference/tts/internal/pack_synthesizer.h"
#include "vorma-inference/tts/voice_prompt.h"

namespace vorma::inference::tts {

// The synthesizer of an installed pack. Immutable once built apart from the
// set of names already warned about and the cache buffers its jobs reuse.
// Its jobs point into its voice table and pack, so it must outlive every job
// it made; the application holds it in a shared_ptr for as long as any job
// may run.
class PackSynthesizer final : public SpeechSynthesizer {
public:
  PackSynthesizer(LoadedVoicePack pack, VoiceTable voices)
      : pack_(std::move(pack)), voices_(std::move(voices)) {}

  std::uint32_t sample_rate() const override { return pack_.metadata.sample_rate; }

  std::unique_ptr<TextChunker> new_chunker() const override { return make_text_chunker(); }

  std::vector<std::string> chunk_text(std::string_view text) const override {
    return chunk_whole_text(text);
  }

  SynthesisJob bind_voice(std::string_view name) override {
    const NoiseState noise{.state = pack_.noise_seed};
    if (auto found = voices_.find(name); found != voices_.end())
      return SynthesisJob(&found->second, noise);
    if (voices_.empty()) return SynthesisJob(nullptr, noise);
    const auto& [first_name, first_voice] = *voices_.begin();
    bool first_time = false;
    {
      std::lock_guard lock(warned_mutex_);
      first_time = warned_.emplace(name).second;
    }
    if (first_time)
      log::warn("vorma_inference::tts", "voice: the pack has no voice {}, using {} instead", name,
                first_name);
    return SynthesisJob(&first_voice, noise);
  }

  Status start_synthesis(SynthesisJob job, std::string_view text, const FrameSink& sink) override {
    if (!job.voice_) return fail("the voice pack has no voices");
    auto spoken = synthesize(pack_, *job.voice_, job.noise_, text, sink, cache_buffers_);
    if (!spoken) return fail(spoken.error().display());
    return {};
  }

private:
  const LoadedVoicePack pack_;
  // By name in byte order; the first is the fallback for unknown names.
  const VoiceTable voices_;
  // Flow-LM caches kept between the jobs; they change no job's samples.
  CacheBuffers cache_buffers_;
  std::mutex warned_mutex_;
  std::set<std::string, std::less<>> warned_;
};

std::shared_ptr<SpeechSynthesizer> make_pack_synthesizer(LoadedVoicePack pack, VoiceTable voices) {
  return std::make_shared<PackSynthesizer>(std::move(pack), std::move(voices));
}

Result<std::shared_ptr<SpeechSynthesizer>>
build_speech_synthesizer(const std::optional<std::filesystem::path>& pack_dir) {
  if (!pack_dir) return fail("no voice pack is installed");
  const std::filesystem::path& dir = *pack_dir;
  auto metadata = read_tts_metadata(dir / "metadata.json");
  if (!metadata) return fail("voice pack at {}: {}", dir.string(), metadata.error().display());
  if (metadata->voices.empty())
    return fail("voice pack at {}: metadata.json does not name any voice", dir.string());

  VoiceTable voices;
  for (const auto& [name, number] : metadata->voices) {
    auto prompt = read_voice_prompts(dir, name, *metadata);
    if (!prompt) return fail("voice pack at {}: {}", dir.string(), prompt.error().display());
    voices.emplace(name, std::move(*prompt));
  }

  auto pack = load_voice_pack(dir, metadata->voices.begin()->first);
  if (!pack) return fail("voice pack at {}: {}", dir.string(), pack.error().display());
  return make_pack_synthesizer(std::move(*pack), std::move(voices));
}

} // namespace vorma::inference::tts
