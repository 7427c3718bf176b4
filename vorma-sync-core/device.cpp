/*
 * Checks that a device's public keys are sound and fit its role, and turns a device into its byte
 * form and back. check_device_keys holds the rules: device_from_keys runs it before deriving an
 * id, decode_device reaches it through device_from_keys, and check_device_id runs it before
 * comparing a stored id. device_key_bytes checks nothing and writes the record as it stands.
 */
#include "vorma-sync-core/device.h"

#include "vorma-core/error.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {
namespace {

constexpr std::uint8_t kDesktopByte = 1;
constexpr std::uint8_t kPhoneByte = 2;
// One role byte, 32 key bytes and one presence byte make 34; the X25519 key adds 32, which makes
// 66.
constexpr std::size_t kPhoneBytes = 34;
constexpr std::size_t kDesktopBytes = 66;

// The y coordinate (the low 255 bits) is below 2^255 - 19, as a strict
// decoder requires; libsodium's verifier refuses other encodings too.
bool is_canonical_encoding(const Key32& point) {
  // Bytes are little-endian and the top bit of byte 31 is the sign of x, so it is masked off.
  // 2^255 - 19 is ed ff .. ff 7f: only when bytes 1 to 30 are all 0xff under a 0x7f does byte 0
  // decide, and then 0xec passes and 0xed does not.
  if ((point[31] & 0x7f) != 0x7f) return true;
  for (int i = 30; i > 0; --i)
    if (point[i] != 0xff) return true;
  return point[0] < 0xed;
}

// Decodes to a point on the curve that eight times over is not the identity.
bool is_large_order_point(const Key32& point) {
  if (!is_canonical_encoding(point)) return false;
  Key32 multiple = point;
  // Three doublings multiply by eight, the curve's cofactor. A point whose order divides eight
  // lands on the identity; a large-order point with a small-order part added does not, so it
  // passes.
  for (int doubling = 0; doubling < 3; ++doubling) {
    Key32 doubled{};
    // Addition decodes both operands and refuses what is not on the curve.
    if (crypto_core_ed25519_add(doubled.data(), multiple.data(), multiple.data()) != 0)
      return false;
    multiple = doubled;
  }
  // The identity is x = 0, y = 1, which encodes as 01 followed by zeros.
  Key32 identity{};
  identity[0] = 1;
  return multiple != identity;
}

// X25519 with the clamped all-0x01 scalar gives zero exactly for low-order keys.
bool is_usable_x25519(const Key32& key) {
  Key32 scalar;
  scalar.fill(0x01);
  Key32 shared{};
  // libsodium returns non-zero when the result is all zero, so the return value decides and
  // `shared` is never read.
  return crypto_scalarmult(shared.data(), scalar.data(), key.data()) == 0;
}

} // namespace

SyncStatus check_device_keys(const Key32& ed25519, const std::optional<Key32>& x25519,
                             DeviceRole role) {
  if (x25519.has_value() != (role == DeviceRole::Desktop))
    return sync_fail(SyncErrorKind::RosterRole);
  internal::ensure_sodium();
  if (!is_large_order_point(ed25519)) return sync_fail(SyncErrorKind::BadKey);
  if (x25519 && !is_usable_x25519(*x25519)) return sync_fail(SyncErrorKind::BadKey);
  return {};
}

SyncResult<DeviceRecord> device_from_keys(const Key32& ed25519, const std::optional<Key32>& x25519,
                                          DeviceRole role) {
  VORMA_TRY(check_device_keys(ed25519, x25519, role));
  return DeviceRecord{x25519, role, derive_device_id(ed25519, x25519), ed25519};
}

SyncStatus check_device_id(const DeviceRecord& device) {
  if (auto keys = check_device_keys(device.ed25519, device.x25519, device.role); !keys) return keys;
  if (derive_device_id(device.ed25519, device.x25519) != device.id)
    return sync_fail(SyncErrorKind::DeviceIdMismatch);
  return {};
}

Bytes device_key_bytes(const DeviceRecord& device) {
  Bytes out;
  out.reserve(kDesktopBytes);
  out.push_back(device.role == DeviceRole::Desktop ? kDesktopByte : kPhoneByte);
  put_bytes(out, device.ed25519);
  out.push_back(device.x25519 ? 1 : 0);
  if (device.x25519) put_bytes(out, *device.x25519);
  return out;
}

SyncResult<DecodedDevice> decode_device(ByteView bytes) {
  if (bytes.empty()) return sync_fail(SyncErrorKind::Truncated);
  // The role byte is judged before the length, so a lone byte 3 gives Codec while a lone byte 1
  // gives Truncated.
  if (bytes[0] != kDesktopByte && bytes[0] != kPhoneByte) return sync_fail(SyncErrorKind::Codec);
  if (bytes.size() < 34) return sync_fail(SyncErrorKind::Truncated);
  const std::uint8_t presence = bytes[33];
  if (presence > 1) return sync_fail(SyncErrorKind::Codec);
  if (presence == 1 && bytes.size() < kDesktopBytes) return sync_fail(SyncErrorKind::Truncated);
  const DeviceRole role = bytes[0] == kDesktopByte ? DeviceRole::Desktop : DeviceRole::Phone;
  const Key32 ed25519 = take_array<32>(bytes.subspan(1));
  std::optional<Key32> x25519;
  if (presence == 1) x25519 = take_array<32>(bytes.subspan(34));
  // Role and presence byte were read independently; a pair that disagrees is refused here with
  // RosterRole.
  VORMA_ASSIGN_OR_RETURN(auto device, device_from_keys(ed25519, x25519, role));
  return DecodedDevice{device, presence == 1 ? kDesktopBytes : kPhoneBytes};
}

} // namespace vorma::sync
