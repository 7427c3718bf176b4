// Runs one reader of outside input over the mutator's inputs: each must give
// a value or an error. The inputs are shared among a few workers, each with a
// mutator of its own seed, so a run stays short. An exception escaping the
// reader fails the test and names the input; a crash or undefined behaviour,
// which the sanitizers turn into an abort, prints each worker's input first.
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
inline constexpr std::size_t kWorkers = 4;
inline constexpr std::uint64_t kMutatorSeed = 0x5EED'0036;

// The fixed seed of one worker's mutator.
constexpr std::uint64_t worker_seed(std::size_t worker) { return kMutatorSeed + worker; }

// Answers true when the reader gave a value, false for an error. Called from
// every worker at once.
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

// Names the input a worker is on, for the crash report. Readers that pull
// their inputs themselves (a server loop) mark each as they take it; the
// first mark also arms the report.
void mark_current_input(std::string_view reader, std::size_t worker, std::size_t index,
                        std::string_view input);

} // namespace vorma::app::mcp_server::fuzz
