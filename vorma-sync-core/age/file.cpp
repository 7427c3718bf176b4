/*
 * Seals and opens age files: a random file key is wrapped once per recipient in the header, and
 * keys derived from it authenticate the header and encrypt the payload in 64 KiB chunks.
 * Sealer::start() writes the header and keys a PayloadStream, which write() and finish() then use.
 * Opener gathers bytes in pending_ until start_payload() has unwrapped the file key, checked the
 * MAC and keyed its own stream; after that pending_ holds sealed bytes. Chunks must go through in
 * file order, because the stream's counter supplies their nonces, and finish() must come last,
 * because it handles the chunk marked as final.
 */
#include "vorma-sync-core/age/file.h"

#include <algorithm>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/hkdf.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync::age {
namespace {

// Both strings are part of the file format: the first is written into stanzas and matched on
// reading, the second goes into the key derivation. A change to either makes existing files
// unreadable.
constexpr std::string_view kX25519Type = "X25519";
constexpr std::string_view kX25519Info = "age-encryption.org/v1/X25519";
constexpr std::size_t kFileKeySize = 16;
constexpr std::size_t kPayloadNonceSize = 16;

using FileKey = std::array<std::uint8_t, kFileKeySize>;

// The key that wraps the file key for one recipient, from the ephemeral
// share and the recipient's public key.
Bytes wrapping_key(const Key32& shared, const Key32& share, const Key32& recipient) {
  // The salt is 64 bytes, the ephemeral share first and the recipient second. wrap_for() and
  // unwrap() both come through here, so they cannot disagree on that order, which would give
  // different keys.
  Bytes salt(share.begin(), share.end());
  salt.insert(salt.end(), recipient.begin(), recipient.end());
  return hkdf_sha256(shared, salt, kX25519Info, 32);
}

// Makes a new ephemeral key pair for each recipient, so the stanzas of one file share nothing but
// the file key inside them. The public half travels in the stanza, and the recipient repeats the
// key agreement with it.
std::optional<Stanza> wrap_for(const FileKey& file_key, const Key32& recipient) {
  Key32 ephemeral{};
  randombytes_buf(ephemeral.data(), ephemeral.size());
  const Key32 share = public_key_of(ephemeral);
  Key32 shared{};
  const bool ok = crypto_scalarmult(shared.data(), ephemeral.data(), recipient.data()) == 0;
  sodium_memzero(ephemeral.data(), ephemeral.size());
  if (!ok) return std::nullopt; // a low-order key gives the all-zero secret
  Bytes key = wrapping_key(shared, share, recipient);
  sodium_memzero(shared.data(), shared.size());
  // A fixed nonce is acceptable here only because the wrapping key comes from a fresh ephemeral
  // secret and encrypts this one message. Reusing the ephemeral key would break that.
  const std::array<std::uint8_t, 12> zero_nonce{};
  Bytes body(kFileKeySize + kTagSize);
  crypto_aead_chacha20poly1305_ietf_encrypt(body.data(), nullptr, file_key.data(), file_key.size(),
                                            nullptr, 0, nullptr, zero_nonce.data(), key.data());
  sodium_memzero(key.data(), key.size());
  return Stanza{{std::string(kX25519Type), unpadded_base64(share)}, std::move(body)};
}

// The file key when the stanza is an X25519 stanza for this identity.
AgeResult<std::optional<FileKey>> unwrap(const Stanza& stanza, const Key32& identity,
                                         const Key32& identity_public) {
  // There are three outcomes: an empty optional means the stanza is not for this identity and the
  // search goes on, an error means it is malformed and the whole file is refused, and a value is
  // the file key. The type is tested before the argument count so that stanzas of other types are
  // passed over whatever their shape.
  if (stanza.args.empty() || stanza.args[0] != kX25519Type) return std::nullopt;
  if (stanza.args.size() != 2) return std::unexpected("invalid X25519 stanza");
  auto share_bytes = parse_unpadded_base64(stanza.args[1]);
  // The body must be exactly 32 bytes, the 16-byte file key and its 16-byte tag. This also keeps
  // the decryption below from writing past `file_key`.
  if (!share_bytes || share_bytes->size() != 32 || stanza.body.size() != kFileKeySize + kTagSize)
    return std::unexpected("invalid X25519 stanza");
  const Key32 share = take_array<32>(*share_bytes);
  Key32 shared{};
  if (crypto_scalarmult(shared.data(), identity.data(), share.data()) != 0)
    return std::unexpected("invalid X25519 stanza");
  Bytes key = wrapping_key(shared, share, identity_public);
  sodium_memzero(shared.data(), shared.size());
  const std::array<std::uint8_t, 12> zero_nonce{};
  FileKey file_key{};
  const bool opened = crypto_aead_chacha20poly1305_ietf_decrypt(
                          file_key.data(), nullptr, nullptr, stanza.body.data(), stanza.body.size(),
                          nullptr, 0, zero_nonce.data(), key.data()) == 0;
  sodium_memzero(key.data(), key.size());
  // A stanza does not say whose it is, so a failed tag is the normal sign of someone else's. A
  // damaged body in this identity's own stanza looks the same and ends as "no identity matched".
  if (!opened) return std::nullopt; // another recipient's stanza
  return file_key;
}

// HMAC-SHA256 over the header text, keyed from the file key. Sealer and Opener must pass exactly
// the same bytes, up to the point where the MAC itself begins, or the comparison fails.
Digest32 header_mac(const FileKey& file_key, ByteView header_text) {
  Bytes key = hkdf_sha256(file_key, {}, "header", 32);
  Digest32 mac{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, header_text.data(), header_text.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(key.data(), key.size());
  sodium_memzero(&state, sizeof state);
  return mac;
}

// The nonce is the HKDF salt, so a changed nonce gives another key. Nothing notices at that point;
// the first chunk then fails to authenticate.
Bytes payload_key(const FileKey& file_key, ByteView nonce) {
  return hkdf_sha256(file_key, nonce, "payload", 32);
}

} // namespace

// Moving a std::array copies it, so the source would keep the key; it is wiped here. A moved-from
// stream must be given a new key before it is used again. Sealer::start() depends on this move to
// return its Sealer.
PayloadStream::PayloadStream(PayloadStream&& other) noexcept
    : key_(other.key_), counter_(other.counter_) {
  sodium_memzero(other.key_.data(), other.key_.size());
}

PayloadStream& PayloadStream::operator=(PayloadStream&& other) noexcept {
  key_ = other.key_;
  counter_ = other.counter_;
  sodium_memzero(other.key_.data(), other.key_.size());
  return *this;
}

PayloadStream::~PayloadStream() { sodium_memzero(key_.data(), key_.size()); }

void PayloadStream::set_key(ByteView key) { std::copy(key.begin(), key.end(), key_.begin()); }

std::array<std::uint8_t, 12> PayloadStream::nonce_at(std::uint64_t counter, bool last) const {
  // An 11-byte big-endian chunk counter, then 1 for the last chunk.
  std::array<std::uint8_t, 12> nonce{};
  // Fills bytes 10 down to 3, and bytes 0 to 2 stay zero. Counter 258 (0x0102) puts 2 in byte 10
  // and 1 in byte 9.
  for (int i = 0; i < 8; ++i)
    nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
  nonce[11] = last ? 1 : 0;
  return nonce;
}

// The counter advances before the outcome of the chunk is known, so a chunk that failed to open
// cannot be tried again through open_chunk(). Sealing never uses a nonce twice under one key.
std::array<std::uint8_t, 12> PayloadStream::next_nonce(bool last) {
  const auto nonce = nonce_at(counter_, last);
  ++counter_;
  return nonce;
}

// `plaintext` must not point into `out`, because the resize may move that buffer. An empty
// plaintext still appends its 16-byte tag.
void PayloadStream::seal_chunk(ByteView plaintext, bool last, Bytes& out) {
  const auto nonce = next_nonce(last);
  const std::size_t at = out.size();
  out.resize(at + plaintext.size() + kTagSize);
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at, nullptr, plaintext.data(),
                                            plaintext.size(), nullptr, 0, nullptr, nonce.data(),
                                            key_.data());
}

