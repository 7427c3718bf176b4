/*
 * Feeds the invitation's and the phone's fields into an HMAC, checks a received MAC by recomputing
 * it, and shortens a MAC to decimal digits. Both sides have to feed the same fields in the same
 * order. The digits need no key, only the head of the MAC.
 */
#include "vorma-sync-core/phone_code.h"

#include <fmt/core.h>

#include "vorma-sync-core/internal/sodium.h"
#include "vorma-sync-core/pair_label.h"

namespace vorma::sync {
namespace {

void update(crypto_auth_hmacsha256_state& state, std::string_view text) {
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                                text.size());
}

} // namespace

Mac32 phone_code_mac(const Key32& invitation_secret, std::string_view label, const GroupId& group,
                     const Key32& phone_ed25519, std::string_view phone_name) {
  internal::ensure_sodium();
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, invitation_secret.data(), invitation_secret.size());
  update(state, "vorma-sync/v1/phone");
  // No lengths are fed, so the field boundaries rest on fixed sizes: check_phone_code first
  // refuses a label that is not 8 characters, and the name, free in length, comes last.
  update(state, label);
  crypto_auth_hmacsha256_update(&state, group.data(), group.size());
  crypto_auth_hmacsha256_update(&state, phone_ed25519.data(), phone_ed25519.size());
  update(state, phone_name);
  Mac32 mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  // The state derives from the secret; unlike a plain memset, sodium_memzero is not optimised
  // away.
  sodium_memzero(&state, sizeof state);
  return mac;
}

SyncStatus check_phone_code(const Key32& invitation_secret, std::string_view label,
                            const GroupId& group, const Key32& phone_ed25519,
                            std::string_view phone_name, const Mac32& mac) {
  if (!is_pair_label(label)) return sync_fail(SyncErrorKind::Pairing, "invalid label");
  const Mac32 expected = phone_code_mac(invitation_secret, label, group, phone_ed25519, phone_name);
  if (crypto_verify_32(expected.data(), mac.data()) != 0)
    return sync_fail(SyncErrorKind::Pairing, "phone code mismatch");
  return {};
}

std::string phone_code_digits(const Mac32& mac) {
  // Widening before the shift keeps a first byte of 0x80 or more out of signed overflow.
  const std::uint32_t head = std::uint32_t{mac[0]} << 24 | std::uint32_t{mac[1]} << 16 |
                             std::uint32_t{mac[2]} << 8 | std::uint32_t{mac[3]};
  // A head of 0x52069236 is 1376162358, which leaves 162358.
  return fmt::format("{:06}", head % 1'000'000);
}

} // namespace vorma::sync
