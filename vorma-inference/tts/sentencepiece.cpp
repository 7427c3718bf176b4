/*
 * Reads a tokenizer model from protobuf bytes and splits text into piece ids by dynamic
 * programming. Building turns the wire data into a list of pieces, then fills the text index, the
 * byte table and the score bounds that encoding relies on, and fails unless each of the 256 byte
 * values has a piece. Encoding rewrites spaces as markers, keeps the best score and one back link
 * per character position, and last walks the links from the end. The wire readers share a position
 * passed by reference, which they move past what they read.
 */
#include "vorma-inference/tts/sentencepiece.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/core.h>

#include "vorma-core/utf8.h"

namespace vorma::inference::tts {
namespace {

constexpr std::uint32_t kUnsetByte = 0xFFFFFFFFu;
// A field's key is its number shifted left by 3 plus its wire type, so field 1 with wire type 2 is
// 10. Comparing the whole key sends a known field with another wire type to the skipping branch.
constexpr std::uint64_t kPiecesKey = (1u << 3) | 2u;
constexpr std::uint64_t kPieceTextKey = (1u << 3) | 2u;
constexpr std::uint64_t kPieceScoreKey = (2u << 3) | 5u;
constexpr std::uint64_t kPieceTypeKey = (3u << 3) | 0u;
constexpr float kByteFallbackPenalty = -10.0f;
constexpr std::string_view kWordMarker = "\u2581";

InferenceError file_error(const Error& error) {
  return InferenceError::model_load("tokenizer.model: " + error.message);
}

// The end of a length-delimited value starting at `position`, checked against
// the buffer before anything is read from it.
Result<std::size_t> delimited_end(std::string_view buffer, std::size_t& position) {
  VORMA_ASSIGN_OR_RETURN(const std::uint64_t length, read_proto_varint(buffer, position));
  // Compares with the bytes left rather than adding first, since a length near 2^64 would wrap the
  // sum round to a small end.
  if (position > buffer.size() || length > buffer.size() - position)
    return fail("truncated length-delimited field");
  return position + static_cast<std::size_t>(length);
}

PieceKind kind_of(std::uint64_t type) {
  if (type == 1) return PieceKind::Normal;
  if (type == 6) return PieceKind::Byte;
  return PieceKind::Other;
}

// One `SentencePiece` message; `message` is exactly its bytes.
Result<TokenPiece> read_piece(std::string_view message) {
  // A field that is absent leaves its default (score 0, Normal), and one that repeats overwrites
  // the earlier value.
  TokenPiece piece;
  for (std::size_t position = 0; position < message.size();) {
    VORMA_ASSIGN_OR_RETURN(const std::uint64_t key, read_proto_varint(message, position));
    if (key == kPieceTextKey) {
      VORMA_ASSIGN_OR_RETURN(const std::size_t end, delimited_end(message, position));
      piece.text = to_valid_utf8(message.substr(position, end - position));
      position = end;
    } else if (key == kPieceScoreKey) {
      if (message.size() - position < 4) return fail("truncated fixed32");
      std::uint32_t bits = 0;
      // Builds the little-endian value from its last byte down, whatever the host's byte order: 00
      // 00 80 BF gives 0xBF800000, whose float is -1.
      for (int k = 3; k >= 0; --k)
        bits = (bits << 8) | static_cast<std::uint8_t>(message[position + k]);
      std::memcpy(&piece.score, &bits, sizeof bits);
      position += 4;
    } else if (key == kPieceTypeKey) {
      VORMA_ASSIGN_OR_RETURN(const std::uint64_t type, read_proto_varint(message, position));
      piece.kind = kind_of(type);
    } else {
      VORMA_TRY(skip_proto_field(message, position, static_cast<std::uint32_t>(key & 7)));
    }
  }
  return piece;
}

Result<std::vector<TokenPiece>> read_pieces(std::string_view bytes) {
  std::vector<TokenPiece> pieces;
  for (std::size_t position = 0; position < bytes.size();) {
    VORMA_ASSIGN_OR_RETURN(const std::uint64_t key, read_proto_varint(bytes, position));
    if (key == kPiecesKey) {
      VORMA_ASSIGN_OR_RETURN(const std::size_t end, delimited_end(bytes, position));
      VORMA_ASSIGN_OR_RETURN(TokenPiece piece, read_piece(bytes.substr(position, end - position)));
      pieces.push_back(std::move(piece));
      // Taken from the declared length, not from where read_piece stopped, so a piece whose last
      // field overruns does not shift the next one.
      position = end;
    } else {
      VORMA_TRY(skip_proto_field(bytes, position, static_cast<std::uint32_t>(key & 7)));
    }
  }
  return pieces;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The reason the number reader gives, or the value.
std::expected<std::uint8_t, std::string_view> parse_hex_u8(std::string_view digits) {
  if (digits.empty()) return std::unexpected("cannot parse integer from empty string");
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
  }
  unsigned value = 0;
  for (char c : digits) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::unexpected("invalid digit found in string");
    value = value * 16 + static_cast<unsigned>(digit);
    // Tested after each digit, so value cannot grow past 4095 and leading zeros do no harm. In
    // "1FFZ" the total is 511 at the second F, so the size is reported before the Z is seen.
    if (value > 255) return std::unexpected("number too large to fit in target type");
  }
  return static_cast<std::uint8_t>(value);
}

struct BackLink {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Sits just below kNone, at the far end from real ids, which count up from 0.
  static constexpr std::uint32_t kByteFallback = 0xFFFFFFFEu;
  std::uint32_t from = 0;   // character position the piece starts at
  std::uint32_t id = kNone; // piece id, kByteFallback or kNone
};

// U+2581 in front and in place of every space. A byte that starts no
// well-formed sequence becomes U+FFFD, so every character has its UTF-8 bytes.
std::string normalise(std::string_view text, std::vector<std::size_t>& starts) {
  std::string out;
  out.reserve(text.size() + kWordMarker.size() * 2);
  starts.clear();
  starts.push_back(0);
  out.append(kWordMarker);
  for (std::size_t at = 0; at < text.size();) {
    // Recorded before the append, so starts[k] is where character k begins. For "a b" the offsets
    // end up as 0, 3, 4, 7 and 8, the marker being 3 bytes long.
    starts.push_back(out.size());
    const std::size_t length = utf8_sequence_length(text, at);
    if (text[at] == ' ')
      out.append(kWordMarker);
    else if (length == 0)
      out.append("\xEF\xBF\xBD");
    else
      out.append(text.substr(at, length));
    at += length == 0 ? 1 : length;
  }
  starts.push_back(out.size());
  return out;
}

} // namespace

