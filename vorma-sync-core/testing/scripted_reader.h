// An inner reader for the reader tests: hands out its bytes in pieces of at
// most `piece` bytes and, before chosen reads, fails instead.
#pragma once

#include <map>

#include "vorma-sync-core/byte_reader.h"

namespace vorma::sync::testing {

class ScriptedReader final : public ByteReader {
public:
  explicit ScriptedReader(Bytes bytes, std::size_t piece = SIZE_MAX)
      : bytes_(std::move(bytes)), piece_(piece) {}

  // The read with this number (counted from 0) fails with `failure`.
  ScriptedReader& failing_at(std::size_t read_number, ReadFailure failure) {
    failures_[read_number] = std::move(failure);
    return *this;
  }

  ReadResult read(std::span<std::uint8_t> buffer) override {
    if (auto it = failures_.find(reads_++); it != failures_.end())
      return std::unexpected(it->second);
    const std::size_t n = std::min({buffer.size(), bytes_.size() - at_, piece_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
    at_ += n;
    return n;
  }

private:
  Bytes bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
  std::size_t reads_ = 0;
  std::map<std::size_t, ReadFailure> failures_;
};

// Reads `reader` to its end (or first failure) in reads of `chunk` bytes.
struct Drained {
  Bytes bytes;
  std::optional<ReadFailure> failure;
};
inline Drained drain(ByteReader& reader, std::size_t chunk = 4096, std::size_t max_reads = 1 << 20) {
  Drained out;
  Bytes buffer(chunk);
  for (std::size_t i = 0; i < max_reads; ++i) {
    ReadResult got = reader.read(buffer);
    if (!got) {
      out.failure = got.error();
      return out;
    }
    if (*got == 0) return out;
    out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  out.failure = ReadFailure{ReadFailureKind::Other, "did not end"};
  return out;
}

} // namespace vorma::sync::testing
