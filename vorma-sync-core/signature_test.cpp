/*
 * Checks labelled Ed25519 signatures against fixed values, then checks what verification must
 * refuse. The refusals come in two groups: a valid signature used with another message, label or
 * key, and signatures or keys whose encoding or group order is unacceptable. Every refusal must
 * give the same BadSignature error.
 */
#include "vorma-sync-core/signature.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/testing/known_keys.h"

namespace vorma::sync {
namespace {

using testing::hex_array;

const Bytes kHello = {'h', 'e', 'l', 'l', 'o'};
constexpr std::string_view kRosterHelloByA =
    "244d6e004a059f993a4e2c83d6e91e062550e1f987b112cb53359ada559e7b46"
    "305b49d6287d5ca6c25bd3394e672b44a1d5582ca95e186fcbf1655cffe4b008";

// S + L: the same scalar, not reduced below the group order.
Signature64 with_unreduced_scalar(Signature64 signature) {
  // The group order L in little-endian form, the byte order Ed25519 uses for scalars.
  const Key32 order =
      hex_array<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // Adds L to S, the second half of the signature, byte by byte from the lowest. A sum of 300
  // stores 44 and carries 1. S is below L and L is just over 2^252, so nothing is carried out of
  // the last byte.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

// Ed25519 signing is deterministic, so the same key, label and message can be compared with a
// fixed signature.
TEST(SyncCoreSignature, KeyPairAndSignatureMatchAnIndependentEd25519) {
  const Ed25519KeyPair keys = testing::keys_a();
  EXPECT_EQ(to_hex(keys.public_key), testing::kPublicA);
  EXPECT_EQ(to_hex(sign_labelled(keys, HashLabel::Roster, kHello)), kRosterHelloByA);
}

TEST(SyncCoreSignature, VerifiesOnlyTheSameKeyLabelAndMessage) {
  const Ed25519KeyPair keys = testing::keys_a();
  const Signature64 signature = sign_labelled(keys, HashLabel::Roster, kHello);
  // This accepted case shows that the refusals below come from the one input each of them changes.
  EXPECT_TRUE(verify_labelled(keys.public_key, HashLabel::Roster, kHello, signature));
  const Bytes other = {'h', 'e', 'l', 'l', 'p'};
  const SyncCoreError bad{SyncErrorKind::BadSignature};
  EXPECT_EQ(verify_labelled(keys.public_key, HashLabel::Roster, other, signature).error(), bad);
  EXPECT_EQ(verify_labelled(keys.public_key, HashLabel::Join, kHello, signature).error(), bad);
  EXPECT_EQ(
      verify_labelled(testing::keys_b().public_key, HashLabel::Roster, kHello, signature).error(),
      bad);
}

TEST(SyncCoreSignature, RefusesMalleableSignaturesAndWeakKeys) {
  const Ed25519KeyPair keys = testing::keys_a();
  const Signature64 good = sign_labelled(keys, HashLabel::Envelope, kHello);
  // A reduced S is below 2^253, so its top bit is clear, and setting it always leaves the valid
  // range.
  Signature64 top_bit = good;
  top_bit[63] |= 0x80;
  // R is the first 32 bytes of a signature; overwriting it leaves S as it was.
  Signature64 small_order_r = good;
  const Key32 identity = hex_array<32>(testing::kIdentityPoint);
  std::copy(identity.begin(), identity.end(), small_order_r.begin());
  Signature64 undecodable_r = good;
  const Key32 not_a_point = hex_array<32>(testing::kNotAPoint);
  std::copy(not_a_point.begin(), not_a_point.end(), undecodable_r.begin());

  struct Case {
    const char* name;
    Key32 key;
    Signature64 signature;
  };
  // The first four rows keep the real key and alter the signature; the last four keep the
  // signature and replace the key. Adding L leaves the scalar's effect on the base point
  // unchanged, so that row is refused for its range, not for its arithmetic.
  const Case cases[] = {
      {"scalar with its top bit set", keys.public_key, top_bit},
      {"scalar not reduced below the order", keys.public_key, with_unreduced_scalar(good)},
      {"R of small order", keys.public_key, small_order_r},
      {"R not a point", keys.public_key, undecodable_r},
      {"identity key", identity, good},
      {"key of order eight", hex_array<32>(testing::kOrderEightPoint), good},
      {"key of order two", hex_array<32>(testing::kOrderTwoPoint), good},
      {"key not a point", not_a_point, good},
  };
  for (const Case& c : cases) {
    const auto verdict = verify_labelled(c.key, HashLabel::Envelope, kHello, c.signature);
    ASSERT_FALSE(verdict) << c.name;
    EXPECT_EQ(verdict.error(), SyncCoreError{SyncErrorKind::BadSignature}) << c.name;
  }
}

} // namespace
} // namespace vorma::sync
