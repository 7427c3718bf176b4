// The one interface through which the application speaks text with the
// installed voice pack. Shared, usable from several threads; a job runs on the
// thread that starts it and hands its audio to the sink frame by frame.
//
//   auto synthesizer = build_speech_synthesizer(voice_pack_dir());
//   if (!synthesizer) return show(synthesizer.error().message);  // "no voice pack is installed"
//   auto job = (*synthesizer)->bind_voice("ash");
//   auto spoken = (*synthesizer)->start_synthesis(std::move(job), "Hello.", play_frame);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/tts/synthesis.h"
#include "vorma-inference/tts/text_chunker.h"
#include "vorma-inference/tts/voice_pack.h"

namespace vorma::inference::tts {

class SpeechSynthesizer;

// One-shot: made by `bind_voice`, spent by `start_synthesis`.
class SynthesisJob {
public:
  SynthesisJob(SynthesisJob&&) = default;
  SynthesisJob& operator=(SynthesisJob&&) = default;
  // Whether a voice was bound (false when the pack has none).
  bool has_voice() const { return voice_ != nullptr; }

private:
  SynthesisJob(const VoicePrompt* voice, NoiseState noise) : voice_(voice), noise_(noise) {}
  const VoicePrompt* voice_ = nullptr;
  NoiseState noise_;
  friend class PackSynthesizer;
};

class SpeechSynthesizer {
public:
  virtual ~SpeechSynthesizer() = default;
  // Samples per second of every frame.
  virtual std::uint32_t sample_rate() const = 0;
  virtual std::unique_ptr<TextChunker> new_chunker() const = 0;
  // The speakable pieces of a whole text (a new chunker, push, finish).
  virtual std::vector<std::string> chunk_text(std::string_view text) const = 0;
  // A job for the named voice; an unknown name falls back to the first voice
  // with one warning per name. Never fails. The job refers to this
  // synthesizer's voices and models: keep the synthesizer (its shared_ptr)
  // alive until the job has run or been dropped.
  virtual SynthesisJob bind_voice(std::string_view name) = 0;
  // Runs the job on this thread until the text is spoken, the sink asks to
  // stop (success) or an error ends it; the error is the display text.
  virtual Status start_synthesis(SynthesisJob job, std::string_view text,
                                 const FrameSink& sink) = 0;
};

// Builds a synthesizer from the pack folder, every voice of the metadata read
// and kept. Errors: "no voice pack is installed" without a folder, else
// "voice pack at {}: {}" (the folder, the failure or "metadata.json does not
// name any voice").
Result<std::shared_ptr<SpeechSynthesizer>>
build_speech_synthesizer(const std::optional<std::filesystem::path>& pack_dir);

} // namespace vorma::inference::tts
