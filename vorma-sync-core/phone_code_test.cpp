/*
 * Pins the phone code, the signed phone reply and the confirmation MAC to fixed expected bytes, so
 * a change of field order, prefix or byte order shows up as a failure. The phone code tests share
 * one invitation and its known MAC, then vary a single input at a time. The refusal tests compare
 * whole errors, text included, not just their kind.
 */
#include "vorma-sync-core/phone_code.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/confirmation_mac.h"
#include "vorma-sync-core/phone_reply.h"
#include "vorma-sync-core/testing/known_keys.h"

namespace vorma::sync {
namespace {

using testing::hex_array;

// The defaults belong to kMac: changing any field here that goes into the MAC also changes the
// expected hex and digits.
struct Invitation {
  Key32 secret;
  std::string label = "ABCD2345";
  GroupId group;
  Key32 phone_key = hex_array<32>(testing::kPublicB);
  std::string name = "Pixel 8 \xe2\x80\x93 Anna"; // an en dash: the name goes in as UTF-8
  // The secret is 32 bytes of 7 and the group id counts up from 00 to 0f.
  Invitation() {
    secret.fill(7);
    for (std::size_t i = 0; i < group.size(); ++i)
      group[i] = static_cast<std::uint8_t>(i);
  }
};

constexpr std::string_view kMac =
    "520692363f910952e2c15db4bcc06b9e3a61aa050259a79a2f31e4cb19432a75";

TEST(SyncCorePhoneCode, MacAndDigitsMatchAnIndependentHmac) {
  const Invitation inv;
  const Mac32 mac = phone_code_mac(inv.secret, inv.label, inv.group, inv.phone_key, inv.name);
  EXPECT_EQ(to_hex(mac), kMac);
  // The MAC starts 52 06 92 36, which is 1376162358; modulo 1,000,000 that leaves 162358.
  EXPECT_EQ(phone_code_digits(mac), "162358");
  EXPECT_TRUE(check_phone_code(inv.secret, inv.label, inv.group, inv.phone_key, inv.name, mac));
}

TEST(SyncCorePhoneCode, DigitsKeepTheirLeadingZeros) {
  struct Case {
    std::array<std::uint8_t, 4> head;
    std::string_view digits;
  };
  // 0x000f4240 is 1,000,000 and wraps to zero, while 0xffffffff is 4294967295 and leaves 967295.
  const Case cases[] = {
      {{0, 0, 0, 42}, "000042"},
      {{0, 0, 0, 0}, "000000"},
      {{0x00, 0x0f, 0x42, 0x40}, "000000"}, // exactly 1,000,000
      {{0xff, 0xff, 0xff, 0xff}, "967295"},
  };
  for (const Case& c : cases) {
    // The other 28 bytes stay zero, as the digits do not depend on them.
    Mac32 mac{};
    std::copy(c.head.begin(), c.head.end(), mac.begin());
    EXPECT_EQ(phone_code_digits(mac), c.digits);
  }
}

TEST(SyncCorePhoneCode, AWrongCodeAndATamperedAnswerGiveTheSameError) {
  const Invitation inv;
  const Mac32 mac = hex_array<32>(kMac);
  Mac32 wrong = mac;
  // One bit in the last byte differs, so a comparison that stopped early would miss it.
  wrong[31] ^= 1;
  Key32 other_secret = inv.secret;
  other_secret[0] ^= 1;
  GroupId other_group = inv.group;
  other_group[15] ^= 1;
  const SyncCoreError mismatch{SyncErrorKind::Pairing, "phone code mismatch"};
  EXPECT_EQ(
      check_phone_code(inv.secret, inv.label, inv.group, inv.phone_key, inv.name, wrong).error(),
      mismatch);
  EXPECT_EQ(
      check_phone_code(other_secret, inv.label, inv.group, inv.phone_key, inv.name, mac).error(),
      mismatch);
  // "ABCD2346" is a well-formed label, so it passes the label check and fails only at the MAC.
  EXPECT_EQ(
      check_phone_code(inv.secret, "ABCD2346", inv.group, inv.phone_key, inv.name, mac).error(),
      mismatch);
  EXPECT_EQ(
      check_phone_code(inv.secret, inv.label, other_group, inv.phone_key, inv.name, mac).error(),
      mismatch);
  EXPECT_EQ(check_phone_code(inv.secret, inv.label, inv.group, hex_array<32>(testing::kPublicA),
                             inv.name, mac)
                .error(),
            mismatch);
  EXPECT_EQ(
      check_phone_code(inv.secret, inv.label, inv.group, inv.phone_key, "Pixel 8", mac).error(),
      mismatch);
}

TEST(SyncCorePhoneCode, RefusesALabelOutsideThePairAlphabet) {
  const Invitation inv;
  // The MAC fits the unchanged invitation, but the label check runs first, so the MAC is not what
  // gets refused.
  const Mac32 mac = hex_array<32>(kMac);
  // Covers an empty label, 7 and 9 characters, lower case, the letters I, L, O and U, and a
  // hyphen.
  const std::string_view labels[] = {"",         "ABCD234",  "ABCD23456", "abcd2345", "ABCD234I",
                                     "ABCD234L", "ABCD234O", "ABCD234U",  "ABCD-234"};
  for (std::string_view label : labels)
    EXPECT_EQ(check_phone_code(inv.secret, label, inv.group, inv.phone_key, inv.name, mac).error(),
              (SyncCoreError{SyncErrorKind::Pairing, "invalid label"}))
        << label;
}

TEST(SyncCorePhoneReply, IsTheMessageThenItsSignature) {
  const Invitation inv;
  Digest32 record_hash;
  record_hash.fill(0xab);
  const Ed25519KeyPair keys = testing::keys_a();
  const PhoneReply reply = sign_phone_reply(keys, inv.group, testing::phone_b().id,
                                            testing::desktop_a().id, 5, record_hash);
  // The expected bytes are group id (16), phone id (16), desktop id (16), epoch 5 (8), record hash
  // (32) and signature (64): 152 in all.
  EXPECT_EQ(to_hex(reply),
            "000102030405060708090a0b0c0d0e0fe7687a129a6ce601def75a647c081a60401cc2f2c08bfb2aa187"
            "713e6c4a434a0000000000000005abababababababababababababababababababababababababababab"
            "ababababe4f225970a73f4d6c5ec55a680c04169a6713f6e42853d3d1ad7789a5215f2acfae47ccc8c67f3"
            "b2c1fa4085d22d9d9d7d92f6a97326eb0fa243a138da105c0c");
  // The signature covers just the first 88 bytes and is itself the remaining 64.
  EXPECT_TRUE(verify_labelled(keys.public_key, HashLabel::PhoneReply, ByteView(reply).first(88),
                              take_array<64>(ByteView(reply).subspan(88))));
}

TEST(SyncCoreConfirmationMac, MatchesAnIndependentHmacAndComparesWhole) {
  Key32 key;
  key.fill(3);
  Digest32 value;
  value.fill(4);
  const Mac32 mac = confirmation_mac(key, value);
  EXPECT_EQ(to_hex(mac), "f00277b00e81ae6497cf1545b185d02411d74f67c85928e818bf583c0e07d377");
  EXPECT_TRUE(confirmation_macs_equal(mac, mac));
  Mac32 last_differs = mac;
  // The difference sits in the top bit of the last byte, to show that all 32 bytes count.
  last_differs[31] ^= 0x80;
  EXPECT_FALSE(confirmation_macs_equal(mac, last_differs));
}

} // namespace
} // namespace vorma::sync