bool PayloadStream::open_chunk(ByteView ciphertext, bool last, Bytes& plaintext) {
  const auto nonce = next_nonce(last);
  // The ciphertext must hold at least the tag, or the subtraction wraps; write() passes full
  // sealed chunks and finish() checks the length first. `plaintext` is replaced, not appended to,
  // and may be used only when the result is true.
  plaintext.resize(ciphertext.size() - kTagSize);
  return crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data(), nullptr, nullptr,
                                                   ciphertext.data(), ciphertext.size(), nullptr, 0,
                                                   nonce.data(), key_.data()) == 0;
}

// Const and free of shared writes, so several calls may run at once as long as their output ranges
// are separate and nothing moves the counter meanwhile.
bool PayloadStream::open_chunk_ahead(std::uint64_t ahead, ByteView ciphertext, bool last,
                                     std::uint8_t* plaintext) const {
  const auto nonce = nonce_at(counter_ + ahead, last);
  return crypto_aead_chacha20poly1305_ietf_decrypt(plaintext, nullptr, nullptr, ciphertext.data(),
                                                   ciphertext.size(), nullptr, 0, nonce.data(),
                                                   key_.data()) == 0;
}

AgeResult<Sealer> Sealer::start(std::span<const Key32> recipients, Bytes& out) {
  internal::ensure_sodium();
  if (recipients.empty()) return std::unexpected("no recipients");
  FileKey file_key{};
  randombytes_buf(file_key.data(), file_key.size());
  std::vector<Stanza> stanzas;
  // Nothing reaches `out` until every recipient has been wrapped, so a bad key leaves it as it
  // was. The file key is wiped on that path as well as at the end.
  for (const Key32& recipient : recipients) {
    auto stanza = wrap_for(file_key, recipient);
    if (!stanza) {
      sodium_memzero(file_key.data(), file_key.size());
      return std::unexpected("invalid X25519 recipient");
    }
    stanzas.push_back(std::move(*stanza));
  }
  const Bytes text = header_text_before_mac(stanzas);
  put_bytes(out, text);
  put_bytes(out, mac_line_end(header_mac(file_key, text)));
  std::array<std::uint8_t, kPayloadNonceSize> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  put_bytes(out, nonce);
  Sealer sealer;
  Bytes key = payload_key(file_key, nonce);
  sealer.stream_.set_key(key);
  sodium_memzero(key.data(), key.size());
  sodium_memzero(file_key.data(), file_key.size());
  // write() never holds more than one chunk, so the buffer does not have to grow again.
  sealer.pending_.reserve(kChunkSize);
  return sealer;
}

