/*
 * Decodes raw DEFLATE on demand: a read refills the input buffer once it is used up, runs inflate
 * into the caller's buffer and returns as soon as there is output. The buffer position and the
 * zlib state last between calls, so a read that failed in the inner reader can be repeated without
 * losing input.
 */
#include "vorma-sync-core/inflate_reader.h"

#include <climits>

namespace vorma::sync {
namespace {

constexpr int kRawWindowBits = -15; // a 32 KiB window, no zlib or gzip wrapper

} // namespace

// The input buffer holds at least one byte, since a refill into an empty one would look like the
// end of the input.
InflateReader::InflateReader(ByteReader& inner, std::size_t input_buffer_size)
    : inner_(inner), input_(std::max<std::size_t>(input_buffer_size, 1)) {
  ready_ = inflateInit2(&z_, kRawWindowBits) == Z_OK;
}

InflateReader::~InflateReader() {
  if (ready_) inflateEnd(&z_);
}

ReadResult InflateReader::fail(ReadFailure failure) {
  failure_.note(failure);
  return std::unexpected(std::move(failure));
}

ReadResult InflateReader::fail_invalid(const char* text) {
  return fail({ReadFailureKind::InvalidData, text});
}

ReadResult InflateReader::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  if (!ready_) return fail({ReadFailureKind::Other, "inflate unavailable"});
  while (true) {
    if (position_ == filled_) {
      ReadResult got = inner_.read(input_);
      if (!got) return fail(std::move(got.error()));
      position_ = 0;
      filled_ = std::min(*got, input_.size());
      // An empty refill still goes on to inflate, which may hold output that did not fit earlier.
      inner_ended_ = filled_ == 0;
    }
    if (finished_) {
      if (position_ == filled_) return 0;
      return fail_invalid("bytes after the final block");
    }

    const std::size_t offered = filled_ - position_;
    z_.next_in = input_.data() + position_;
    z_.avail_in = static_cast<uInt>(offered);
    z_.next_out = buffer.data();
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(buffer.size(), UINT_MAX));
    const int result = inflate(&z_, Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible; the checks below name it.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
      return fail_invalid("corrupt");
    const std::size_t consumed = offered - z_.avail_in;
    const std::size_t produced = static_cast<std::size_t>(z_.next_out - buffer.data());
    position_ += consumed;
    if (result == Z_STREAM_END) finished_ = true;

    if (produced > 0) return produced;
    // The end is only reported once the inner reader shows nothing follows it.
    if (finished_) continue;
    if (position_ == filled_ && inner_ended_) return fail_invalid("truncated");
    // Input such as a block header can be used up without giving output, so go round again.
    if (consumed > 0) continue;
    return fail_invalid("stalled");
  }
}

} // namespace vorma::sync
