// A reader that passes at most `limit` bytes of its inner reader through,
// counting them and hashing them with SHA-256 in the same pass, so a streamed
// body is read once and checked against its header afterwards.
//
//   HashingReader body(download, header.body_len);
//   ... read body to its end ...
//   bool whole = body.total() == header.body_len && body.digest() == header.body_hash;
#pragma once

#include <memory>

#include "vorma-sync-core/byte_reader.h"

namespace vorma::sync {

class HashingReader final : public ByteReader {
public:
  HashingReader(ByteReader& inner, std::uint64_t limit);
  ~HashingReader() override;
  HashingReader(const HashingReader&) = delete;
  HashingReader& operator=(const HashingReader&) = delete;

  // Once the limit is reached this is the end of the data.
  ReadResult read(std::span<std::uint8_t> buffer) override;

  std::uint64_t total() const { return total_; }
  // SHA-256 of the bytes delivered so far.
  Digest32 digest() const;
  // The text of the first failure that was not an interruption.
  const std::optional<std::string>& first_failure() const { return failure_.text(); }

private:
  struct Sha256;
  ByteReader& inner_;
  std::uint64_t remaining_;
  std::uint64_t total_ = 0;
  std::unique_ptr<Sha256> sha_;
  FirstFailure failure_;
};

} // namespace vorma::sync
