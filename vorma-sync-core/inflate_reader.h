// A reader that decodes raw DEFLATE (a 32 KiB window, no zlib or gzip
// wrapper) pulled from an inner reader through a fixed input buffer, so a
// streamed body is decoded in flat memory however large it is. Output is
// bounded by what the caller asks for.
//
//   InflateReader inflated(decrypted);            // 8,192-byte input buffer
//   ReadResult got = inflated.read(chunk);        // 0 at the end of the stream
//   if (!got) log(inflated.first_failure());      // "truncated", "corrupt", ...
#pragma once

#include <zlib.h>

#include "vorma-sync-core/byte_reader.h"

namespace vorma::sync {

class InflateReader final : public ByteReader {
public:
  static constexpr std::size_t kInputBufferSize = 8192;

  explicit InflateReader(ByteReader& inner, std::size_t input_buffer_size = kInputBufferSize);
  ~InflateReader() override;
  InflateReader(const InflateReader&) = delete;
  InflateReader& operator=(const InflateReader&) = delete;

  // Invalid-data failures: "truncated", "corrupt", "stalled", "bytes after
  // the final block"; the inner reader's failures pass through unchanged.
  ReadResult read(std::span<std::uint8_t> buffer) override;

  // The text of the first failure that was not an interruption.
  const std::optional<std::string>& first_failure() const { return failure_.text(); }

private:
  ReadResult fail(ReadFailure failure);
  ReadResult fail_invalid(const char* text);

  ByteReader& inner_;
  z_stream z_{};
  bool ready_ = false;
  Bytes input_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool inner_ended_ = false; // the last refill found no more input
  bool finished_ = false;    // the final block has been decoded
  FirstFailure failure_;
};

} // namespace vorma::sync
