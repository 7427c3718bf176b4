/*
 * Builds recording headers in memory and checks what the reader makes of them, mostly by the kind
 * of the refusal. The header tests start from one good JSON object, change a single thing, put a
 * length in front and read the bytes with a fixed clock, so length, version, field and
 * start-window checks run together as one path. The staged payload is then compared as exact text
 * and read back. The last two tests feed seeded mutations to both decoders and look at which
 * refusals come out.
 */
#include "vorma-sync-core/exchange/recording_meta.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::sync {
namespace {

using K = SyncErrorKind;
using nlohmann::ordered_json;

// Fixed, so the start window does not move with the real clock. The good header starts 10,000,000
// ms before it, a little under three hours.
constexpr std::uint64_t kNow = 1'767'000'000'000;

// Holds both optional keys as well, so a test can change or erase a key without adding it first.
// Each call builds a new object, and a test's edits stay its own.
ordered_json good_meta() {
  return ordered_json{{"v", 1},
                      {"meeting_id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                      {"started_at_ms", 1'766'990'000'000},
                      {"duration_ms", 60'000},
                      {"filename", "Recording 12.m4a"},
                      {"source", "phone"},
                      {"platform", "ios"},
                      {"device_model", "iPhone 15"}};
}

// The declared length is separate from the text so that a test can announce more bytes than it
// supplies.
Bytes header_bytes(std::string_view json, std::uint32_t declared) {
  Bytes out;
  out.reserve(4 + json.size());
  // Big-endian, the highest byte first: 4096 becomes 00 00 10 00. The counter must be signed, as
  // the loop ends when it reaches -8.
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(declared >> shift));
  for (char c : json)
    out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

Bytes header_bytes(std::string_view json) {
  return header_bytes(json, static_cast<std::uint32_t>(json.size()));
}

// The reader is dropped on return, so a test that cares where reading stopped has to make its own.
SyncResult<RecordingMeta> read_header(const Bytes& content) {
  MemoryReader reader(content);
  return read_recording_header(reader, kNow);
}

// No value means the header was accepted. This lets a case table hold acceptance and each kind of
// refusal in one field.
std::optional<K> refusal_of(const ordered_json& meta) {
  auto read = read_header(header_bytes(meta.dump()));
  if (read) return std::nullopt;
  return read.error().kind;
}

TEST(RecordingMetaTest, AGoodHeaderReadsAndLeavesTheAudio) {
  const std::string json = good_meta().dump();
  Bytes content = header_bytes(json);
  // Added after the length was written, so the declared length does not cover it and it counts as
  // audio.
  content.push_back(0xAA);
  MemoryReader reader(content);
  auto meta = read_recording_header(reader, kNow);
  ASSERT_TRUE(meta) << meta.error().text();
  EXPECT_EQ(meta->meeting_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(meta->platform, RecordingPlatform::Ios);
  EXPECT_EQ(meta->device_model, "iPhone 15");
  std::array<std::uint8_t, 4> rest{};
  // There is room for four bytes but only one is left. A count of 1 shows that the reader stopped
  // right behind the JSON: stopping early would give more bytes, reading on would give 0.
  EXPECT_EQ(reader.read(rest).value(), 1u);
  EXPECT_EQ(rest[0], 0xAA);
}

TEST(RecordingMetaTest, FieldRulesAtTheirEdges) {
  struct Case {
    const char* what;
    const char* key;
    ordered_json value;
    std::optional<K> refusal;
  };
  const std::string name200(200, 'n');
  const std::string name201(201, 'n');
  // Limits are tried on both sides, such as 86,400,000 ms accepted and 86,400,001 refused. The
  // dashless id is padded to 36 characters, the length of a real UUID, so its length alone cannot
  // refuse it. Literals are split after a hex escape because a following "a" or "b" is itself a
  // hex digit and would be taken into the escape.
  const std::vector<Case> cases = {
      {"start before 2020", "started_at_ms", 1'577'836'799'999ull, K::Codec},
      {"start at 2020", "started_at_ms", 1'577'836'800'000ull, std::nullopt},
      {"start a day ahead", "started_at_ms", kNow + 86'400'000, std::nullopt},
      {"start past a day ahead", "started_at_ms", kNow + 86'400'001, K::Codec},
      {"a day long", "duration_ms", 86'400'000, std::nullopt},
      {"over a day long", "duration_ms", 86'400'001, K::Codec},
      {"negative duration", "duration_ms", -1, K::Codec},
      {"200 characters", "filename", name200, std::nullopt},
      {"201 characters", "filename", name201, K::Codec},
      {"200 characters of two bytes", "filename",
       [] {
         std::string s;
         // Two bytes per character make 400 bytes in all, which shows that the limit of 200 counts
         // characters and not bytes.
         for (int i = 0; i < 200; ++i)
           s += "\xc3\xa9";
         return s;
       }(),
       std::nullopt},
      {"empty name", "filename", "", K::Codec},
      {"dot", "filename", ".", K::Codec},
      {"dot dot", "filename", "..", K::Codec},
      {"slash", "filename", "a/b.m4a", K::Codec},
      {"backslash", "filename", "a\\b.m4a", K::Codec},
      {"tab", "filename", "a\tb", K::Codec},
      {"C1 control", "filename",
       "a\xc2\x85"
       "b",
       K::Codec},
      {"zero width space", "filename",
       "a\xe2\x80\x8b"
       "b",
       K::Codec},
      {"word joiner U+2060", "filename",
       "a\xe2\x81\xa0"
       "b",
       K::Codec},
      {"U+2065", "filename",
       "a\xe2\x81\xa5"
       "b",
       K::Codec},
      {"tag character", "filename",
       "a\xf3\xa0\x80\xa1"
       "b",
       K::Codec},
      {"byte order mark", "filename",
       "\xef\xbb\xbf"
       "a",
       K::Codec},
      {"model with leading space", "device_model", " Pixel", K::Codec},
      {"model with trailing no-break space", "device_model", "Pixel\xc2\xa0", K::Codec},
      {"model trimmed", "device_model", "Pixel 8", std::nullopt},
      {"model null", "device_model", nullptr, std::nullopt},
      {"model empty", "device_model", "", K::Codec},
      {"model of 65", "device_model", std::string(65, 'm'), K::Codec},
      {"upper-case uuid", "meeting_id", "0F8FAD5B-D9CB-469F-A165-70867728950E", K::Codec},
      {"uuid without dashes", "meeting_id", "0f8fad5bd9cb469fa16570867728950e0000", K::Codec},
      {"watch", "source", "watch", std::nullopt},
      {"tablet", "source", "tablet", K::Codec},
      {"android", "platform", "android", std::nullopt},
      {"windows", "platform", "windows", K::Codec},
      {"v as text", "v", "1", K::Codec},
      {"v 256", "v", 256, K::Codec},
  };
  for (const auto& c : cases) {
    ordered_json meta = good_meta();
    // Replaces a key the good header already has, in a fresh copy, so the changed value is the
    // only possible cause of a refusal.
    meta[c.key] = c.value;
    EXPECT_EQ(refusal_of(meta), c.refusal) << c.what;
  }
}

TEST(RecordingMetaTest, VersionsAndTheHeaderLength) {
  ordered_json v0 = good_meta();
  // 0 lies within the range the version probe takes, so the refusal comes from the field rules.
  // The 256 in the table above fails in the probe itself.
  v0["v"] = 0;
  EXPECT_EQ(refusal_of(v0), K::Codec);
  ordered_json v2 = good_meta();
  v2["v"] = 2;
  v2.erase("meeting_id"); // a newer header need not read as this one
  auto newer = read_header(header_bytes(v2.dump()));
  ASSERT_FALSE(newer);
  // Without its meeting id this header would be Codec if it were decoded in full. Getting the
  // version refusal proves that the probe comes first.
  EXPECT_EQ(newer.error().text(), "needs a newer version: Recording(2)");

  EXPECT_EQ(read_header(header_bytes("", 0)).error().kind, K::Codec);
  // 4,097 spaces are no JSON either, so TooLarge rather than Codec shows that the length is judged
  // before the text is parsed.
  EXPECT_EQ(read_header(header_bytes(std::string(4097, ' '))).error().kind, K::TooLarge);
  // 4,096 bytes is a length the reader takes: padding with white space keeps the JSON.
  std::string padded = good_meta().dump();
  padded.append(4096 - padded.size(), ' ');
  EXPECT_TRUE(read_header(header_bytes(padded)));
  // Content that stops inside the header.
  const std::string json = good_meta().dump();
  // Declares the whole length but supplies ten bytes, so the content ends in the middle of the
  // JSON.
  EXPECT_EQ(read_header(header_bytes(json.substr(0, 10), json.size())).error().kind, K::Codec);
}

TEST(RecordingMetaTest, MissingRepeatedAndUnknownKeys) {
  ordered_json missing = good_meta();
  missing.erase("source");
  EXPECT_EQ(refusal_of(missing), K::Codec);
  ordered_json unknown = good_meta();
  // The value is an object, so skipping an unknown key has to step over a nested value as well.
  unknown["later"] = {{"x", 1}};
  EXPECT_EQ(refusal_of(unknown), std::nullopt);
  ordered_json optional_gone = good_meta();
  optional_gone.erase("platform");
  optional_gone.erase("device_model");
  EXPECT_EQ(refusal_of(optional_gone), std::nullopt);
  std::string repeated = good_meta().dump();
  // Edited as text because a JSON object in memory keeps one value per key. The insertion goes in
  // front of the closing brace, and "watch" is a valid source, so only the repetition can be
  // refused.
  repeated.insert(repeated.size() - 1, ",\"source\":\"watch\"");
  EXPECT_EQ(read_header(header_bytes(repeated)).error().kind, K::Codec);
}

TEST(RecordingMetaTest, StagedRecordingKeepsItsKeyOrderAndReadsBack) {
  RecordingMeta meta = decode_recording_meta(good_meta().dump()).value();
  // Leaves one optional field empty: its key must be missing from the text below, not written as
  // null.
  meta.device_model.reset();
  std::array<std::uint8_t, 16> id{};
  id.fill(0xab);
  const StagedRecording staged{meta, staged_file_name(id)};
  const std::string text = encode_staged_recording(staged);
  EXPECT_EQ(text, "{\"meta\":{\"v\":1,\"meeting_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
                  "\"started_at_ms\":1766990000000,\"duration_ms\":60000,"
                  "\"filename\":\"Recording 12.m4a\",\"source\":\"phone\",\"platform\":\"ios\"},"
                  "\"file\":\"abababababababababababababababab.m4a\"}");
  EXPECT_EQ(decode_staged_recording(text).value(), staged);
  // The inner array stops after the platform, so a missing last element reads as no device model.
  const std::string as_array =
      "[[1,\"0f8fad5b-d9cb-469f-a165-70867728950e\",1766990000000,60000,\"Recording 12.m4a\","
      "\"phone\",\"ios\"],\"abababababababababababababababab.m4a\"]";
  EXPECT_EQ(decode_staged_recording(as_array).value(), staged);
  EXPECT_FALSE(decode_staged_recording("{\"meta\":{},\"file\":\"x\"}"));
  // Cuts off the closing brace and adds a second "file" key, which must be refused although both
  // values are strings.
  EXPECT_FALSE(decode_staged_recording(text.substr(0, text.size() - 1) + ",\"file\":\"y\"}"));
}

// Seeded mutations of a good header: the reader only refuses, with the
// refusals a header can give, and never reads past what it declared.
TEST(RecordingMetaRandomInput, MutatedHeadersGiveOnlyRefusals) {
  const std::string json = good_meta().dump();
  Bytes good = header_bytes(json);
  good.insert(good.end(), {1, 2, 3});
  testing::ByteMutator mutator(0x7ec0);
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    // The second argument is the length of the header, without the three audio bytes at the end.
    const Bytes bad = mutator.mutate(good, good.size() - 3);
    auto read = read_header(bad);
    if (read) {
      ++accepted;
      // A mutation may still leave a good header, for instance with another letter in the
      // filename. Whatever is accepted must also hold up against the field rules on their own.
      EXPECT_TRUE(validate_recording_meta(*read));
      continue;
    }
    const K kind = read.error().kind;
    // Io is left out on purpose: it stands for a failing reader, and bytes in memory should not
    // give one.
    EXPECT_TRUE(kind == K::Codec || kind == K::TooLarge || kind == K::Unsupported)
        << read.error().debug_form();
  }
  // At least one round must end in a refusal, or the mutations would have tested nothing.
  EXPECT_LT(accepted, 4000);
}

TEST(RecordingMetaRandomInput, MutatedStagedPayloadsDecodeOrRefuse) {
  const RecordingMeta meta = decode_recording_meta(good_meta().dump()).value();
  const std::string text = encode_staged_recording({meta, "x.m4a"});
  const Bytes good(text.begin(), text.end());
  testing::ByteMutator mutator(0x57a9);
  for (int round = 0; round < 3000; ++round) {
    const Bytes bad = mutator.mutate(good);
    // The view points into this round's bytes, which live until the end of the loop body.
    auto read = decode_staged_recording({reinterpret_cast<const char*>(bad.data()), bad.size()});
    if (!read) {
      EXPECT_EQ(read.error().kind, K::Codec);
    }
  }
}

} // namespace
} // namespace vorma::sync
