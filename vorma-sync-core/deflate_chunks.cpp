#include "vorma-sync-core/deflate_chunks.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

namespace vorma::sync {
namespace {

constexpr int kCompressionLevel = 1;
constexpr int kRawWindowBits = -15; // a 32 KiB window, no zlib or gzip wrapper
constexpr std::size_t kWindow = 32 * 1024;
constexpr std::size_t kSmallestChunk = 64 * 1024;
constexpr std::size_t kGrowth = 64 * 1024;

// Frees the stream however the chunk ends.
struct DeflateStream {
  z_stream z{};
  bool ready = false;
  DeflateStream() {
    ready = deflateInit2(&z, kCompressionLevel, Z_DEFLATED, kRawWindowBits, 8,
                         Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~DeflateStream() {
    if (ready) deflateEnd(&z);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
};

// The bytes [begin, end) of `payload`, compressed with up to 32 KiB before
// `begin` as the dictionary, byte-aligned and open (not the last chunk) or
// finished (the last one); none when zlib fails.
std::optional<Bytes> deflate_chunk(ByteView payload, std::size_t begin, std::size_t end,
                                   bool last) {
  DeflateStream stream;
  if (!stream.ready) return std::nullopt;
  z_stream& z = stream.z;
  if (begin > 0) {
    const std::size_t from = begin > kWindow ? begin - kWindow : 0;
    if (deflateSetDictionary(&z, payload.data() + from, static_cast<uInt>(begin - from)) != Z_OK)
      return std::nullopt;
  }
  const std::size_t length = end - begin;
  // The bound holds for a finished stream; a flush may need a few bytes more.
  Bytes out(deflateBound(&z, static_cast<uLong>(length)) + 64);
  z.next_in = const_cast<Bytef*>(payload.data() + begin);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    if (z.avail_out == 0) {
      const std::size_t used = out.size();
      out.resize(used + kGrowth);
      z.next_out = out.data() + used;
      z.avail_out = static_cast<uInt>(kGrowth);
    }
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) return std::nullopt;
    if (last && result == Z_STREAM_END) break;
    // A flush is complete once all input is taken and room is left over.
    if (!last && z.avail_in == 0 && z.avail_out != 0) break;
    if (result == Z_BUF_ERROR && z.avail_out != 0) return std::nullopt;
  }
  out.resize(z.total_out);
  // The bound is several times what level 1 makes of text: the rest is let
  // go now rather than held by every chunk until they are joined.
  out.shrink_to_fit();
  return out;
}

} // namespace

SyncResult<Bytes> deflate_chunks(ByteView payload, const DeflateChunking& chunking, Bytes out) {
  if (payload.size() > UINT_MAX) return sync_fail(SyncErrorKind::Codec);
  const std::size_t chunk = std::max(chunking.chunk_bytes, kSmallestChunk);
  const std::size_t count = std::max<std::size_t>(1, (payload.size() + chunk - 1) / chunk);
  std::vector<std::optional<Bytes>> parts(count);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      const std::size_t begin = i * chunk;
      const std::size_t end = std::min(payload.size(), begin + chunk);
      parts[i] = deflate_chunk(payload, begin, end, i + 1 == count);
    }
  };
  {
    const std::size_t helpers =
        std::min<std::size_t>(std::max(chunking.threads, 1u), count) - 1;
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    try {
      for (std::size_t t = 0; t < helpers; ++t)
        pool.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one do it all.
    }
    work();
  } // joined here

  std::size_t total = 0;
  for (const auto& part : parts) {
    if (!part) return sync_fail(SyncErrorKind::Codec);
    total += part->size();
  }
  out.reserve(out.size() + total);
  for (auto& part : parts) {
    out.insert(out.end(), part->begin(), part->end());
    part.reset();
  }
  return out;
}

} // namespace vorma::sync
