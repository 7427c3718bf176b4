/*
 * Multiplies out both the declared dimensions and the pack's figures and compares the two counts,
 * tracking overflow separately from the products.
 */
#include "vorma-inference/tts/internal/flowlm_cache.h"

namespace vorma::inference::tts::internal {

CacheDimsCheck check_cache_dims(std::span<const std::int64_t> dims, const TtsMetadata& metadata) {
  const std::uint64_t factors[] = {metadata.flowlm_layers, metadata.flowlm_cache_len,
                                   metadata.transformer_dim};
  CacheDimsCheck check{.fits = !dims.empty(), .want = 2};
  for (std::uint64_t factor : factors)
    if (__builtin_mul_overflow(check.want, factor, &check.want)) check.fits = false;
  // __builtin_mul_overflow leaves the wrapped product behind, which is what is shown.
  std::int64_t product = 1;
  // The sign is tested per axis because two negative axes would multiply to a positive product.
  for (std::int64_t dim : dims)
    if (dim < 0 || __builtin_mul_overflow(product, dim, &product)) check.fits = false;
  // While `fits` still holds, `product` is non-negative, so the cast keeps its value.
  check.fits = check.fits && static_cast<std::uint64_t>(product) == check.want;
  return check;
}

} // namespace vorma::inference::tts::internal