void Sealer::write(ByteView plaintext, Bytes& out) {
  while (!plaintext.empty()) {
    // `take` can be 0: after exactly 65536 bytes the buffer is full but held, and the next write
    // of 1 byte first adds nothing, seals the held chunk, then stores the byte on the second pass.
    const std::size_t take = std::min(kChunkSize - pending_.size(), plaintext.size());
    pending_.insert(pending_.end(), plaintext.begin(), plaintext.begin() + take);
    plaintext = plaintext.subspan(take);
    // A full chunk is only sealed once more data shows it is not the last.
    if (pending_.size() == kChunkSize && !plaintext.empty()) {
      stream_.seal_chunk(pending_, false, out);
      pending_.clear();
    }
  }
}

// Always seals one chunk, even an empty one, because the last-chunk mark is what lets a reader
// notice a cut file. Nothing may be written afterwards.
void Sealer::finish(Bytes& out) {
  stream_.seal_chunk(pending_, true, out);
  pending_.clear();
}

Opener::Opener(const Key32& identity) : identity_(identity) { internal::ensure_sodium(); }

Opener::~Opener() { sodium_memzero(identity_.data(), identity_.size()); }

AgeResult<void> Opener::fail(std::string reason) {
  // Copied before the move below, so that later calls can return the same reason.
  failure_ = reason;
  return std::unexpected(std::move(reason));
}

