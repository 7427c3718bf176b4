// The keyed check of a phone's answer to a QR invitation: the phone proves
// it saw the invitation's secret by a MAC over its own key and name, and the
// same MAC gives the six digits both screens show.
//
//   VORMA_TRY(check_phone_code(secret, label, group, phone_key, name, mac));
//   show(phone_code_digits(mac));   // "000042"
#pragma once

#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

using Mac32 = std::array<std::uint8_t, 32>;

// HMAC-SHA256 keyed with the invitation secret over "vorma-sync/v1/phone",
// the label, the group id, the phone's Ed25519 key and its UTF-8 name.
Mac32 phone_code_mac(const Key32& invitation_secret, std::string_view label, const GroupId& group,
                     const Key32& phone_ed25519, std::string_view phone_name);

// Pairing "invalid label" for a label that is not 8 characters of the pair
// alphabet; Pairing "phone code mismatch" when `mac` differs (compared in
// constant time, the same error for a wrong code and a tampered message).
SyncStatus check_phone_code(const Key32& invitation_secret, std::string_view label,
                            const GroupId& group, const Key32& phone_ed25519,
                            std::string_view phone_name, const Mac32& mac);

// The first four bytes of the MAC, big-endian, modulo 1,000,000, as six digits.
std::string phone_code_digits(const Mac32& mac);

} // namespace vorma::sync
