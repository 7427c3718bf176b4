// A device's id: the first 16 bytes of a labelled SHA-256 of its public
// keys, so an id can always be checked against the keys it names.
//
//   DeviceId id = derive_device_id(ed25519_key, x25519_key);
//   std::string text = to_string(id);          // 32 lower-case hex characters
//   SyncResult<DeviceId> back = parse_device_id(text);
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

struct DeviceId {
  std::array<std::uint8_t, 16> bytes{};
  friend auto operator<=>(const DeviceId&, const DeviceId&) = default;
};

// A phone has no X25519 key; a desktop's id covers both keys.
DeviceId derive_device_id(const Key32& ed25519, const std::optional<Key32>& x25519);

// BadHex for odd lengths and anything but lower-case hex digits, BadLength
// for another count of bytes than 16.
SyncResult<DeviceId> parse_device_id(std::string_view text);

// The display form: 32 lower-case hexadecimal characters.
std::string to_string(const DeviceId& id);

} // namespace vorma::sync