AgeResult<void> Opener::start_payload() {
  auto header = parse_header(pending_);
  // A truncated header is returned without fail(), so write() can try again with more bytes. When
  // finish() meets it no more can come, and it makes the failure permanent.
  if (!header && header.error() == kHeaderTruncated) return std::unexpected(header.error());
  if (!header) return fail(header.error());
  const Key32 identity_public = public_key_of(identity_);
  std::optional<FileKey> file_key;
  for (const Stanza& stanza : header->stanzas) {
    auto unwrapped = unwrap(stanza, identity_, identity_public);
    if (!unwrapped) return fail(unwrapped.error());
    if (*unwrapped) {
      file_key = **unwrapped;
      break;
    }
  }
  if (!file_key) return fail("no identity matched any of the recipients");
  // The MAC key comes from the file key, so the header can be checked only after a stanza has been
  // unwrapped. No payload key is derived before the check passes.
  const Digest32 mac = header_mac(*file_key, ByteView(pending_).first(header->mac_input_len));
  if (crypto_verify_32(mac.data(), header->mac.data()) != 0) {
    sodium_memzero(file_key->data(), file_key->size());
    return fail("header MAC mismatch");
  }
  if (pending_.size() < header->payload_start + kPayloadNonceSize) {
    sodium_memzero(file_key->data(), file_key->size());
    awaiting_nonce_ = true;
    return std::unexpected("payload nonce is truncated"); // more bytes may still come
  }
  Bytes key =
      payload_key(*file_key, ByteView(pending_).subspan(header->payload_start, kPayloadNonceSize));
  stream_.set_key(key);
  sodium_memzero(key.data(), key.size());
  sodium_memzero(file_key->data(), file_key->size());
  // Drops the header and nonce only after the payload key has been derived from them. What remains
  // in pending_ is the start of the first sealed chunk.
  pending_.erase(pending_.begin(),
                 pending_.begin() +
                     static_cast<std::ptrdiff_t>(header->payload_start + kPayloadNonceSize));
  started_ = true;
  return {};
}

AgeResult<void> Opener::write(ByteView bytes, Bytes& plaintext) {
  if (failure_) return std::unexpected(*failure_);
  if (!started_) {
    // A header for 32 recipients is a few kilobytes; a longer one is refused
    // rather than buffered.
    constexpr std::size_t kMaxHeader = 64 * 1024;
    // Takes at most one byte past the limit, enough to tell that it was exceeded. pending_ is
    // never longer than the limit when this is reached, because a longer one has already failed,
    // so the subtraction cannot wrap.
    const std::size_t take =
        std::min(bytes.size(), kMaxHeader + kPayloadNonceSize + 1 - pending_.size());
    const ByteView taken = bytes.first(take);
    put_bytes(pending_, taken);
    bytes = bytes.subspan(take);
    // The header can only have become complete with a new line or new nonce bytes.
    const bool may_start =
        awaiting_nonce_ || std::ranges::find(taken, std::uint8_t{'\n'}) != taken.end();
    AgeResult<void> started = may_start
                                  ? start_payload()
                                  : AgeResult<void>(std::unexpected(std::string(kHeaderTruncated)));
    if (!started) {
      if (failure_) return started;
      if (pending_.size() > kMaxHeader + kPayloadNonceSize) return fail("header is too long");
      return {}; // the header or the nonce is still incomplete
    }
  }
  // Chunks are opened straight from the caller's bytes where they can be, so
  // a large write is not copied.
  constexpr std::size_t kSealedChunk = kChunkSize + kTagSize;
  Bytes chunk;
  // Strictly greater, because a sealed chunk with nothing after it may be the last and needs the
  // other nonce. Exactly 65552 bytes are held back; one more byte lets them be opened as a middle
  // chunk.
  while (pending_.size() + bytes.size() > kSealedChunk) {
    ByteView sealed;
    Bytes joined;
    if (pending_.empty()) {
      sealed = bytes.first(kSealedChunk);
      bytes = bytes.subspan(kSealedChunk);
    } else {
      const std::size_t need = kSealedChunk - pending_.size();
      joined = std::move(pending_);
      pending_.clear();
      put_bytes(joined, bytes.first(need));
      bytes = bytes.subspan(need);
      sealed = joined;
    }
    if (!stream_.open_chunk(sealed, false, chunk)) return fail("payload authentication failed");
    put_bytes(plaintext, chunk);
    first_ = false;
  }
  put_bytes(pending_, bytes);
  return {};
}

