/*
 * Holds the safetensors reader to both sides of its contract: well-formed files must come back
 * with the same shapes, values and raw bytes, and damaged ones must be refused with an exact
 * message. Faults are made from raw header text, a changed header length, or offsets and data
 * sizes that disagree with the shape. Parsing rejects faults in the file's layout; the typed
 * readers then reject a missing name or another dtype. Messages are compared whole, so rewording
 * one in the reader means changing it here too.
 */
#include "vorma-inference/tts/safetensors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vorma-inference/tts/testing/safetensors_writer.h"

namespace vorma::inference::tts {
namespace {

using namespace vorma::inference::tts::testing;

// Data for a header that declares one F32 element. The count is needed because a std::string made
// from a plain literal of zero bytes would end at the first.
const std::string kFourZeros(4, '\0');

// Overrides the entry's byte range and leaves its shape and data alone, so the two can disagree.
SafetensorEntry with_offsets(SafetensorEntry entry, std::uint64_t begin, std::uint64_t end) {
  entry.data_offsets = std::pair(begin, end);
  return entry;
}

TEST(Safetensors, ReadsTensorsInFileOrderLittleEndian) {
  const std::string bytes = safetensors_bytes(
      {f32_tensor("text_emb", {2, 3}, {0.0f, -1.5f, 2.25f, 3e8f, -0.0f, 7.0f}),
       i64_tensor("offset", {3}, {716, -2, std::numeric_limits<std::int64_t>::max()}),
       f32_tensor("scalar", {}, {0.125f}), f32_tensor("none", {0, 4}, {})},
      {{"format", "pt"}});
  auto file = SafetensorsFile::parse(bytes);
  ASSERT_TRUE(file) << file.error().message;

  auto emb = read_tensor_f32(*file, "text_emb");
  ASSERT_TRUE(emb) << emb.error().display();
  EXPECT_EQ(emb->shape, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(emb->values, (std::vector<float>{0.0f, -1.5f, 2.25f, 3e8f, -0.0f, 7.0f}));
  auto offset = read_tensor_i64(*file, "offset");
  ASSERT_TRUE(offset) << offset.error().display();
  EXPECT_EQ(offset->shape, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(offset->values,
            (std::vector<std::int64_t>{716, -2, std::numeric_limits<std::int64_t>::max()}));
  // An empty shape is a product of no axes, which is 1, so a scalar holds one value; an axis of 0
  // makes the count 0 whatever the other axes are.
  EXPECT_EQ(read_tensor_f32(*file, "scalar")->values, std::vector<float>{0.125f});
  EXPECT_TRUE(read_tensor_f32(*file, "none")->values.empty());

  // The view keeps the format's dtype text and the exact bytes.
  auto view = file->tensor("offset");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->dtype, "I64");
  // Three I64 values of 8 bytes each. 716 is 0x02CC, so in little-endian order byte 0 is 0xCC and
  // byte 1 is 0x02.
  EXPECT_EQ(view->data.size(), 24u);
  EXPECT_EQ(std::to_integer<int>(view->data[0]), 716 & 0xFF);
  EXPECT_EQ(std::to_integer<int>(view->data[1]), 716 >> 8);
}

TEST(Safetensors, TensorLookupsSayWhatIsWrong) {
  auto file =
      SafetensorsFile::parse(safetensors_bytes({f16_tensor("text_emb", {2}, {1.0f, 2.0f}),
                                                i32_tensor("offset", {1}, {200}),
                                                f32_tensor("cache", {1}, {1.0f}),
                                                {"packed", "F4", {3}, "\x12\x34", std::nullopt}},
                                               {{"format", "pt"}}));
  // The file parses although "packed" has 2 bytes for 3 elements of F4, because the length of an
  // unknown dtype is not judged; only the typed reader refuses it.
  ASSERT_TRUE(file) << file.error().message;
  struct Case {
    const char* name;
    bool as_f32;
    const char* display;
  };
  const Case cases[] = {
      {"text_emb", true, "model load failed: tensor text_emb: F16, want F32"},
      {"offset", false, "model load failed: tensor offset: I32, want I64"},
      {"cache", false, "model load failed: tensor cache: F32, want I64"},
      {"packed", true, "model load failed: tensor packed: F4, want F32"},
      {"bos_emb", true, "model load failed: tensor bos_emb: no tensor named `bos_emb`"},
      // The metadata entry is not a tensor.
      {"__metadata__", false,
       "model load failed: tensor __metadata__: no tensor named `__metadata__`"},
  };
  for (const Case& c : cases) {
    // Each row must name a lookup that fails, since error() is taken without a test first.
    const std::string display = c.as_f32 ? read_tensor_f32(*file, c.name).error().display()
                                         : read_tensor_i64(*file, c.name).error().display();
    EXPECT_EQ(display, c.display) << c.name;
  }
}

TEST(Safetensors, RefusesBrokenFiles) {
  const std::string good = safetensors_bytes({f32_tensor("cache", {2}, {1.0f, 2.0f})});
  // Header and data together. The reader measures the header length against this sum, so one byte
  // more is already past the file.
  const std::uint64_t after_length = good.size() - 8;
  // Sound on its own with four bytes of data; written twice, it leaves the repeated key as the
  // only fault.
  const std::string entry = R"("t":{"dtype":"F32","shape":[1],"data_offsets":[0,4]})";
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // The huge length breaks both the cap and the file size and is reported as over the cap, so the
  // cap is tested first. The range 4 to 12 has the right 8 bytes for two floats but ends past the
  // data; 8 to 4 stays inside and only runs backwards. 2^62 floats take 2^64 bytes, which wraps to
  // 0 and would match the empty data, while 2^32 times 2^32 already overflows the element count.
  const Case cases[] = {
      {"no room for the length", std::string("\x04\0\0\0", 4),
       "safetensors file of 4 bytes is too short for its header length"},
      {"header past the file", with_header_length(good, after_length + 1),
       "safetensors header of " + std::to_string(after_length + 1) + " bytes is longer than the " +
           std::to_string(after_length) + " bytes after its length"},
      {"header over the cap", with_header_length(good, 100ull * 1024 * 1024 + 1),
       "safetensors header of 104857601 bytes is over the limit of 104857600 bytes"},
      {"huge length", with_header_length(good, ~0ull),
       "safetensors header of 18446744073709551615 bytes is over the limit of 104857600 bytes"},
      {"not JSON", safetensors_raw("{\"t\":", ""),
       "safetensors header: syntax error at byte 6: while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"repeated tensor", safetensors_raw("{" + entry + "," + entry + "}", kFourZeros),
       "safetensors header: repeated key `t`"},
      {"not an object", safetensors_raw("[]", ""), "safetensors header is not a JSON object"},
      {"entry not an object", safetensors_raw(R"({"t":[1]})", ""),
       "tensor `t`: header entry is not an object"},
      {"no dtype", safetensors_raw(R"({"t":{"shape":[1],"data_offsets":[0,4]}})", kFourZeros),
       "tensor `t`: dtype is not a text"},
      {"negative axis",
       safetensors_raw(R"({"t":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", kFourZeros),
       "tensor `t`: shape is not a list of sizes"},
      {"float axis",
       safetensors_raw(R"({"t":{"dtype":"F32","shape":[1.0],"data_offsets":[0,4]}})", kFourZeros),
       "tensor `t`: shape is not a list of sizes"},
      {"three offsets",
       safetensors_raw(R"({"t":{"dtype":"F32","shape":[1],"data_offsets":[0,4,8]}})", kFourZeros),
       "tensor `t`: data_offsets is not a pair of offsets"},
      {"range past the data",
       safetensors_bytes({with_offsets(f32_tensor("cache", {2}, {1.0f, 2.0f}), 4, 12)}),
       "tensor `cache`: bytes 4 to 12 leave the 8 bytes of data"},
      {"range backwards",
       safetensors_bytes({with_offsets(f32_tensor("cache", {0}, {}), 8, 4),
                          f32_tensor("pad", {2}, {1.0f, 2.0f})}),
       "tensor `cache`: bytes 8 to 4 leave the 8 bytes of data"},
      {"bytes short of the shape",
       safetensors_bytes({{"cache", "F32", {3}, std::string(8, '\0'), std::nullopt}}),
       "tensor `cache`: 8 bytes for shape [3] of F32"},
      {"bytes over the shape",
       safetensors_bytes({{"offset", "I64", {1}, std::string(12, '\0'), std::nullopt}}),
       "tensor `offset`: 12 bytes for shape [1] of I64"},
      // A shape whose byte size wraps to the real length must not pass.
      {"byte size wraps",
       safetensors_bytes({{"cache", "F32", {1ull << 62, 1}, std::string(0, '\0'), std::nullopt}}),
       "tensor `cache`: 0 bytes for shape [4611686018427387904, 1] of F32"},
      {"element count overflows",
       safetensors_bytes({{"cache", "U8", {1ull << 32, 1ull << 32}, "", std::nullopt}}),
       "tensor `cache`: shape [4294967296, 4294967296] holds too many elements"},
  };
  for (const Case& c : cases) {
    auto file = SafetensorsFile::parse(c.bytes);
    // Stops at the first file that is accepted, because the next line reads error(), which needs a
    // refusal.
    ASSERT_FALSE(file) << c.what;
    EXPECT_EQ(file.error().message, c.error) << c.what;
  }
  // A dtype the reader does not know is kept: its length cannot be judged.
  EXPECT_TRUE(SafetensorsFile::parse(safetensors_bytes({{"t", "F4", {5}, "\x01", std::nullopt}})));
}

TEST(Safetensors, DimsText) {
  EXPECT_EQ(dims_text(std::vector<std::uint64_t>{6, 2, 1, 999, 16, 64}), "[6, 2, 1, 999, 16, 64]");
  EXPECT_EQ(dims_text(std::vector<std::uint64_t>{7}), "[7]");
  // An empty shape, as a scalar has, still prints its brackets.
  EXPECT_EQ(dims_text({}), "[]");
}

} // namespace
} // namespace vorma::inference::tts
