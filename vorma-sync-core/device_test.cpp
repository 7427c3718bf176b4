/*
 * Tests device ids, the key checks and the byte form of a device. Expected ids and special curve
 * points come from the known_keys helpers, so derived values are compared with fixed ones and not
 * with the code's own output. Refusals are mostly table-driven: each table row pairs an input with
 * the error kind it must give, and the loops print the row's name or text on failure. Where an
 * input breaks two rules, the expected kind also pins the order of the checks.
 */
#include "vorma-sync-core/device.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/testing/known_keys.h"

namespace vorma::sync {
namespace {

using testing::hex_array;
using K = SyncErrorKind;

TEST(SyncCoreDeviceId, DerivesFromTheKeysAsAnIndependentSha256Does) {
  const Key32 ed_a = hex_array<32>(testing::kPublicA);
  const Key32 x_a = hex_array<32>(testing::kX25519A);
  EXPECT_EQ(to_string(derive_device_id(ed_a, x_a)), testing::kDesktopIdA);
  EXPECT_EQ(to_string(derive_device_id(hex_array<32>(testing::kPublicB), std::nullopt)),
            testing::kPhoneIdB);

  // One flipped bit in the X25519 key, or its absence, must change the id; otherwise a desktop's
  // id would not be bound to its second key.
  Key32 other_x = x_a;
  other_x[0] ^= 1;
  EXPECT_NE(derive_device_id(ed_a, other_x), derive_device_id(ed_a, x_a));
  EXPECT_NE(derive_device_id(ed_a, std::nullopt), derive_device_id(ed_a, x_a));
}

TEST(SyncCoreDeviceId, ParsesOnlyThirtyTwoLowerCaseHexCharacters) {
  struct Case {
    std::string_view text;
    std::optional<K> error;
  };
  // The lengths separate the two errors. 30 and 34 characters are whole bytes, 15 and 17 of them,
  // so they fail on the count; 31 is odd and fails as hex. Empty text is zero whole bytes and
  // therefore BadLength.
  const Case cases[] = {
      {"401cc2f2c08bfb2aa187713e6c4a434a", std::nullopt},
      {"401CC2F2C08BFB2AA187713E6C4A434A", K::BadHex},
      {"401cc2f2c08bfb2aa187713e6c4a43", K::BadLength},
      {"401cc2f2c08bfb2aa187713e6c4a434", K::BadHex},
      {"401cc2f2c08bfb2aa187713e6c4a434a00", K::BadLength},
      {"401cc2f2c08bfb2aa187713e6c4a434g", K::BadHex},
      {"", K::BadLength},
  };
  for (const Case& c : cases) {
    const auto id = parse_device_id(c.text);
    // No expected error means the text must parse and print back unchanged.
    if (!c.error) {
      ASSERT_TRUE(id) << c.text;
      EXPECT_EQ(to_string(*id), c.text);
    } else {
      ASSERT_FALSE(id) << c.text;
      EXPECT_EQ(id.error().kind, *c.error) << c.text;
    }
  }
}

TEST(SyncCoreDeviceId, ParsesKeysOfSixtyFourCharacters) {
  EXPECT_EQ(to_hex(parse_key_hex(testing::kPublicA).value()), testing::kPublicA);
  // Dropping two characters leaves 62, an even number, so the length is at fault and not the hex.
  // The next case has the right length and fails for its upper-case digits.
  EXPECT_EQ(parse_key_hex(testing::kPublicA.substr(2)).error().kind, K::BadLength);
  EXPECT_EQ(parse_key_hex(std::string(64, 'F')).error().kind, K::BadHex);
}

TEST(SyncCoreDevice, ChecksThatKeysFitTheRole) {
  const Key32 ed = hex_array<32>(testing::kPublicA);
  const Key32 x = hex_array<32>(testing::kX25519A);
  const Key32 identity = hex_array<32>(testing::kIdentityPoint);
  struct Case {
    const char* name;
    Key32 ed25519;
    std::optional<Key32> x25519;
    DeviceRole role;
    std::optional<K> error;
  };
  // The rows with a wrong key otherwise have a role and key presence that agree, so BadKey can
  // only come from the key itself. The mixed-order key is accepted because eight times it is still
  // not the identity.
  const Case cases[] = {
      {"desktop", ed, x, DeviceRole::Desktop, std::nullopt},
      {"phone", ed, std::nullopt, DeviceRole::Phone, std::nullopt},
      {"key with a small-order part", hex_array<32>(testing::kMixedOrderPoint), std::nullopt,
       DeviceRole::Phone, std::nullopt},
      {"phone with an X25519 key", ed, x, DeviceRole::Phone, K::RosterRole},
      {"desktop without one", ed, std::nullopt, DeviceRole::Desktop, K::RosterRole},
      // Role and presence are checked before any key is decoded.
      {"phone with a bad key and an X25519 key", identity, x, DeviceRole::Phone, K::RosterRole},
      {"identity key", identity, std::nullopt, DeviceRole::Phone, K::BadKey},
      {"order-eight key", hex_array<32>(testing::kOrderEightPoint), x, DeviceRole::Desktop,
       K::BadKey},
      {"order-two key", hex_array<32>(testing::kOrderTwoPoint), x, DeviceRole::Desktop, K::BadKey},
      {"key not a point", hex_array<32>(testing::kNotAPoint), x, DeviceRole::Desktop, K::BadKey},
      {"zero X25519 key", ed, hex_array<32>(testing::kX25519Zero), DeviceRole::Desktop, K::BadKey},
      {"order-eight X25519 key", ed, hex_array<32>(testing::kX25519OrderEight), DeviceRole::Desktop,
       K::BadKey},
  };
  for (const Case& c : cases) {
    const auto verdict = check_device_keys(c.ed25519, c.x25519, c.role);
    if (!c.error) {
      EXPECT_TRUE(verdict) << c.name;
      EXPECT_TRUE(device_from_keys(c.ed25519, c.x25519, c.role)) << c.name;
    } else {
      ASSERT_FALSE(verdict) << c.name;
      EXPECT_EQ(verdict.error().kind, *c.error) << c.name;
      // device_from_keys must refuse with the same kind as the bare check, since it builds a
      // record only after that check passes.
      EXPECT_EQ(device_from_keys(c.ed25519, c.x25519, c.role).error().kind, *c.error) << c.name;
    }
  }
}

TEST(SyncCoreDevice, RecordIdMustBeTheOneItsKeysDerive) {
  DeviceRecord desktop = testing::desktop_a();
  EXPECT_EQ(to_string(desktop.id), testing::kDesktopIdA);
  EXPECT_TRUE(check_device_id(desktop));
  // The keys still fit the desktop role, so the check gets as far as comparing ids.
  desktop.id = testing::phone_b().id;
  EXPECT_EQ(check_device_id(desktop).error().kind, K::DeviceIdMismatch);
  DeviceRecord phone = testing::phone_b();
  // A phone record has no X25519 key, so calling it a desktop fails on the role before its id is
  // looked at.
  phone.role = DeviceRole::Desktop;
  EXPECT_EQ(check_device_id(phone).error().kind, K::RosterRole);
}

TEST(SyncCoreDevice, KeyBytesRoundTripForBothRoles) {
  for (const DeviceRecord& device : {testing::desktop_a(), testing::phone_b()}) {
    const Bytes bytes = device_key_bytes(device);
    const bool desktop = device.role == DeviceRole::Desktop;
    ASSERT_EQ(bytes.size(), desktop ? 66u : 34u);
    EXPECT_EQ(bytes[0], desktop ? 1 : 2);
    // Index 33 is the presence byte: one role byte and 32 key bytes come before it.
    EXPECT_EQ(bytes[33], desktop ? 1 : 0);
    Bytes followed = bytes;
    followed.push_back(0xee); // callers decide whether more may follow
    const auto decoded = decode_device(followed);
    ASSERT_TRUE(decoded);
    // The id is not among the bytes, so equality also shows that decoding derives the same one
    // again.
    EXPECT_EQ(decoded->device, device);
    // The extra 0xee must not be counted: 66 of 67 bytes for the desktop, 34 of 35 for the phone.
    EXPECT_EQ(decoded->consumed, bytes.size());
  }
}

TEST(SyncCoreDevice, DecodingRefusesEachMalformedShape) {
  const Bytes desktop = device_key_bytes(testing::desktop_a());
  const Bytes phone = device_key_bytes(testing::phone_b());
  auto edit = [](Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  auto cut = [](const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + size);
  };
  Bytes identity_phone = phone;
  const Key32 identity = hex_array<32>(testing::kIdentityPoint);
  // Writes the identity point over the Ed25519 key, one past the role byte, and leaves the role
  // and presence bytes valid so that only the key check can fail.
  std::copy(identity.begin(), identity.end(), identity_phone.begin() + 1);
  struct Case {
    const char* name;
    Bytes bytes;
    K error;
  };
  // A desktop cut to 65 bytes still has presence byte 1, which asks for 66, hence Truncated.
  // Changing only the role byte leaves a shape that reads completely, so those rows fail later, in
  // the role check.
  const Case cases[] = {
      {"empty", {}, K::Truncated},
      {"role byte 0", edit(phone, 0, 0), K::Codec},
      {"role byte 3", edit(phone, 0, 3), K::Codec},
      {"role only", cut(phone, 1), K::Truncated},
      {"no presence byte", cut(phone, 33), K::Truncated},
      {"presence byte 2", edit(phone, 33, 2), K::Codec},
      {"X25519 key cut short", cut(desktop, 65), K::Truncated},
      {"phone role with an X25519 key", edit(desktop, 0, 2), K::RosterRole},
      {"desktop role without one", edit(phone, 0, 1), K::RosterRole},
      {"small-order key", identity_phone, K::BadKey},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_device(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().kind, c.error) << c.name;
  }
}

} // namespace
} // namespace vorma::sync
