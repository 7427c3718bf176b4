/*
 * Checks InflateReader against raw DEFLATE streams cut from encode_body's output and served by a
 * scripted inner reader. The tests vary the sizes of input pieces, buffers and reads, damage the
 * stream, make the inner reader fail and feed seeded mutations. Each compares the decoded bytes or
 * the failure, and most also check what first_failure keeps.
 */
#include "vorma-sync-core/inflate_reader.h"

#include <random>

#include <gtest/gtest.h>

#include "vorma-sync-core/stream_io.h"
#include "vorma-sync-core/testing/byte_mutator.h"
#include "vorma-sync-core/testing/scripted_reader.h"

namespace vorma::sync {
namespace {

using testing::drain;
using testing::ScriptedReader;

// The same size and seed give the same bytes, so a test can call this twice instead of keeping a
// copy. The few different words repeat, which gives the compressor matches to encode.
Bytes text_payload(std::size_t size, std::uint32_t seed = 7) {
  static const char* words[] = {"speaker", "agreed", "budget", "the", "next", "week", "notes"};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    const std::string_view word = words[random() % 7];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(random() % 9 == 0 ? '\n' : ' ');
  }
  // The last word may run past the size, so the excess is cut off.
  out.resize(size);
  return out;
}

// The raw DEFLATE stream of `payload`, without the kind and codec bytes.
Bytes deflated(ByteView payload) {
  Bytes body = encode_body(1, kCodecDeflate, payload).value();
  return Bytes(body.begin() + 2, body.end());
}

TEST(SyncCoreInflateReader, DecodesAStreamFedInAnyPieces) {
  const Bytes payload = text_payload(300000);
  const Bytes stream = deflated(payload);
  // Each case pushes at most one size to an extreme, so a failing name points to the side that
  // broke: refilling, the input buffer or the output.
  const struct {
    const char* name;
    std::size_t piece;
    std::size_t buffer;
    std::size_t chunk;
  } cases[] = {
      {"whole input, large reads", SIZE_MAX, 8192, 65536},
      {"single-byte input pieces", 1, 8192, 4096},
      {"single-byte output reads", SIZE_MAX, 8192, 1},
      {"a one-byte input buffer", SIZE_MAX, 1, 512},
  };
  for (const auto& c : cases) {
    ScriptedReader inner(stream, c.piece);
    InflateReader reader(inner, c.buffer);
    // 1 << 22 is 4,194,304, well above the 300,000 bytes of the payload.
    const auto got = drain(reader, c.chunk, 1 << 22);
    EXPECT_FALSE(got.failure) << c.name << ": " << got.failure->text;
    EXPECT_EQ(got.bytes, payload) << c.name;
    EXPECT_EQ(reader.first_failure(), std::nullopt) << c.name;
    Bytes more(16);
    EXPECT_EQ(reader.read(more), ReadResult{0}) << c.name; // the end stays the end
  }
}

TEST(SyncCoreInflateReader, NamesWhatIsWrongWithTheStream) {
  const Bytes payload = text_payload(50000);
  const Bytes stream = deflated(payload);
  Bytes with_extra = stream;
  with_extra.push_back(0);
  Bytes damaged = stream;
  // DEFLATE takes the lowest bit as the final-block flag and the next two as the block type, so
  // 0xff reads as a final block of type 3.
  damaged[0] = 0xff; // block type 3 does not exist
  const struct {
    const char* name;
    Bytes input;
    std::string failure;
    // Set where the whole payload must arrive before the failure. For the other cases the bytes
    // decoded before it are left unchecked.
    bool all_output_first;
  } cases[] = {
      {"one byte after the final block", with_extra, "bytes after the final block", true},
      {"a stream cut in the middle", Bytes(stream.begin(), stream.begin() + stream.size() / 2),
       "truncated", false},
      {"no input at all", {}, "truncated", false},
      {"a reserved block type", damaged, "corrupt", false},
  };
  for (const auto& c : cases) {
    ScriptedReader inner(c.input);
    InflateReader reader(inner);
    const auto got = drain(reader, 4096);
    ASSERT_TRUE(got.failure) << c.name;
    EXPECT_EQ(got.failure->kind, ReadFailureKind::InvalidData) << c.name;
    EXPECT_EQ(got.failure->text, c.failure) << c.name;
    // The reader must remember the same text that the failed read returned.
    EXPECT_EQ(reader.first_failure(), c.failure) << c.name;
    if (c.all_output_first) {
      EXPECT_EQ(got.bytes, payload) << c.name;
    }
  }
}

TEST(SyncCoreInflateReader, PassesInnerFailuresThroughAndKeepsOnlyRealOnes) {
  using F = ReadFailureKind;
  const Bytes payload = text_payload(40000);
  const struct {
    const char* name;
    ReadFailure failure;
    std::optional<std::string> first;
  } cases[] = {
      {"an interruption", {F::Interrupted, "interrupted"}, std::nullopt},
      {"a dropped connection", {F::Other, "connection reset"}, "connection reset"},
  };
  for (const auto& c : cases) {
    // Pieces of 1,000 bytes are smaller than the 8,192-byte input buffer, so the stream takes
    // several refills and the failure can fall between them.
    ScriptedReader inner(deflated(payload), 1000);
    inner.failing_at(2, c.failure);
    InflateReader reader(inner);
    Bytes out;
    Bytes buffer(4096);
    std::optional<ReadFailure> seen;
    // The bound keeps a reader that never reports its end from hanging the test. The payload fills
    // about ten reads of 4,096 bytes, so 10,000 leaves ample room.
    for (int reads = 0; reads < 10000; ++reads) {
      const ReadResult got = reader.read(buffer);
      if (!got) {
        seen = got.error();
        continue; // the caller retries
      }
      if (*got == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    EXPECT_EQ(seen, c.failure) << c.name;
    // Both failures reach the caller, but an interruption must leave first_failure empty.
    EXPECT_EQ(reader.first_failure(), c.first) << c.name;
    EXPECT_EQ(out, payload) << c.name; // nothing was lost by the failed read
  }
}

TEST(SyncCoreInflateReader, AnEmptyBufferReadsNothing) {
  ScriptedReader inner(deflated(text_payload(10)));
  InflateReader reader(inner);
  // Zero here does not mean the end of the stream: the drain below must still get the full payload
  // from the same reader.
  EXPECT_EQ(reader.read({}), ReadResult{0});
  EXPECT_EQ(drain(reader).bytes, text_payload(10));
}

// Seeded mutations of a valid stream: a read only ever gives bytes, the end,
// or one of the reader's own failures, and always stops.
TEST(SyncCoreInflateReader, SurvivesMutatedStreams) {
  const Bytes good = deflated(text_payload(20000, 3));
  testing::ByteMutator mutator(0x1f1a7e);
  // The sizes come from the mutator's own generator, so one seed fixes the whole run. Adding or
  // moving a draw changes the rounds after it.
  std::mt19937& random = mutator.random();
  for (int round = 0; round < 3000; ++round) {
    const Bytes bytes = mutator.mutate(good);
    // The 1 + keeps each size above zero: pieces run from 1 to 5,000 bytes.
    ScriptedReader inner(bytes, 1 + random() % 5000);
    InflateReader reader(inner, 1 + random() % 9000);
    // A stream inflates at most about 1032 times its size.
    const auto got = drain(reader, 1 + random() % 8192, 1 << 20);
    // A mutated stream may still decode to its end, so success is accepted and its bytes are not
    // compared.
    if (!got.failure) continue;
    ASSERT_EQ(got.failure->kind, ReadFailureKind::InvalidData) << got.failure->text;
    const std::string& text = got.failure->text;
    ASSERT_TRUE(text == "truncated" || text == "corrupt" || text == "stalled" ||
                text == "bytes after the final block")
        << text;
    ASSERT_EQ(reader.first_failure(), text);
  }
}

} // namespace
} // namespace vorma::sync
