#include "vorma-inference/tts/text_chunker.h"

namespace vorma::inference::tts {

std::unique_ptr<TextChunker> make_text_chunker() { return nullptr; }
std::vector<std::string> chunk_whole_text(std::string_view) { return {}; }
TextSettings text_settings(const TtsMetadata&) { return {}; }
InferenceResult<PreparedText> stream_text(std::string_view, const TextSettings&) {
  return std::unexpected(InferenceError::invalid_input("not built yet"));
}
std::vector<std::string> plan_chunks(std::string_view, const SentencePieceModel&, std::uint64_t) {
  return {};
}

} // namespace vorma::inference::tts
