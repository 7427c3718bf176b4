// The pack's tokenizer: the pieces of a SentencePiece `ModelProto` read from
// its protobuf bytes (no normaliser rules are taken from the model), and text
// encoded into piece ids by best-score segmentation with byte fallback.
//
//   auto model = build_sentencepiece_model(bytes);
//   std::vector<std::uint32_t> ids = sentencepiece_encode(*model, "Hello there.");
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorma-inference/inference_error.h"

namespace vorma::inference::tts {

enum class PieceKind : std::uint8_t {
  Normal, // type 1, or no type field
  Byte,   // type 6
  Other,  // any other type: keeps its id, never produced by encoding
};

struct TokenPiece {
  std::string text; // UTF-8; invalid bytes of the file became U+FFFD
  float score = 0.0f;
  PieceKind kind = PieceKind::Normal;
};

// Hashes std::string and std::string_view alike, so the index is probed with
// a view of the text being encoded without building a string per candidate.
struct PieceTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// Built once per loaded pack and never changed afterwards.
struct SentencePieceModel {
  // In file order; a piece's id is its index.
  std::vector<TokenPiece> pieces;
  // The id of the piece that spells each byte value.
  std::array<std::uint32_t, 256> byte_ids{};
  // Normal pieces by text (a later duplicate wins).
  std::unordered_map<std::string, std::uint32_t, PieceTextHash, std::equal_to<>> index;
  // Greatest byte length of a Normal piece's text, at least 1.
  std::size_t longest = 1;
  // Smallest score of a Normal piece (NaN passed over), +infinity without one.
  float lowest_score = std::numeric_limits<float>::infinity();
};

// ModelLoad errors: "tokenizer.model: truncated varint" and the other reading
// faults, "tokenizer.model has no pieces", "bad byte piece {}",
// "byte piece {}: {}", "tokenizer lacks full byte-fallback coverage".
InferenceResult<SentencePieceModel> build_sentencepiece_model(std::string_view bytes);

// Piece ids of the text in text order; every text encodes (at least the
// marker U+2581 that starts it).
std::vector<std::uint32_t> sentencepiece_encode(const SentencePieceModel& model,
                                                std::string_view text);

// The byte value a byte piece ("<0x7F>") spells. ModelLoad "bad byte piece {}"
// or "byte piece {}: {}" with the number reader's reason.
InferenceResult<std::uint8_t> parse_byte_piece(std::string_view text);

// Protobuf wire reading. Errors are the bare reasons ("truncated varint",
// "varint overlong", "truncated length-delimited field", "unsupported wire
// type {}"); the builder puts "tokenizer.model: " in front.
Result<std::uint64_t> read_proto_varint(std::string_view buffer, std::size_t& position);
Status skip_proto_field(std::string_view buffer, std::size_t& position, std::uint32_t wire_type);

} // namespace vorma::inference::tts
