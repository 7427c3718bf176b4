/*
 * Pins the byte layout of roster records against fixed hex, then checks that the decoder reverses
 * the writer and refuses damaged input with the right error. The two hex records cover both shapes
 * of the optional field: a genesis without a join signature and a phone's Add with one. The
 * malformed cases and the seeded mutations start from these same bytes.
 */
#include "vorma-sync-core/roster/record.h"


#include <gtest/gtest.h>

#include "vorma-sync-core/testing/byte_mutator.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::sync {
namespace {

using K = SyncErrorKind;

// A change to field order, widths or labels breaks these constants, and records already written in
// the old form would no longer match either.
constexpr std::string_view kGenesis =
    "56535231000102030405060708090a0b0c0d0e0f000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000010103a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc866412553"
    "1b801358072d6365880d1aeea329adf9121383851ed21a28e3b75e965d0d2cd16625400401cc2f2c08bfb2aa187"
    "713e6c4a434a1dddd2cc2fc531ff3e2ed65102f37469f11a022fc6b19b06cfd73e1f5ca2191f57e18623def64c7"
    "f9cd6ff1e845c5cc7b6c6514ef88c7c44e055c2d70a8bd80c";
constexpr std::string_view kGenesisHash =
    "eaf9350ae8af054162b2978fd3c129216d37d28827a00fd989047d533407e0ab";
constexpr std::string_view kAddPhone =
    "56535231000102030405060708090a0b0c0d0e0f0000000000000001eaf9350ae8af054162b2978fd3c129216d37"
    "d28827a00fd989047d533407e0ab0202fd1724385aa0c75b64fb78cd602fa1d991fdebf76b13c58ed702eac835e"
    "9f6180001938ec5663e060e20a1e3588ecadcafc1ae080ef63856b23e85101f5252e8fb28b0a0a8344f58d522c0"
    "42af3f9c4a46a74bf923c9546d42f71152ec0da6c9b70c401cc2f2c08bfb2aa187713e6c4a434acb65c0bdedea"
    "1114ffbcfb81981f064adc73aa3344fe12279e0c6331e149c58a6c4dae14ebc56ea924a623ead2f2405363b6a1"
    "2f1f758edc9af73a198aedc305";

// Both records are rebuilt from fixture keys and compared whole, signatures included, which works
// because Ed25519 signing is deterministic.
TEST(SyncCoreRosterRecord, WritesTheBytesAnIndependentWriterProduces) {
  const RosterRecord genesis = testing::genesis_of_a();
  EXPECT_EQ(to_hex(roster_record_bytes(genesis)), kGenesis);
  EXPECT_EQ(to_hex(record_hash(genesis)), kGenesisHash);
  // The two forms differ by the 64-byte signature alone.
  EXPECT_EQ(roster_signed_bytes(genesis).size(), roster_record_bytes(genesis).size() - 64);

  // The Add is built on the checked genesis, so its previous hash must come out as that record's
  // hash.
  const Roster roster = check_genesis(genesis).value();
  const RosterRecord add =
      testing::add_of(roster, testing::desktop_keys_a(), testing::phone_b(), testing::keys_b());
  EXPECT_EQ(to_hex(roster_record_bytes(add)), kAddPhone);
}

// Comparing the bytes written back, not just some fields, shows that nothing is lost or normalised
// in decoding.
TEST(SyncCoreRosterRecord, DecodesWhatItWrites) {
  for (std::string_view hex : {kGenesis, kAddPhone}) {
    const Bytes bytes = testing::hex_bytes(hex);
    const auto record = decode_roster_record(bytes);
    ASSERT_TRUE(record) << record.error().text();
    EXPECT_EQ(roster_record_bytes(*record), bytes);
  }
  const auto add = decode_roster_record(testing::hex_bytes(kAddPhone)).value();
  EXPECT_EQ(add.subject, testing::phone_b());
  EXPECT_TRUE(add.join_sig.has_value());
  EXPECT_EQ(add.signer, testing::desktop_a().id);
}

TEST(SyncCoreRosterRecord, RefusesEachMalformedShape) {
  const Bytes genesis = testing::hex_bytes(kGenesis); // desktop subject, no join signature
  // The subject starts at 61 and a desktop's takes 66 bytes, so the join byte is at 127 and the
  // whole genesis is 61 + 66 + 1 + 80 = 208 bytes long.
  const std::size_t join_at = 61 + 66;
  // Both helpers work on copies, so each case differs from the valid genesis in one way only.
  auto edit = [&](std::size_t at, std::uint8_t value) {
    Bytes bytes = genesis;
    bytes[at] = value;
    return bytes;
  };
  auto cut = [&](std::size_t size) { return Bytes(genesis.begin(), genesis.begin() + size); };
  Bytes longer = genesis;
  longer.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
    K error;
  };
  // The rows follow the decoder's order of checks. Setting the join byte to 1 makes the decoder
  // take 64 of the 80 bytes that follow as a join signature; the 16 left are fewer than the 80
  // needed, hence Truncated. Cutting the last byte leaves 79, and the added one makes 81.
  const Case cases[] = {
      {"three bytes", cut(3), K::Truncated},
      {"another magic", edit(0, 'X'), K::BadMagic},
      {"envelope magic", edit(2, 'E'), K::BadMagic},
      {"sixty bytes", cut(60), K::Truncated},
      {"action 0", edit(60, 0), K::Codec},
      {"action 4", edit(60, 4), K::Codec},
      {"subject cut short", cut(61 + 40), K::Truncated},
      {"subject role byte 3", edit(61, 3), K::Codec},
      {"no join-signature byte", cut(join_at), K::Truncated},
      {"join-signature byte 2", edit(join_at, 2), K::Codec},
      {"join signature cut short", edit(join_at, 1), K::Truncated},
      {"79 bytes after the join field", cut(genesis.size() - 1), K::Truncated},
      {"81 bytes after the join field", longer, K::BadLength},
  };
  for (const Case& c : cases) {
    const auto record = decode_roster_record(c.bytes);
    // The error may only be read once decoding is known to have failed, so this check has to end
    // the test.
    ASSERT_FALSE(record) << c.name;
    EXPECT_EQ(record.error().kind, c.error) << c.name << ": " << record.error().text();
  }
}

// Seeded mutations: a record or one of the decoder's own errors, never a crash.
TEST(SyncCoreRosterRecord, SurvivesMutatedInput) {
  // The Add is the longer path, since it has a join signature to parse.
  const Bytes good = testing::hex_bytes(kAddPhone);
  testing::ByteMutator mutator(0x7e5);
  for (int round = 0; round < 5000; ++round) {
    const Bytes bytes = mutator.mutate(good);
    const auto record = decode_roster_record(bytes);
    if (record) {
      // A mutation may still decode, for instance when it only alters signature bytes. Writing the
      // record back must then give the same input, so no two encodings decode to one record.
      ASSERT_EQ(roster_record_bytes(*record), bytes);
      continue;
    }
    // RosterRole and BadKey can only come from decoding the subject; the record decoder itself
    // returns the other four.
    const K kind = record.error().kind;
    ASSERT_TRUE(kind == K::Truncated || kind == K::BadMagic || kind == K::Codec ||
                kind == K::BadLength || kind == K::RosterRole || kind == K::BadKey)
        << record.error().text();
  }
}

} // namespace
} // namespace vorma::sync
