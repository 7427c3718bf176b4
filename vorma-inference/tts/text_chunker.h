// Text cut for speech: sentences completed while text streams in (the
// chunker), the preparation a text gets before it is spoken (`stream_text`),
// and the planning of one job's text into chunks by tokens.
//
//   auto chunker = make_text_chunker();
//   for (auto& sentence : chunker->push(delta)) speak(sentence);
//   if (auto rest = chunker->finish()) speak(*rest);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-inference/inference_error.h"
#include "vorma-inference/tts/sentencepiece.h"
#include "vorma-inference/tts/tts_metadata.h"

namespace vorma::inference::tts {

// Cuts streamed text into sentences by characters alone.
class TextChunker {
public:
  virtual ~TextChunker() = default;
  // Appends the text; gives the sentences that became complete, in order.
  virtual std::vector<std::string> push(std::string_view text) = 0;
  // The rest of the pending text, trimmed, or nothing when that is empty;
  // leaves the chunker empty and usable again.
  virtual std::optional<std::string> finish() = 0;
};

std::unique_ptr<TextChunker> make_text_chunker();

// A new chunker, the whole text pushed, then finished.
std::vector<std::string> chunk_whole_text(std::string_view text);

// The pack's settings that text preparation reads.
struct TextSettings {
  std::uint64_t max_tokens_per_chunk = 0;
  FramesAfterEos frames_after_eos;
  bool remove_semicolons = false;
};
TextSettings text_settings(const TtsMetadata& metadata);

struct PreparedText {
  std::string text;
  // Frames to keep after the end of speech ("short" or "long"; the caller adds "extra").
  std::uint32_t frames_after_eos = 0;
};

// Line breaks to spaces, double spaces halved, semicolons to commas when the
// pack says so, a capital first letter and a final full stop. Fails only with
// invalid input "text prompt cannot be empty".
InferenceResult<PreparedText> stream_text(std::string_view text, const TextSettings& settings);

// The chunk texts of one synthesis: cut at sentence ends, over-long sentences
// re-cut at commas, short ones merged up to `max_tokens_per_chunk` tokens.
std::vector<std::string> plan_chunks(std::string_view text, const SentencePieceModel& tokenizer,
                                     std::uint64_t max_tokens_per_chunk);

} // namespace vorma::inference::tts
