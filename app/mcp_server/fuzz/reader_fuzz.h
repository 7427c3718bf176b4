// Runs one reader of outside input over the mutator's inputs: each must give
// a value or an error. An exception escaping the reader fails the test and
// names the input; a crash or undefined behaviour, which the sanitizers turn
// into an abort, prints the input's index and bytes first.
//
//   auto counts = fuzz_reader("strict JSON", kSeeds, [](std::string_view input) {
//     return parse_strict_json(input).has_value();
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace vorma::app::mcp_server::fuzz {

inline constexpr std::size_t kInputsPerReader = 100'000;
inline constexpr std::uint64_t kMutatorSeed = 0x5EED'0036;

// Answers true when the reader gave a value, false for an error.
using Reader = std::function<bool(std::string_view input)>;

struct ReaderCounts {
  std::size_t values = 0;
  std::size_t errors = 0;
};

ReaderCounts fuzz_reader(std::string_view reader, std::span<const std::string_view> seeds,
                         const Reader& read, std::size_t inputs = kInputsPerReader);

// The seeds are valid lines: each, unchanged, must read as a value. This keeps
// the mutated inputs close enough to reach past a reader's first check.
void expect_seeds_read(std::span<const std::string_view> seeds, const Reader& read);

// Names the input a reader is working on, for the crash report. Readers that
// pull their inputs themselves (a server loop) mark each as they take it.
void mark_current_input(std::string_view reader, std::size_t index, std::string_view input);

} // namespace vorma::app::mcp_server::fuzz
