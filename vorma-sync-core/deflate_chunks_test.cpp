/*
 * Checks that a payload compressed in chunks reads back whole, and that the stream depends on the
 * chunk size but not on the thread count. Streams are read through the body reader a receiver
 * uses, and compared in size with encode_body's output to show that chunks share a dictionary.
 */
#include "vorma-sync-core/deflate_chunks.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "vorma-sync-core/stream_io.h"

namespace vorma::sync {
namespace {

// The smallest chunk deflate_chunks accepts, so it is used as given and small payloads still span
// several chunks.
constexpr std::size_t kChunk = 64 * 1024;

// Text that repeats with small changes, as change sets do, and reaches
// back across chunk ends.
Bytes text_payload(std::size_t size) {
  Bytes out;
  out.reserve(size);
  for (int line = 0; out.size() < size; ++line) {
    const std::string text = "{\"tbl\":\"segment\",\"pk\":\"line-" + std::to_string(line) +
                             "\",\"text\":\"we agreed to review the budget next week\"},";
    out.insert(out.end(), text.begin(), text.end());
  }
  out.resize(size);
  return out;
}

// Noise that deflate can hardly shrink, the opposite of text_payload; the seed keeps it the same
// on each run.
Bytes random_payload(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& byte : out)
    byte = static_cast<std::uint8_t>(random());
  return out;
}

// What a receiver reads back from the stream inside a body.
Bytes inflated(const Bytes& stream) {
  Bytes body{1, kCodecDeflate};
  body.insert(body.end(), stream.begin(), stream.end());
  auto read = read_body_to_end(body);
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
  EXPECT_TRUE(read) << read.error().text();
  return read ? read->payload : Bytes{};
}

TEST(DeflateChunks, EveryPayloadReadsBackWholeWhateverTheChunksAndThreads) {
  const struct {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"empty", {}},
      {"one byte", {'x'}},
      {"a chunk less one", text_payload(kChunk - 1)},
      {"one chunk", text_payload(kChunk)},
      {"a chunk and one", text_payload(kChunk + 1)},
      {"several chunks", text_payload(5 * kChunk + 17)},
      {"random bytes", random_payload(3 * kChunk + 5, 7)},
  };
  for (const auto& test : cases) {
    // The largest payload makes 6 chunks, so 16 threads also covers more threads than work.
    for (unsigned threads : {1u, 3u, 16u}) {
      SCOPED_TRACE(std::string(test.name) + ", threads " + std::to_string(threads));
      const auto stream = deflate_chunks(test.payload, {.chunk_bytes = kChunk, .threads = threads});
      ASSERT_TRUE(stream) << stream.error().text();
      EXPECT_EQ(inflated(*stream), test.payload);
    }
  }
}

TEST(DeflateChunks, TheStreamIsTheSameForAnyThreadCountAndAlmostAsSmallAsOneStream) {
  const Bytes payload = text_payload(20 * kChunk + 123);
  const auto alone = deflate_chunks(payload, {.chunk_bytes = kChunk, .threads = 1});
  const auto shared = deflate_chunks(payload, {.chunk_bytes = kChunk, .threads = 6});
  ASSERT_TRUE(alone && shared);
  // Chunk ends and dictionaries come from the payload alone, and parts are joined by index, so the
  // order in which threads finish does not show.
  EXPECT_EQ(*alone, *shared);
  // After a caller's prefix, the same stream.
  const auto prefixed =
      deflate_chunks(payload, {.chunk_bytes = kChunk, .threads = 6}, Bytes{2, kCodecDeflate});
  ASSERT_TRUE(prefixed);
  Bytes expected{2, kCodecDeflate};
  put_bytes(expected, *alone);
  EXPECT_EQ(*prefixed, expected);

  // Each chunk starts from the one before it: without that dictionary the
  // stream would grow by far more than the flushes' few bytes.
  const auto whole = encode_body(1, kCodecDeflate, payload);
  ASSERT_TRUE(whole);
  // Less the two bytes that encode_body puts before the stream.
  const std::size_t one_stream = whole->size() - 2;
  // The payload makes 21 chunks, 20 full and one of 123 bytes; 16 bytes for each gives 336 to
  // spare.
  EXPECT_LE(alone->size(), one_stream + 21 * 16) << "one stream: " << one_stream;
}

TEST(DeflateChunks, ChunksBelowTheSmallestSizeAreTakenAtTheSmallestSize) {
  const Bytes payload = text_payload(3 * kChunk);
  // A size of 1 is raised to 64 KiB, so both calls cut the payload into the same 3 chunks.
  const auto tiny = deflate_chunks(payload, {.chunk_bytes = 1, .threads = 4});
  const auto smallest = deflate_chunks(payload, {.chunk_bytes = kChunk, .threads = 4});
  ASSERT_TRUE(tiny && smallest);
  EXPECT_EQ(*tiny, *smallest);
  EXPECT_EQ(inflated(*tiny), payload);
}

} // namespace
} // namespace vorma::sync
