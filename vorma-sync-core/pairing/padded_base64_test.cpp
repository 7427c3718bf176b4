/*
 * Tests the decoder with a table of fixed texts and by reading back what base64_encode writes for
 * pseudo-random bytes.
 */
#include "vorma-sync-core/pairing/padded_base64.h"

#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/base64.h"

namespace vorma::sync {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(SyncCorePaddedBase64, ReadsOnlyTheTextTheEncoderWrites) {
  struct Case {
    std::string_view text;
    std::optional<Bytes> bytes;
  };
  // In "Zh==" the h is 33, one more than the g of "Zg==", so a stray low bit is set; a lenient
  // decoder would return "f" for both.
  const Case cases[] = {
      {"", Bytes{}},
      {"Zg==", bytes_of("f")},
      {"Zm8=", bytes_of("fo")},
      {"Zm9v", bytes_of("foo")},
      {"Zm9vYg==", bytes_of("foob")},
      {"+/8=", Bytes{0xfb, 0xff}},
      {"Zg", std::nullopt},  // padding left out
      {"Zg=", std::nullopt}, // padding cut short
      {"Zm8", std::nullopt},
      {"Zh==", std::nullopt}, // unused bits not zero
      {"Zm9=", std::nullopt},
      {"Z===", std::nullopt}, // no byte ends after one character
      {"====", std::nullopt},
      {"Zg==Zg==", std::nullopt}, // padding inside the text
      {"Z=g=", std::nullopt},
      {"Zm=v", std::nullopt},
      {"-_8=", std::nullopt},   // the URL-safe alphabet
      {"Zm9v\n", std::nullopt}, // white space
      {"Zm 9v", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_padded_base64(c.text), c.bytes) << c.text;
}

TEST(SyncCorePaddedBase64, ReadsBackWhatTheEncoderWrote) {
  // The C++ standard fixes this generator's output for a given seed, so a failure repeats with the
  // same bytes on every run.
  std::mt19937 random(0xb64);
  // Sizes 0 to 69 cover all three remainders modulo 3, and so texts with no, one and two padding
  // signs.
  for (std::size_t size = 0; size < 70; ++size) {
    Bytes bytes(size);
    for (auto& b : bytes)
      b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(decode_padded_base64(base64_encode(bytes)), bytes) << size;
  }
}

} // namespace
} // namespace vorma::sync