Result<std::uint64_t> read_proto_varint(std::string_view buffer, std::size_t& position) {
  std::uint64_t value = 0;
  for (int k = 0; k < 10; ++k) {
    if (position >= buffer.size()) return fail("truncated varint");
    const auto byte = static_cast<std::uint8_t>(buffer[position++]);
    // Seven bits per byte, lowest group first: 96 01 is 22 + (1 << 7) = 150. The tenth byte is
    // shifted by 63, so only its lowest bit stays.
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * k);
    if ((byte & 0x80) == 0) return value;
  }
  return fail("varint overlong");
}

Status skip_proto_field(std::string_view buffer, std::size_t& position, std::uint32_t wire_type) {
  switch (wire_type) {
  case 0: {
    VORMA_TRY(read_proto_varint(buffer, position));
    return {};
  }
  case 1:
    // Not checked against the end: a message whose last field runs past it
    // simply ends there.
    position += 8;
    return {};
  case 5: position += 4; return {};
  case 2: {
    VORMA_ASSIGN_OR_RETURN(position, delimited_end(buffer, position));
    return {};
  }
  default: return fail("unsupported wire type {}", wire_type);
  }
}

InferenceResult<std::uint8_t> parse_byte_piece(std::string_view text) {
  // The shortest text let through is "<0x>", so the subtraction of 4 below cannot go under zero;
  // the number reader then reports the missing digits.
  if (text.size() < 4 || !text.starts_with("<0x") || !text.ends_with(">"))
    return std::unexpected(InferenceError::model_load(fmt::format("bad byte piece {}", text)));
  auto value = parse_hex_u8(text.substr(3, text.size() - 4));
  if (!value)
    return std::unexpected(
        InferenceError::model_load(fmt::format("byte piece {}: {}", text, value.error())));
  return *value;
}

