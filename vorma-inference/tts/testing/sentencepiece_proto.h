// Test helper: the protobuf bytes of a SentencePiece `ModelProto` made from a
// list of pieces, plus the raw wire writers for building broken files.
//
//   std::vector<ProtoPiece> pieces{{"\u2581a", -1.0f}, {"a", -3.0f}};
//   append_byte_pieces(pieces);  // "<0x00>".."<0xFF>" get ids 2..257
//   std::string bytes = model_proto(pieces);
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace vorma::inference::tts::testing {

// The format's piece types.
inline constexpr std::uint64_t kPieceNormal = 1;
inline constexpr std::uint64_t kPieceUnknown = 2;
inline constexpr std::uint64_t kPieceControl = 3;
inline constexpr std::uint64_t kPieceUserDefined = 4;
inline constexpr std::uint64_t kPieceUnused = 5;
inline constexpr std::uint64_t kPieceByte = 6;

// Wire types.
inline constexpr std::uint32_t kWireVarint = 0;
inline constexpr std::uint32_t kWireFixed64 = 1;
inline constexpr std::uint32_t kWireLengthDelimited = 2;
inline constexpr std::uint32_t kWireFixed32 = 5;

struct ProtoPiece {
  std::string text;
  float score = 0.0f;
  // Nothing leaves the type field out (which reads as a normal piece).
  std::optional<std::uint64_t> type = kPieceNormal;
};

inline void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

inline void put_key(std::string& out, std::uint64_t field, std::uint32_t wire_type) {
  put_varint(out, (field << 3) | wire_type);
}

inline void put_length_delimited(std::string& out, std::uint64_t field, std::string_view bytes) {
  put_key(out, field, kWireLengthDelimited);
  put_varint(out, bytes.size());
  out.append(bytes);
}

inline void put_fixed32(std::string& out, std::uint64_t field, std::uint32_t bits) {
  put_key(out, field, kWireFixed32);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

inline void put_float(std::string& out, std::uint64_t field, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  put_fixed32(out, field, bits);
}

// The bytes of one `SentencePiece` message: piece (1), score (2), type (3).
inline std::string piece_message(const ProtoPiece& piece) {
  std::string out;
  put_length_delimited(out, 1, piece.text);
  put_float(out, 2, piece.score);
  if (piece.type) {
    put_key(out, 3, kWireVarint);
    put_varint(out, *piece.type);
  }
  return out;
}

// The 256 byte pieces "<0x00>".."<0xFF>" in byte order, score 0.
inline std::vector<ProtoPiece> byte_pieces() {
  std::vector<ProtoPiece> out;
  out.reserve(256);
  for (int b = 0; b < 256; ++b)
    out.push_back({fmt::format("<0x{:02X}>", b), 0.0f, kPieceByte});
  return out;
}

// Appends the 256 byte pieces, so byte b gets the id pieces.size() + b.
inline void append_byte_pieces(std::vector<ProtoPiece>& pieces) {
  for (auto& piece : byte_pieces())
    pieces.push_back(std::move(piece));
}

// A `ModelProto` holding the pieces (field 1) in order and nothing else.
inline std::string model_proto(const std::vector<ProtoPiece>& pieces) {
  std::string out;
  for (const auto& piece : pieces)
    put_length_delimited(out, 1, piece_message(piece));
  return out;
}

// The pieces followed by the 256 byte pieces.
inline std::string model_proto_with_bytes(std::vector<ProtoPiece> pieces) {
  append_byte_pieces(pieces);
  return model_proto(pieces);
}

} // namespace vorma::inference::tts::testing
