// A fixed-seed source of hostile inputs grown from valid example lines: bit
// flips, cuts, splices, repeated ranges and keys, invalid UTF-8, lone
// surrogate escapes, odd numbers and 100,000-level nesting, at the byte level
// and inside the parsed JSON value. The same seed gives the same inputs on
// every run, so a failing input is found again by its index.
//
//   InputMutator inputs(kSeedLines, /*seed=*/36);
//   for (int i = 0; i < 100000; ++i) reader(inputs.next());
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::app::mcp_server::fuzz {

inline constexpr std::size_t kDeepNesting = 100'000;

class InputMutator {
public:
  InputMutator(std::span<const std::string_view> seeds, std::uint64_t seed);

  // The next input: a seed changed by one to four mutations, now and then a
  // seed unchanged, one in 2,000 wrapped in `kDeepNesting` levels.
  std::string next();

private:
  std::uint64_t random();
  std::size_t below(std::size_t bound);
  bool one_in(std::size_t odds) { return below(odds) == 0; }
  const std::string& any_seed() { return seeds_[below(seeds_.size())]; }

  void mutate_bytes(std::string& text);
  // Changes one node of the parsed seed and writes the value out again.
  void mutate_value(std::size_t seed, std::string& text);
  void nest_deeply(std::string& text);

  std::vector<std::string> seeds_;
  // Discarded where a seed is not JSON.
  std::vector<Json> parsed_seeds_;
  std::uint64_t state_;
};

// The input as printable text: bytes outside ASCII's printable range as \xNN,
// cut after `limit` bytes.
std::string printable(std::string_view input, std::size_t limit = 300);

} // namespace vorma::app::mcp_server::fuzz
