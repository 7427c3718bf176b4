/*
 * Exercises encoding and decoding of message bodies, and the raw DEFLATE reader under them,
 * against fixed tables, size limits and seeded random damage. The helpers build inputs: one joins
 * head bytes to a payload, two produce bare DEFLATE streams, and one drains a stream through a
 * buffer of a chosen size. Body tests put a kind and codec in front of such a stream and compare
 * the whole result, error included. Stream tests feed the reader directly, where failures are
 * strings instead of error kinds.
 */
#include "vorma-core/error.h"
#include "vorma-sync-core/stream_io.h"
#include "vorma-sync-core/testing/byte_mutator.h"

#include <random>

#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

using K = SyncErrorKind;

Bytes body(std::initializer_list<std::uint8_t> head, ByteView rest = {}) {
  Bytes out(head);
  put_bytes(out, rest);
  return out;
}

// Borrows the real encoder and drops its two leading bytes, kind and codec, so what remains is the
// bare DEFLATE stream. Tests can then put a different head in front or damage the stream alone.
Bytes deflated(ByteView payload) {
  Bytes encoded = encode_body(1, kCodecDeflate, payload).value();
  return Bytes(encoded.begin() + 2, encoded.end());
}

// Raw DEFLATE of `size` zero bytes, compressed a piece at a time so that no
// test holds the inflated form.
Bytes deflated_zeros(std::size_t size) {
  // Negative window bits ask zlib for raw DEFLATE, without the zlib header and checksum that the
  // body decoder refuses.
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  Bytes buffer(1 << 16);
  std::size_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t take = std::min(left, zeros.size());
    left -= take;
    // The last piece carries Z_FINISH, even when it is full. For 64 MiB + 1, 64 full pieces leave
    // one byte, which goes in alone as the finishing piece; for size 0 a single empty piece
    // finishes the stream.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(take);
    // A completely filled output buffer may mean zlib has more to give, so the same piece
    // continues until some room is left over. Leaving earlier would let the next piece overwrite
    // next_in, or end the stream without its tail.
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.insert(out.end(), buffer.begin(), buffer.end() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

struct DecodeCase {
  const char* name;
  Bytes plaintext;
  SyncResult<DecodedBody> expected;
};

// Two bad fields in one head show which check comes first: {0, 3} must give Codec for the kind
// rather than Unsupported for codec 3, and {9, 1} must report kind 9 rather than the bad codec.
TEST(SyncCoreBodyStream, DecodesTheLayoutAndRefusesEachBadFieldInOrder) {
  const Bytes hello = {'h', 'i'};
  const DecodeCase cases[] = {
      {"empty", {}, sync_fail(K::Truncated)},
      {"one byte", {1}, sync_fail(K::Truncated)},
      {"kind 1 stored, no payload", {1, 0}, DecodedBody{1, {}}},
      {"kind 5 stored", body({5, 0}, hello), DecodedBody{5, hello}},
      {"kind 0", {0, 0}, sync_fail(K::Codec)},
      {"kind 0 before codec 3", {0, 3}, sync_fail(K::Codec)},
      {"kind 6", {6, 0}, sync_fail_unsupported(UnsupportedWhat::Kind, 6)},
      {"kind 9 before codec 1", {9, 1}, sync_fail_unsupported(UnsupportedWhat::Kind, 9)},
      {"codec 1", {1, 1}, sync_fail(K::Codec)},
      {"codec 3", {1, 3}, sync_fail_unsupported(UnsupportedWhat::Codec, 3)},
      {"codec 255", {1, 255}, sync_fail_unsupported(UnsupportedWhat::Codec, 255)},
      {"codec 2", body({2, 2}, deflated(hello)), DecodedBody{2, hello}},
      {"codec 2, empty stream", {2, 2}, sync_fail(K::Codec)},
      {"codec 2 cut before its final block",
       [&] {
         // Losing the last byte leaves the stream without its end. That counts as Codec, while
         // Truncated is what bodies shorter than two bytes get.
         Bytes b = body({1, 2}, deflated(Bytes(5000, 'x')));
         b.pop_back();
         return b;
       }(),
       sync_fail(K::Codec)},
      {"codec 2 and one byte more",
       [&] {
         Bytes b = body({1, 2}, deflated(hello));
         b.push_back(0);
         return b;
       }(),
       sync_fail(K::Codec)},
      {"codec 2 with a zlib wrapper", body({1, 2}, Bytes{0x78, 0x01, 0x01, 0x00, 0x00, 0xff, 0xff}),
       sync_fail(K::Codec)},
  };
  for (const auto& c : cases) {
    // The const lvalue selects the view overload; the temporary copy on the next line selects the
    // one that takes the buffer over. Both must agree.
    EXPECT_EQ(read_body_to_end(c.plaintext), c.expected) << c.name;
    EXPECT_EQ(read_body_to_end(Bytes(c.plaintext)), c.expected) << c.name << ", handed over";
    if (c.plaintext.size() >= 2 && c.expected)
      EXPECT_EQ(read_body_head(c.plaintext)->kind, c.expected->kind) << c.name;
  }
}

TEST(SyncCoreBodyStream, EncodesBothCodecsAndRefusesTheOthers) {
  Bytes payload(100000);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>(i % 7);
  for (std::uint8_t codec : {kCodecStored, kCodecDeflate}) {
    auto encoded = encode_body(3, codec, payload);
    ASSERT_TRUE(encoded);
    EXPECT_EQ((*encoded)[0], 3);
    EXPECT_EQ((*encoded)[1], codec);
    EXPECT_EQ(read_body_to_end(*encoded), (DecodedBody{3, payload})) << int(codec);
  }
  // The payload repeats every 7 bytes, so a working compressor must get 100000 bytes below 10000.
  // Output stored under the deflate codec would pass the round trip but fail here.
  EXPECT_LT(encode_body(3, kCodecDeflate, payload)->size(), payload.size() / 10);
  for (std::uint8_t codec : {1, 3})
    EXPECT_EQ(encode_body(1, codec, payload), sync_fail(K::Codec)) << int(codec);
}

TEST(SyncCoreBodyStream, AcceptsExactly64MiBOfPayloadStoredOrInflated) {
  for (std::size_t size : {kMaxBodyPayload, kMaxBodyPayload + 1}) {
    const bool fits = size == kMaxBodyPayload;
    Bytes stored = {1, 0};
    // The limit applies to the payload, so the two head bytes come on top: the largest accepted
    // stored plaintext is 67108866 bytes.
    stored.resize(2 + size, 0xab);
    auto from_stored = read_body_to_end(stored);
    EXPECT_EQ(from_stored.has_value(), fits) << size;
    if (fits)
      EXPECT_EQ(from_stored->payload.size(), size);
    else
      EXPECT_EQ(from_stored.error().kind, K::TooLarge);

    // Moving is fine here because from_stored came from the view overload and holds its own
    // payload, and `stored` is not used again.
    EXPECT_EQ(read_body_to_end(std::move(stored)), from_stored) << size << ", handed over";

    auto from_deflate = read_body_to_end(body({1, 2}, deflated_zeros(size)));
    EXPECT_EQ(from_deflate.has_value(), fits) << size;
    if (fits)
      EXPECT_EQ(from_deflate->payload.size(), size);
    else
      EXPECT_EQ(from_deflate.error().kind, K::TooLarge);
  }
}

// Past a megabyte of compressed bytes the inflated body is reserved whole
// rather than grown: the same payloads and the same refusal either side.
TEST(SyncCoreBodyStream, InflatesLargeCompressedBodiesLikeSmallOnes) {
  // Random bytes hardly compress, so the compressed size stays close to the payload size and
  // passes a megabyte, which repetitive data of these lengths would not.
  std::mt19937 random(7);
  Bytes noise(kMaxBodyPayload + 1);
  for (auto& byte : noise)
    byte = static_cast<std::uint8_t>(random());
  for (std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 100, std::size_t{3} << 20,
                           kMaxBodyPayload, kMaxBodyPayload + 1}) {
    const ByteView payload = ByteView(noise).first(size);
    const Bytes compressed = deflated(payload);
    auto read = read_body_to_end(body({2, 2}, compressed));
    if (size > kMaxBodyPayload) {
      EXPECT_EQ(read, sync_fail(K::TooLarge)) << size;
      continue;
    }
    ASSERT_TRUE(read) << size;
    EXPECT_EQ(read->kind, 2);
    EXPECT_TRUE(std::ranges::equal(read->payload, payload)) << size;
  }
}

TEST(SyncCoreBodyStream, StopsInflatingABombJustPastTheLimit) {
  // 256 MiB of zeros in a few hundred kilobytes: refused after 64 MiB + 1 of output.
  EXPECT_EQ(read_body_to_end(body({1, 2}, deflated_zeros(std::size_t{1} << 28))),
            sync_fail(K::TooLarge));
}

// Returns the joined output, or the first failure, in which case the bytes read before it are
// dropped. `buffer_size` must be at least 1, as read() requires.
std::expected<Bytes, std::string> inflate_all(ByteView input, std::size_t buffer_size) {
  InflateStream stream(input);
  Bytes out;
  Bytes buffer(buffer_size);
  while (true) {
    VORMA_ASSIGN_OR_RETURN(auto got, stream.read(buffer));
    if (got == 0) return out;
    // Only the first `got` bytes are new; the rest of the buffer may still hold an earlier read's
    // data.
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

TEST(SyncCoreInflateStream, ReadsInAnyBufferSizeAndNamesEachFailure) {
  // Longer than the largest buffer below, 65536, so even that one needs more than one read.
  Bytes payload(70000);
  std::mt19937 random(3);
  for (auto& b : payload)
    b = static_cast<std::uint8_t>(random() % 16);
  const Bytes good = deflated(payload);
  const struct {
    const char* name;
    Bytes input;
    std::expected<Bytes, std::string> expected;
  } cases[] = {
      {"whole stream", good, payload},
      {"empty final block", {0x03, 0x00}, Bytes{}},
      {"no input", {}, std::unexpected("truncated")},
      {"cut in half",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
       std::unexpected("truncated")},
      {"one byte after the final block",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }(),
       std::unexpected("bytes after the final block")},
      {"reserved block type", {0x07, 0x00}, std::unexpected("corrupt")},
      {"stored block with a bad length check",
       {0x01, 0x05, 0x00, 0x00, 0x00},
       std::unexpected("corrupt")},
  };
  for (const auto& c : cases)
    for (std::size_t buffer_size : {1u, 100u, 65536u})
      EXPECT_EQ(inflate_all(c.input, buffer_size), c.expected)
          << c.name << ", buffer " << buffer_size;
}

TEST(SyncCoreInflateStream, AfterTheEndOnlyTheEndOrTheExtraBytesFailureComes) {
  Bytes input = deflated(Bytes{'a'});
  Bytes buffer(16);
  InflateStream ended(input);
  EXPECT_EQ(ended.read(buffer), 1u);
  EXPECT_EQ(ended.read(buffer), 0u);
  EXPECT_EQ(ended.read(buffer), 0u);

  // `ended` is finished with by now: growing `input` may move the bytes it was given a view of.
  input.push_back(9);
  InflateStream extra(input);
  // The valid data is still delivered first; the extra byte is reported on the following read, and
  // again on later ones.
  EXPECT_EQ(extra.read(buffer), 1u);
  EXPECT_EQ(extra.read(buffer), std::unexpected(std::string("bytes after the final block")));
  EXPECT_EQ(extra.read(buffer), std::unexpected(std::string("bytes after the final block")));
}

// --- bounded random input ----------------------------------------------------

TEST(SyncCoreBodyStreamRandomInput, MutatedBodiesGiveOnlyTheBodyErrors) {
  testing::ByteMutator mutator(20261230);
  Bytes text(20000);
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<std::uint8_t>("the quick brown fox "[i % 20] + (i / 997) % 3);
  // Rounds take these in turn, 1000 each: a long deflated body, a stored one and a deflated empty
  // one.
  const Bytes samples[] = {*encode_body(1, kCodecDeflate, text),
                           *encode_body(4, kCodecStored, text),
                           *encode_body(5, kCodecDeflate, Bytes{})};
  for (int round = 0; round < 3000; ++round) {
    const Bytes input = mutator.mutate(samples[round % 3]);
    auto decoded = read_body_to_end(input);
    // An edit can leave a decodable body, for example one changed byte in a stored payload, so
    // success is accepted and only the kind of failure is checked.
    if (decoded) continue;
    const K kind = decoded.error().kind;
    EXPECT_TRUE(kind == K::Truncated || kind == K::Codec || kind == K::Unsupported ||
                kind == K::TooLarge)
        << round << ": " << decoded.error().text();
  }
}

TEST(SyncCoreInflateStreamRandomInput, MutatedStreamsGiveOnlyTheFourFailures) {
  std::mt19937 random(7);
  Bytes text(30000);
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<std::uint8_t>(random() % 5 == 0 ? random() : 'a' + i % 3);
  const Bytes sample = deflated(text);
  testing::ByteMutator mutator(7);
  for (int round = 0; round < 3000; ++round) {
    // Buffer sizes run from 1 to 5000; the added 1 keeps out the empty buffer that read() does not
    // allow.
    auto out = inflate_all(mutator.mutate(sample), 1 + mutator.random()() % 5000);
    if (out) {
      // Damaged streams may inflate to something other than the 30000 original bytes, so the check
      // is a ceiling of 1 MiB, not equality.
      EXPECT_LE(out->size(), 1u << 20) << round;
      continue;
    }
    const std::string& why = out.error();
    EXPECT_TRUE(why == "corrupt" || why == "truncated" || why == "stalled" ||
                why == "bytes after the final block")
        << round << ": " << why;
  }
}

} // namespace
} // namespace vorma::sync
