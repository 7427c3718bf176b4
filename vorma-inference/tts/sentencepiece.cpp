#include "vorma-inference/tts/sentencepiece.h"

namespace vorma::inference::tts {

InferenceResult<SentencePieceModel> build_sentencepiece_model(std::string_view) {
  return std::unexpected(InferenceError::model_load("not built yet"));
}
std::vector<std::uint32_t> sentencepiece_encode(const SentencePieceModel&, std::string_view) {
  return {};
}
InferenceResult<std::uint8_t> parse_byte_piece(std::string_view) {
  return std::unexpected(InferenceError::model_load("not built yet"));
}
Result<std::uint64_t> read_proto_varint(std::string_view, std::size_t&) {
  return fail("not built yet");
}
Status skip_proto_field(std::string_view, std::size_t&, std::uint32_t) {
  return fail("not built yet");
}

} // namespace vorma::inference::tts
