#include "vorma-sync-core/hashing_reader.h"

#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {

struct HashingReader::Sha256 {
  crypto_hash_sha256_state state;
};

HashingReader::HashingReader(ByteReader& inner, std::uint64_t limit)
    : inner_(inner), remaining_(limit), sha_(std::make_unique<Sha256>()) {
  internal::ensure_sodium();
  crypto_hash_sha256_init(&sha_->state);
}

HashingReader::~HashingReader() = default;

ReadResult HashingReader::read(std::span<std::uint8_t> buffer) {
  const std::size_t allowed =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
  // Nothing left (or nothing asked): the end, without asking the inner reader
  // for nothing, which a network reader may not answer at once.
  if (allowed == 0) return 0;
  ReadResult got = inner_.read(buffer.first(allowed));
  if (!got) {
    failure_.note(got.error());
    return got;
  }
  // A reader that claims more than it was offered would break the count.
  const std::size_t k = std::min(*got, allowed);
  crypto_hash_sha256_update(&sha_->state, buffer.data(), k);
  total_ += k;
  remaining_ -= k;
  return k;
}

Digest32 HashingReader::digest() const {
  crypto_hash_sha256_state copy = sha_->state;
  Digest32 out{};
  crypto_hash_sha256_final(&copy, out.data());
  return out;
}

} // namespace vorma::sync