AgeResult<void> Opener::finish(Bytes& plaintext) {
  if (failure_) return std::unexpected(*failure_);
  if (!started_) {
    auto started = start_payload();
    if (!started) return fail(started.error());
  }
  // Too short even for a tag, which open_chunk() relies on being present.
  if (pending_.size() < kTagSize) return fail("payload is truncated");
  Bytes chunk;
  if (!stream_.open_chunk(pending_, true, chunk)) return fail("payload authentication failed");
  // An empty last chunk is valid only for an empty file. Plaintext of exactly 65536 bytes must end
  // in a full last chunk, as Sealer writes it, not in a full chunk followed by an empty one.
  if (chunk.empty() && !first_) return fail("last chunk is empty");
  put_bytes(plaintext, chunk);
  pending_.clear();
  // Stored as a failure so that any later write() or finish() is refused.
  failure_ = "the file has ended";
  return {};
}

AgeResult<void> Opener::finish_with(ByteView rest, Bytes& plaintext, const PartRunner& run) {
  // Chunks held back, or a header still to come, take the one-at-a-time path.
  if (failure_ || !started_ || !pending_.empty() || !run) {
    VORMA_TRY(write(rest, plaintext));
    return finish(plaintext);
  }
  // As write() cuts them: every sealed chunk followed by more bytes is full
  // and not the last; what remains is the last chunk, for finish().
  constexpr std::size_t kSealedChunk = kChunkSize + kTagSize;
  // For 131104 bytes, two sealed chunks, this gives 131103 / 65552 = 1, leaving the second for
  // finish(); one byte more gives 2. The size test keeps an empty `rest` from wrapping.
  const std::size_t full = rest.size() > kSealedChunk ? (rest.size() - 1) / kSealedChunk : 0;
  const std::size_t at = plaintext.size();
  plaintext.resize(at + full * kChunkSize);
  // One byte per chunk rather than std::vector<bool>, whose neighbouring elements share storage
  // and could not be written from different threads. The plaintext is already at full size, so no
  // task moves it. `run` must have finished its work when it returns; a chunk it left out counts
  // as failed.
  std::vector<std::uint8_t> opened(full, 0);
  run(full, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      opened[i] = stream_.open_chunk_ahead(i, rest.subspan(i * kSealedChunk, kSealedChunk), false,
                                           plaintext.data() + at + i * kChunkSize);
  });
  // The first chunk that fails ends the file, as it would one chunk at a
  // time; the plaintext keeps only the chunks before it.
  const auto failed = std::ranges::find(opened, std::uint8_t{0});
  const auto good = static_cast<std::size_t>(failed - opened.begin());
  // Only now does the counter move, so that finish() opens the remaining chunk with the nonce that
  // follows.
  stream_.skip(good);
  if (good > 0) first_ = false;
  if (failed != opened.end()) {
    plaintext.resize(at + good * kChunkSize);
    return fail("payload authentication failed");
  }
  put_bytes(pending_, rest.subspan(full * kSealedChunk));
  return finish(plaintext);
}

AgeResult<Bytes> encrypt(ByteView plaintext, std::span<const Key32> recipients, Bytes out) {
  // Room for the header of a few recipients and every chunk's tag, so the
  // file grows without being moved.
  out.reserve(out.size() + plaintext.size() + (plaintext.size() / kChunkSize + 1) * kTagSize +
              256 * recipients.size() + 512);
  VORMA_ASSIGN_OR_RETURN(auto sealer, Sealer::start(recipients, out));
  sealer.write(plaintext, out);
  sealer.finish(out);
  return out;
}

AgeResult<Bytes> decrypt(ByteView file, const Key32& identity, const PartRunner& run) {
  Opener opener(identity);
  Bytes plaintext;
  plaintext.reserve(file.size());
  // The header and the payload nonce first, then every chunk through `run`.
  if (const auto header = run ? parse_header(file) : AgeResult<ParsedHeader>(std::unexpected(""));
      header) {
    // Clamped for a file that ends inside the nonce. Stopping right after the nonce leaves
    // pending_ empty, which finish_with() needs in order to use `run`.
    const std::size_t payload = std::min(file.size(), header->payload_start + kPayloadNonceSize);
    VORMA_TRY(opener.write(file.first(payload), plaintext));
    VORMA_TRY(opener.finish_with(file.subspan(payload), plaintext, run));
    return plaintext;
  }
  // Also reached when the header did not parse, so the opener reports the reason. On failure the
  // plaintext already opened is dropped with this function.
  VORMA_TRY(opener.write(file, plaintext));
  VORMA_TRY(opener.finish(plaintext));
  return plaintext;
}

} // namespace vorma::sync::age
