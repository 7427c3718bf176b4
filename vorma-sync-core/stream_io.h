// The plaintext of an envelope body: a kind byte, a codec byte and the
// payload, stored as is (codec 0) or as raw DEFLATE (codec 2), with the
// payload never more than 64 MiB once inflated.
//
//   SyncResult<Bytes> plain = encode_body(kind, kCodecDeflate, changes);
//   SyncResult<DecodedBody> body = read_body_to_end(*plain);  // kind, payload
#pragma once

#include <expected>
#include <span>
#include <string>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"
#include "vorma-sync-core/inflate_reader.h"

namespace vorma::sync {

inline constexpr std::uint8_t kCodecStored = 0;
inline constexpr std::uint8_t kCodecDeflate = 2;
inline constexpr std::uint8_t kMaxMessageKind = 5; // 1 changeset ... 5 staged recording
inline constexpr std::uint8_t kKindStagedRecording = 5;
inline constexpr std::size_t kMaxBodyPayload = 64 * 1024 * 1024;

// Kind, codec, payload (compressed at level 1 for codec 2); Codec for another
// codec or a compressor failure.
SyncResult<Bytes> encode_body(std::uint8_t kind, std::uint8_t codec, ByteView payload);

struct DecodedBody {
  std::uint8_t kind = 0;
  Bytes payload;
  friend bool operator==(const DecodedBody&, const DecodedBody&) = default;
};

struct BodyHead {
  std::uint8_t kind = 0;
  std::uint8_t codec = 0;
};

// The kind and codec, with read_body_to_end's failures that come before the
// payload is read (all but a bad DEFLATE stream and TooLarge past 64 MiB of
// inflated payload).
SyncResult<BodyHead> read_body_head(ByteView plaintext);

// Truncated, Codec (kind 0, codec 1, a bad DEFLATE stream),
// Unsupported(Kind / Codec) for newer ones, TooLarge past 64 MiB of payload.
SyncResult<DecodedBody> read_body_to_end(ByteView plaintext);
// The same, taking the plaintext over: a stored payload is the plaintext's
// own buffer less its two leading bytes, not a copy.
SyncResult<DecodedBody> read_body_to_end(Bytes&& plaintext);

// Reads a raw DEFLATE stream held in memory. A read fills at most the
// caller's buffer, so the output is bounded by what the caller asks for.
// Failures: "corrupt", "truncated", "stalled", "bytes after the final block".
class InflateStream {
public:
  explicit InflateStream(ByteView input);
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Bytes written into `buffer` (at least one byte long); 0 at the end of data.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer);

private:
  MemoryReader source_;
  InflateReader reader_;
};

} // namespace vorma::sync
