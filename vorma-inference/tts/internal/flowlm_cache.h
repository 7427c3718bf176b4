// Whether the flow-LM step model's declared `cache` input holds as many values
// as the pack's figures say: 2 x flowlm_layers x flowlm_cache_len x
// transformer_dim.
//
//   auto check = check_cache_dims(model.input("cache")->dims, metadata);
//   if (!check.fits) fail("flowlm_step cache is {}, want {} elements", dims, check.want);
#pragma once

#include <cstdint>
#include <span>

#include "vorma-inference/tts/tts_metadata.h"

namespace vorma::inference::tts::internal {

struct CacheDimsCheck {
  bool fits = false;
  // The wanted count in 64-bit wrapping arithmetic, as error messages show it.
  std::uint64_t want = 0;
};

// Never fits without dimensions, with a free (negative) dimension, or when
// either product runs past 64 bits: a product that wrapped could match the
// other side and leave synthesis with a cache of another size than the model's.
CacheDimsCheck check_cache_dims(std::span<const std::int64_t> dims, const TtsMetadata& metadata);

} // namespace vorma::inference::tts::internal
