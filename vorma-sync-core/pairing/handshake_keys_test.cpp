/*
 * Checks the derived values against their definitions: the fingerprint against worked digests, two
 * of the keys against direct HKDF calls, and the transcript digest against that of the joined
 * messages.
 */
#include "vorma-sync-core/pairing/handshake_keys.h"

#include <set>

#include <gtest/gtest.h>

#include "vorma-sync-core/hkdf.h"

namespace vorma::sync {
namespace {

TEST(SyncCoreHandshakeKeys, FingerprintIsTheDigestsHeadModuloAMillionInSixDigits) {
  struct Case {
    std::array<std::uint8_t, 4> head;
    const char* fingerprint;
  };
  // The last row would give another number if the four bytes were combined as a signed value.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x2a}, "000042"},
      {{0x00, 0x00, 0x00, 0x00}, "000000"},
      {{0x00, 0x0f, 0x42, 0x40}, "000000"}, // exactly 1,000,000
      {{0x00, 0x0f, 0x42, 0x3f}, "999999"},
      {{0xff, 0xff, 0xff, 0xff}, "967295"}, // 4,294,967,295
  };
  for (const Case& c : cases) {
    Digest32 digest{};
    std::ranges::copy(c.head, digest.begin());
    digest[4] = 0xff; // bytes past the head never count
    EXPECT_EQ(pairing_fingerprint(digest), c.fingerprint);
  }
}

TEST(SyncCoreHandshakeKeys, FourKeysFromTheSpakeKeySaltedByTheLabel) {
  Key32 spake_key{};
  spake_key.fill(7);
  const HandshakeKeys keys = derive_handshake_keys(spake_key, "A7K3M9Q2");
  // A set drops equal keys, so four entries mean no two keys coincide.
  const std::set<Key32> distinct{keys.confirm_a, keys.confirm_b, keys.k_ab, keys.k_ba};
  EXPECT_EQ(distinct.size(), 4u);
  const std::string label = "A7K3M9Q2";
  const Bytes salt(label.begin(), label.end());
  // Recomputed with the raw label bytes as salt, which pins the info string too; keys derived
  // under swapped names would still pass the distinctness test above.
  EXPECT_EQ(Bytes(keys.k_ab.begin(), keys.k_ab.end()), hkdf_sha256(spake_key, salt, "k-ab", 32));
  EXPECT_EQ(Bytes(keys.confirm_b.begin(), keys.confirm_b.end()),
            hkdf_sha256(spake_key, salt, "confirm-b", 32));
  EXPECT_NE(derive_handshake_keys(spake_key, "A7K3M9Q3").k_ab, keys.k_ab);
}

TEST(SyncCoreHandshakeKeys, TranscriptHashesSideAsMessageThenSideBs) {
  const Bytes a(33, 'A');
  const Bytes b(33, 'B');
  EXPECT_NE(transcript_digest(a, b), transcript_digest(b, a));
  Bytes both = a;
  put_bytes(both, b);
  // An empty second message adds nothing, so the right side is the plain hash of the joined bytes.
  EXPECT_EQ(transcript_digest(a, b), transcript_digest(both, {}));
}

} // namespace
} // namespace vorma::sync
