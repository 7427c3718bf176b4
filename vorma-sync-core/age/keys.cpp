/*
 * Turns 32-byte X25519 keys into Bech32 text and back, derives public keys and makes new secrets.
 * Both parsers share parse_key and differ in the prefix they demand, so a recipient is refused
 * where an identity is expected.
 */
#include "vorma-sync-core/age/keys.h"

#include <cctype>

#include "vorma-sync-core/age/bech32.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync::age {
namespace {

constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kIdentityHrp = "age-secret-key-";

SyncResult<Key32> parse_key(std::string_view text, std::string_view hrp) {
  auto value = bech32_decode(text);
  // The size check must precede take_array, which reads 32 bytes unchecked.
  if (!value || value->hrp != hrp || value->data.size() != 32)
    return sync_fail(SyncErrorKind::BadKey);
  return take_array<32>(value->data);
}

} // namespace

std::string recipient_text(const Key32& public_key) {
  return bech32_encode(kRecipientHrp, public_key);
}

SyncResult<Key32> parse_recipient(std::string_view text) { return parse_key(text, kRecipientHrp); }

std::string identity_text(const Key32& secret) {
  std::string text = bech32_encode(kIdentityHrp, secret);
  // Bech32 forbids mixed case, so prefix and data are raised together, after encoding.
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

SyncResult<Key32> parse_identity(std::string_view text) { return parse_key(text, kIdentityHrp); }

Key32 public_key_of(const Key32& secret) {
  internal::ensure_sodium();
  Key32 public_key{};
  crypto_scalarmult_base(public_key.data(), secret.data());
  return public_key;
}

Key32 generate_identity() {
  internal::ensure_sodium();
  Key32 secret{};
  randombytes_buf(secret.data(), secret.size());
  return secret;
}

} // namespace vorma::sync::age
