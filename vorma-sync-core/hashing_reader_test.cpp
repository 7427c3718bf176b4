/*
 * Runs HashingReader over scripted inner readers and checks that the bytes handed out, the running
 * count and the SHA-256 digest all describe the same prefix of the source. Failures planted in the
 * inner reader must reach the caller unchanged, add nothing to the count and allow a retry. Tables
 * cover the edges, and a seeded loop mixes sizes, limits and failures.
 */
#include "vorma-sync-core/hashing_reader.h"

#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "vorma-sync-core/envelope_body.h"
#include "vorma-sync-core/testing/scripted_reader.h"

namespace vorma::sync {
namespace {

using testing::drain;
using testing::ScriptedReader;

// The bytes run 1, 2, 3 and wrap from 255 to 0, so neighbours differ and a lost or doubled byte
// shows up in a comparison.
Bytes counting_bytes(std::size_t n) {
  Bytes out(n);
  std::iota(out.begin(), out.end(), std::uint8_t{1});
  return out;
}

TEST(SyncCoreHashingReader, DeliversCountsAndHashesUpToItsLimit) {
  const struct {
    const char* name;
    std::size_t size;
    std::uint64_t limit;
    std::size_t piece;
    // With a limit of 10 and chunks of 3, the fourth read is cut to the 1 byte that remains.
    std::size_t chunk;
    std::size_t delivered;
  } cases[] = {
      {"a limit of 10 over 15 bytes", 15, 10, SIZE_MAX, 4096, 10},
      {"the limit read in small chunks", 15, 10, SIZE_MAX, 3, 10},
      {"an inner reader of single bytes", 15, 10, 1, 4096, 10},
      {"fewer bytes than the limit", 6, 10, SIZE_MAX, 4096, 6},
      {"exactly the limit", 10, 10, 4, 4096, 10},
      {"a limit of 0", 15, 0, SIZE_MAX, 4096, 0},
      {"nothing to read", 0, 10, SIZE_MAX, 4096, 0},
  };
  for (const auto& c : cases) {
    const Bytes source = counting_bytes(c.size);
    ScriptedReader inner(source, c.piece);
    HashingReader reader(inner, c.limit);
    const auto got = drain(reader, c.chunk);
    const Bytes expected(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(c.delivered));
    EXPECT_FALSE(got.failure) << c.name;
    EXPECT_EQ(got.bytes, expected) << c.name;
    EXPECT_EQ(reader.total(), c.delivered) << c.name;
    // The digest is finished on a copy of the hash state, so asking for it does not disturb the
    // reader.
    EXPECT_EQ(reader.digest(), body_hash(expected)) << c.name;
    EXPECT_EQ(reader.first_failure(), std::nullopt) << c.name;
    // Past the limit or the end, every read is the end of the data.
    Bytes more(8);
    EXPECT_EQ(reader.read(more), ReadResult{0}) << c.name;
  }
}

TEST(SyncCoreHashingReader, KeepsTheFirstFailureButNeverAnInterruption) {
  using F = ReadFailureKind;
  const struct {
    const char* name;
    std::vector<std::pair<std::size_t, ReadFailure>> failures;
    std::optional<std::string> first;
  } cases[] = {
      {"an interruption", {{0, {F::Interrupted, "interrupted"}}}, std::nullopt},
      {"an interruption, then a reset",
       {{0, {F::Interrupted, "interrupted"}}, {1, {F::Other, "connection reset"}}},
       "connection reset"},
      {"two failures", {{0, {F::Other, "timed out"}}, {1, {F::Other, "connection reset"}}},
       "timed out"},
  };
  for (const auto& c : cases) {
    ScriptedReader inner(counting_bytes(20));
    for (const auto& [at, failure] : c.failures)
      inner.failing_at(at, failure);
    // The limit equals the source size, so a failed read that used up any of it would leave the
    // later drain short of 20 bytes.
    HashingReader reader(inner, 20);
    Bytes buffer(8);
    for (const auto& [at, failure] : c.failures) {
      const ReadResult got = reader.read(buffer);
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), failure) << c.name; // passed to the caller unchanged
    }
    // An interruption is not recorded, so the reset after it counts as the first failure, while
    // "timed out" stays when a reset follows it.
    EXPECT_EQ(reader.first_failure(), c.first) << c.name;
    // Retrying goes on where the data stood; nothing failed was counted.
    const auto rest = drain(reader);
    EXPECT_EQ(rest.bytes, counting_bytes(20)) << c.name;
    EXPECT_EQ(reader.total(), 20u) << c.name;
  }
}

// Seeded inner readers of random pieces and failures: the count, the hash
// and the bytes always agree, and the limit always holds.
TEST(SyncCoreHashingReader, AgreesWithItselfUnderRandomReads) {
  std::mt19937 random(0x4a5);
  for (int round = 0; round < 500; ++round) {
    const Bytes source = counting_bytes(random() % 3000);
    ScriptedReader inner(source, 1 + random() % 700);
    for (int f = 0; f < 3; ++f)
      inner.failing_at(random() % 12, {random() % 2 ? ReadFailureKind::Interrupted
                                                      : ReadFailureKind::Other,
                                       "failure"});
    // Sources have up to 2999 bytes and limits go up to 3499, so either one may end the data
    // first.
    const std::uint64_t limit = random() % 3500;
    HashingReader reader(inner, limit);
    Bytes delivered;
    // At least one byte, because an empty buffer makes read return 0, which the loop below takes
    // for the end.
    Bytes buffer(1 + random() % 900);
    // The bound may stop a round early: a 1-byte buffer gets at most 200 bytes. The checks still
    // hold, since they compare against what was delivered and not the whole source.
    for (int reads = 0; reads < 200; ++reads) {
      const ReadResult got = reader.read(buffer);
      if (!got) continue;
      if (*got == 0) break;
      ASSERT_LE(*got, buffer.size());
      delivered.insert(delivered.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    ASSERT_LE(delivered.size(), limit);
    ASSERT_EQ(reader.total(), delivered.size());
    ASSERT_EQ(reader.digest(), body_hash(delivered));
    // Compared as a prefix, because the limit or the bound on reads may end the delivery before
    // the source ends.
    ASSERT_TRUE(std::equal(delivered.begin(), delivered.end(), source.begin()));
  }
}

} // namespace
} // namespace vorma::sync
