// age v1 files with X25519 recipients, written and read a chunk at a time:
// a sealer never holds more than one 64 KiB chunk of plaintext, an opener
// decrypts one chunk per call over the file bytes it is given.
//
//   AgeResult<Sealer> sealer = Sealer::start(recipient_keys, out);  // header written
//   sealer->write(plaintext_piece, out); ...; sealer->finish(out);
//   AgeResult<Opener> opener = Opener::start(file, identity_secret);
//   while (auto chunk = opener->next()) { if (!*chunk) break; use(**chunk); }
#pragma once

#include <optional>
#include <span>

#include "vorma-sync-core/age/header.h"
#include "vorma-sync-core/bytes.h"

namespace vorma::sync::age {

inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr std::size_t kTagSize = 16;

// The payload key and the STREAM nonce counter shared by both directions.
class PayloadStream {
public:
  PayloadStream() = default;
  PayloadStream(const PayloadStream&) = delete;
  PayloadStream& operator=(const PayloadStream&) = delete;
  PayloadStream(PayloadStream&& other) noexcept;
  PayloadStream& operator=(PayloadStream&& other) noexcept;
  ~PayloadStream();

  void set_key(ByteView key);
  void seal_chunk(ByteView plaintext, bool last, Bytes& out);
  bool open_chunk(ByteView ciphertext, bool last, Bytes& plaintext);

private:
  std::array<std::uint8_t, 12> next_nonce(bool last);
  Key32 key_{};
  std::uint64_t counter_ = 0; // 2^64 chunks of 64 KiB are out of reach
};

class Sealer {
public:
  // Writes the header and the payload nonce to `out`. Fails for no
  // recipients or a recipient key of low order.
  static AgeResult<Sealer> start(std::span<const Key32> recipients, Bytes& out);

  // Appends the ciphertext of every completed chunk.
  void write(ByteView plaintext, Bytes& out);
  // Appends the final chunk (empty only when nothing was written).
  void finish(Bytes& out);

private:
  PayloadStream stream_;
  Bytes pending_;
};

class Opener {
public:
  // Parses the header, unwraps the file key with the identity and checks the MAC.
  static AgeResult<Opener> start(ByteView file, const Key32& identity);

  // The next chunk of plaintext, or none after the last one.
  AgeResult<std::optional<ByteView>> next();

private:
  ByteView payload_;
  std::size_t pos_ = 0;
  bool done_ = false;
  bool first_ = true;
  PayloadStream stream_;
  Bytes chunk_;
};

// The whole file of `plaintext` for the recipients.
AgeResult<Bytes> encrypt(ByteView plaintext, std::span<const Key32> recipients);

// The whole plaintext of `file`.
AgeResult<Bytes> decrypt(ByteView file, const Key32& identity);

} // namespace vorma::sync::age