InferenceResult<SentencePieceModel> build_sentencepiece_model(std::string_view bytes) {
  auto pieces = read_pieces(bytes);
  if (!pieces) return std::unexpected(file_error(pieces.error()));
  if (pieces->empty())
    return std::unexpected(InferenceError::model_load("tokenizer.model has no pieces"));

  SentencePieceModel model;
  model.pieces = std::move(*pieces);
  model.byte_ids.fill(kUnsetByte);
  model.longest = 1;
  model.lowest_score = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < model.pieces.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(i);
    const TokenPiece& piece = model.pieces[i];
    if (piece.kind == PieceKind::Byte) {
      VORMA_ASSIGN_OR_RETURN(auto value, parse_byte_piece(piece.text));
      model.byte_ids[value] = id;
    } else if (piece.kind == PieceKind::Normal) {
      model.index.insert_or_assign(piece.text, id);
      if (piece.text.size() > model.longest) model.longest = piece.text.size();
      if (piece.score < model.lowest_score) model.lowest_score = piece.score; // false for NaN
    }
  }
  // Encoding looks up byte_ids without a check, so a gap must be refused here, once all pieces
  // have had their turn.
  for (std::uint32_t id : model.byte_ids)
    if (id == kUnsetByte)
      return std::unexpected(
          InferenceError::model_load("tokenizer lacks full byte-fallback coverage"));
  return model;
}

std::vector<std::uint32_t> sentencepiece_encode(const SentencePieceModel& model,
                                                std::string_view text) {
  std::vector<std::size_t> starts; // byte offset of each character, then the end
  const std::string normalised = normalise(text, starts);
  const std::string_view view = normalised;
  const std::size_t n = starts.size() - 1;

  constexpr float kUnreached = -std::numeric_limits<float>::infinity();
  std::vector<float> best(n + 1, kUnreached);
  std::vector<BackLink> links(n + 1);
  best[0] = 0.0f;

  // Links only lead forward, so best[i] is final by the time i is reached.
  for (std::size_t i = 0; i < n; ++i) {
    if (best[i] == kUnreached) continue;
    bool single_is_piece = false;
    if (!model.index.empty()) {
      for (std::size_t j = i + 1; j <= n && starts[j] - starts[i] <= model.longest; ++j) {
        const auto found = model.index.find(view.substr(starts[i], starts[j] - starts[i]));
        if (found == model.index.end()) continue;
        // Set even when the piece loses on score: a character with its own piece is never spelled
        // in bytes.
        if (j == i + 1) single_is_piece = true;
        const float c = best[i] + model.pieces[found->second].score;
        // Strict, so on a tie the link found first stays, which is the one from the earliest
        // start.
        if (c > best[j]) {
          best[j] = c;
          links[j] = {static_cast<std::uint32_t>(i), found->second};
        }
      }
    }
    if (!single_is_piece) {
      // One charge per character, however many bytes it has. With a lowest score of -20 the step
      // adds -30.
      const float c = (best[i] + model.lowest_score) + kByteFallbackPenalty;
      if (c > best[i + 1]) {
        best[i + 1] = c;
        links[i + 1] = {static_cast<std::uint32_t>(i), BackLink::kByteFallback};
      }
    }
  }

  // Walked from the end, so ids (and each character's bytes) come out reversed.
  std::vector<std::uint32_t> ids;
  for (std::size_t at = n; at > 0 && links[at].id != BackLink::kNone;) {
    const BackLink link = links[at];
    if (link.id == BackLink::kByteFallback) {
      // Last byte first, since the whole list is turned round at the end.
      for (std::size_t b = starts[link.from + 1]; b > starts[link.from]; --b)
        ids.push_back(model.byte_ids[static_cast<std::uint8_t>(view[b - 1])]);
    } else {
      ids.push_back(link.id);
    }
    at = link.from;
  }
  return {ids.rbegin(), ids.rend()};
}

} // namespace vorma::inference::tts
