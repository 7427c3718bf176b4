#include "vorma-sync-core/stream_io.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

#include "vorma-core/error.h"

namespace vorma::sync {
namespace {

constexpr int kRawWindowBits = -15; // a 32 KiB window, no zlib or gzip wrapper
constexpr int kCompressionLevel = 1;

SyncResult<Bytes> deflate_raw(ByteView payload, Bytes out) {
  z_stream z{};
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return sync_fail(SyncErrorKind::Codec);
  const std::size_t start = out.size();
  out.resize(start + deflateBound(&z, static_cast<uLong>(payload.size())));
  z.next_out = out.data() + start;
  z.avail_out = static_cast<uInt>(out.size() - start);
  z.next_in = const_cast<Bytef*>(payload.data());
  z.avail_in = static_cast<uInt>(payload.size());
  const int result = deflate(&z, Z_FINISH);
  const std::size_t written = z.total_out;
  deflateEnd(&z);
  if (result != Z_STREAM_END) return sync_fail(SyncErrorKind::Codec);
  out.resize(start + written);
  return out;
}

// A compressed body this large may well inflate to megabytes.
constexpr std::size_t kReserveWholeFrom = 1 << 20;
// How much more of the result is made writable before each read.
constexpr std::size_t kInflateStep = 1 << 20;

SyncResult<Bytes> inflate_bounded(ByteView compressed) {
  InflateStream stream(compressed);
  // One byte past the limit is enough to know the payload is too large.
  const std::size_t cap = kMaxBodyPayload + 1;
  // The stream inflates straight into the result. A large body reserves the
  // whole limit at once, so the result is never moved while it grows (a
  // move holds the old and the new buffer together); the reservation's
  // pages are only made resident as they are filled. A small body grows by
  // doubling from a guess at the ratio.
  Bytes out;
  out.reserve(compressed.size() >= kReserveWholeFrom
                  ? cap
                  : std::min(cap, std::max<std::size_t>(64 * 1024, compressed.size() * 4)));
  std::size_t filled = 0;
  while (filled < cap) {
    if (filled == out.capacity()) out.reserve(std::min(cap, out.capacity() * 2));
    out.resize(std::min(out.capacity(), filled + kInflateStep));
    auto got = stream.read(std::span(out).subspan(filled));
    if (!got) return sync_fail(SyncErrorKind::Codec);
    if (*got == 0) break;
    filled += *got;
  }
  out.resize(filled);
  if (out.size() > kMaxBodyPayload) return sync_fail(SyncErrorKind::TooLarge);
  return out;
}

} // namespace

SyncResult<Bytes> encode_body(std::uint8_t kind, std::uint8_t codec, ByteView payload) {
  Bytes out{kind, codec};
  if (codec == kCodecStored) {
    put_bytes(out, payload);
    return out;
  }
  // zlib counts a single call's input in 32 bits; payloads stay far below that.
  if (codec != kCodecDeflate || payload.size() > UINT_MAX) return sync_fail(SyncErrorKind::Codec);
  return deflate_raw(payload, std::move(out));
}

SyncResult<BodyHead> read_body_head(ByteView plaintext) {
  if (plaintext.size() < 2) return sync_fail(SyncErrorKind::Truncated);
  const std::uint8_t kind = plaintext[0];
  const std::uint8_t codec = plaintext[1];
  if (kind == 0) return sync_fail(SyncErrorKind::Codec);
  if (kind > kMaxMessageKind) return sync_fail_unsupported(UnsupportedWhat::Kind, kind);
  if (codec == kCodecStored) {
    if (plaintext.size() - 2 > kMaxBodyPayload) return sync_fail(SyncErrorKind::TooLarge);
    return BodyHead{kind, codec};
  }
  if (codec == 1) return sync_fail(SyncErrorKind::Codec);
  if (codec > kCodecDeflate) return sync_fail_unsupported(UnsupportedWhat::Codec, codec);
  return BodyHead{kind, codec};
}

SyncResult<DecodedBody> read_body_to_end(ByteView plaintext) {
  VORMA_ASSIGN_OR_RETURN(const BodyHead head, read_body_head(plaintext));
  const ByteView payload = plaintext.subspan(2);
  if (head.codec == kCodecStored)
    return DecodedBody{head.kind, Bytes(payload.begin(), payload.end())};
  VORMA_ASSIGN_OR_RETURN(auto inflated, inflate_bounded(payload));
  return DecodedBody{head.kind, std::move(inflated)};
}

SyncResult<DecodedBody> read_body_to_end(Bytes&& plaintext) {
  VORMA_ASSIGN_OR_RETURN(const BodyHead head, read_body_head(plaintext));
  if (head.codec != kCodecStored) {
    VORMA_ASSIGN_OR_RETURN(auto inflated, inflate_bounded(ByteView(plaintext).subspan(2)));
    return DecodedBody{head.kind, std::move(inflated)};
  }
  Bytes payload = std::move(plaintext);
  payload.erase(payload.begin(), payload.begin() + 2);
  return DecodedBody{head.kind, std::move(payload)};
}

InflateStream::InflateStream(ByteView input) : source_(input), reader_(source_) {}

std::expected<std::size_t, std::string> InflateStream::read(std::span<std::uint8_t> buffer) {
  ReadResult got = reader_.read(buffer);
  if (!got) return std::unexpected(std::move(got.error().text));
  return *got;
}

} // namespace vorma::sync
