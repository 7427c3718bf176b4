/*
 * Hashes a message under a protocol label with libsodium's streaming SHA-256. labelled_hash turns
 * the label into its text and passes it with the message as the single part to framed_sha256,
 * which feeds label, separator and parts to one hash state.
 */
#include "vorma-sync-core/labelled_hash.h"

#include "vorma-sync-core/internal/framed_sha256.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {

std::string_view label_text(HashLabel label) {
  switch (label) {
  case HashLabel::Envelope: return "vorma-sync/v1/envelope";
  case HashLabel::Request: return "vorma-sync/v1/request";
  case HashLabel::Roster: return "vorma-sync/v1/roster";
  case HashLabel::Join: return "vorma-sync/v1/join";
  case HashLabel::PhoneReply: return "vorma-sync/v1/phone-reply";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

Digest32 internal::framed_sha256(std::string_view label, std::initializer_list<ByteView> parts) {
  ensure_sodium();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()),
                            label.size());
  // Marks where the label ends: without it, label "a" with "bc" would hash like label "ab" with
  // "c".
  const unsigned char separator = 0x00;
  crypto_hash_sha256_update(&state, &separator, 1);
  for (ByteView part : parts)
    crypto_hash_sha256_update(&state, part.data(), part.size());
  Digest32 digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

Digest32 labelled_hash(HashLabel label, ByteView message) {
  return internal::framed_sha256(label_text(label), {message});
}

} // namespace vorma::sync
