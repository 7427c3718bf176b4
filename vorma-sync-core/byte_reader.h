// A pull reader of bytes, the shape every streaming stage of a download
// shares so stages can be stacked: a counted, hashed body under a decoder
// under a parser. An interrupted read is only a reason to try again.
//
//   MemoryReader source(bytes);
//   HashingReader hashed(source, limit);
//   ReadResult got = hashed.read(buffer);   // 0 at the end of the data
#pragma once

#include <algorithm>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync {

enum class ReadFailureKind : std::uint8_t { Interrupted, InvalidData, Other };

struct ReadFailure {
  ReadFailureKind kind = ReadFailureKind::Other;
  std::string text;
  friend bool operator==(const ReadFailure&, const ReadFailure&) = default;
};

// The count of bytes written into the buffer; 0 only at the end of the data
// (or for an empty buffer).
using ReadResult = std::expected<std::size_t, ReadFailure>;

class ByteReader {
public:
  virtual ~ByteReader() = default;
  virtual ReadResult read(std::span<std::uint8_t> buffer) = 0;
};

// Keeps a stage's first real failure: later layers often replace a failure
// with their own, and an interruption is retried, so neither is kept.
class FirstFailure {
public:
  void note(const ReadFailure& failure) {
    if (failure.kind != ReadFailureKind::Interrupted && !text_) text_ = failure.text;
  }
  const std::optional<std::string>& text() const { return text_; }

private:
  std::optional<std::string> text_;
};

// Bytes held in memory, handed out in order.
class MemoryReader final : public ByteReader {
public:
  explicit MemoryReader(ByteView bytes) : rest_(bytes) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), rest_.size());
    std::copy_n(rest_.begin(), n, buffer.begin());
    rest_ = rest_.subspan(n);
    return n;
  }

private:
  ByteView rest_;
};

} // namespace vorma::sync
