// age v1 files with X25519 recipients, written and read a chunk at a time:
// neither side holds more than one 64 KiB chunk beyond what it is handed.
//
//   AgeResult<Sealer> sealer = Sealer::start(recipient_keys, out);  // header written
//   sealer->write(plaintext_piece, out); ...; sealer->finish(out);
//   Opener opener(identity_secret);
//   VORMA_TRY(opener.write(piece, plaintext)); ...; VORMA_TRY(opener.finish(plaintext));
#pragma once

#include <optional>
#include <span>

#include "vorma-sync-core/age/header.h"
#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/part_runner.h"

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
  // Opens the chunk `ahead` places after the next one into `plaintext`
  // (room for the ciphertext less its tag) without moving the counter, so
  // chunks can be opened at the same time; skip() then passes them.
  bool open_chunk_ahead(std::uint64_t ahead, ByteView ciphertext, bool last,
                        std::uint8_t* plaintext) const;
  void skip(std::uint64_t chunks) { counter_ += chunks; }

private:
  std::array<std::uint8_t, 12> nonce_at(std::uint64_t counter, bool last) const;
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

// Takes the file in pieces of any size and gives back the plaintext of each
// chunk once it is authenticated, holding at most one chunk of either.
class Opener {
public:
  explicit Opener(const Key32& identity);
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;
  ~Opener();

  // The next bytes of the file. Parses the header once it is complete,
  // unwraps the file key and checks the MAC, then appends to `plaintext`
  // every chunk that more bytes show is not the last. A failure stays.
  AgeResult<void> write(ByteView bytes, Bytes& plaintext);
  // The end of the file: appends the last chunk.
  AgeResult<void> finish(Bytes& plaintext);
  // The rest of the file, all of it, then its end: what write(rest) and
  // finish() give, with the chunks opened through `run`, perhaps at the
  // same time.
  AgeResult<void> finish_with(ByteView rest, Bytes& plaintext, const PartRunner& run);

private:
  AgeResult<void> start_payload();
  AgeResult<void> fail(std::string reason);

  Key32 identity_{};
  Bytes pending_; // the header until it is parsed, then the undecrypted chunks
  bool started_ = false;
  bool awaiting_nonce_ = false; // the header is whole, the payload nonce is not
  bool first_ = true;
  std::optional<std::string> failure_;
  PayloadStream stream_;
};

// `out` followed by the whole file of `plaintext` for the recipients.
AgeResult<Bytes> encrypt(ByteView plaintext, std::span<const Key32> recipients, Bytes out = {});

// The whole plaintext of `file`; with `run`, its chunks are opened through
// it, with the same result.
AgeResult<Bytes> decrypt(ByteView file, const Key32& identity, const PartRunner& run = {});

} // namespace vorma::sync::age
