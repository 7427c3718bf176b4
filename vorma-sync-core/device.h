// One device as a group's roster knows it: its role, its keys and the id
// derived from them, with the checks that keys fit the role and the
// canonical byte form records carry.
//
//   SyncResult<DeviceRecord> me = device_from_keys(ed25519, x25519, DeviceRole::Desktop);
//   Bytes wire = device_key_bytes(*me);                  // 66 bytes
//   SyncResult<DecodedDevice> back = decode_device(wire);
#pragma once

#include <optional>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

// A desktop receives encrypted envelopes (it owns an X25519 key); a phone does not.
enum class DeviceRole : std::uint8_t { Desktop = 0, Phone = 1 };

struct DeviceRecord {
  std::optional<Key32> x25519; // present exactly for a desktop
  DeviceRole role = DeviceRole::Desktop;
  DeviceId id;
  Key32 ed25519{};
  friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

// RosterRole when key presence and role disagree (checked before any key is
// decoded); BadKey for an Ed25519 key that is no curve point or of small
// order, or an X25519 key of low order.
SyncStatus check_device_keys(const Key32& ed25519, const std::optional<Key32>& x25519,
                             DeviceRole role);

// check_device_keys, then the record with its derived id.
SyncResult<DeviceRecord> device_from_keys(const Key32& ed25519, const std::optional<Key32>& x25519,
                                          DeviceRole role);

// check_device_keys on the record's keys, then DeviceIdMismatch when its id
// is not the one they derive.
SyncStatus check_device_id(const DeviceRecord& device);

// Role byte (role + 1), Ed25519 key, presence byte, X25519 key: 66 bytes for
// a desktop, 34 for a phone. The id is left out: it is derived.
Bytes device_key_bytes(const DeviceRecord& device);

struct DecodedDevice {
  DeviceRecord device;
  std::size_t consumed = 0; // 34 or 66; the caller decides whether more may follow
};

// The device at the start of `bytes`: Truncated, Codec, or device_from_keys's errors.
SyncResult<DecodedDevice> decode_device(ByteView bytes);

} // namespace vorma::sync
