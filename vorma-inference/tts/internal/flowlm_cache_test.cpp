/*
 * Runs one table of shapes and pack figures through `check_cache_dims`, covering matches,
 * mismatches, free or empty axes and products that wrap.
 */
#include "vorma-inference/tts/internal/flowlm_cache.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::inference::tts::internal {
namespace {

TEST(CheckCacheDims, TheDeclaredCountMustEqualTheFiguresWithoutWrapping) {
  struct Case {
    std::string title;
    std::vector<std::int64_t> dims;
    std::uint64_t layers, cache_len, transformer_dim;
    bool fits;
    std::uint64_t want;
  };
  // A power of two this large wraps to exactly 0 with small factors: 2^62 x 4 is 2^64.
  constexpr std::int64_t k2e62 = std::int64_t{1} << 62;
  // In the first row both sides come to 1228800: 2 x 2 x 1 x 300 x 16 x 64 declared, and 2 x 2 x
  // 300 x 1024 wanted.
  const Case cases[] = {
      {"the fixture's cache", {2, 2, 1, 300, 16, 64}, 2, 300, 1024, true, 1228800},
      {"six layers of 1000", {6, 2, 1, 1000, 16, 64}, 6, 1000, 1024, true, 12288000},
      {"one position short", {6, 2, 1, 999, 16, 64}, 6, 1000, 1024, false, 12288000},
      {"no dimensions", {}, 2, 300, 1024, false, 1228800},
      {"a free axis", {2, 2, 1, -1, 16, 64}, 2, 300, 1024, false, 1228800},
      {"two free axes whose product is positive", {-1, -1, 2}, 1, 1, 1, false, 2},
      {"an empty axis", {2, 0, 1, 300, 16, 64}, 2, 300, 1024, false, 1228800},
      // 2^62 x 4 wraps to 0, which would match a pack of no layers.
      {"declared product wraps", {k2e62, 4}, 0, 300, 1024, false, 0},
      // 2 x 2^62 x 2 x 2 wraps to 0, which an empty axis would match.
      {"wanted count wraps", {0}, std::uint64_t{1} << 62, 2, 2, false, 0},
  };
  for (const Case& c : cases) {
    // Adds the row's title to a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.title);
    TtsMetadata metadata;
    metadata.flowlm_layers = c.layers;
    metadata.flowlm_cache_len = c.cache_len;
    metadata.transformer_dim = c.transformer_dim;
    const CacheDimsCheck check = check_cache_dims(c.dims, metadata);
    EXPECT_EQ(check.fits, c.fits);
    // Checked for rows that do not fit as well, because `want` is filled in either way and is
    // shown in error messages.
    EXPECT_EQ(check.want, c.want);
  }
}

} // namespace
} // namespace vorma::inference::tts::internal
