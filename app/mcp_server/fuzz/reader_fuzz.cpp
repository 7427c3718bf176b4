#include "app/mcp_server/fuzz/reader_fuzz.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <sanitizer/common_interface_defs.h>

#include "app/mcp_server/fuzz/input_mutator.h"

// An abort (an exception escaping a thread ends in one) gets the sanitizers'
// report too, and so the input that caused it.
extern "C" const char* __asan_default_options() { return "handle_abort=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

namespace vorma::app::mcp_server::fuzz {
namespace {

constexpr std::size_t kMaxReportedFailures = 5;

// What the sanitizers' death callback reports; written before each input.
struct CurrentInput {
  std::mutex mutex;
  std::string reader;
  std::size_t index = 0;
  std::string bytes;
};

CurrentInput& current_input() {
  static CurrentInput current;
  return current;
}

void report_current_input() {
  CurrentInput& current = current_input();
  const std::string shown = printable(current.bytes);
  std::fprintf(stderr, "\nfuzz: crashed on %s input #%zu: %s\n", current.reader.c_str(),
               current.index, shown.c_str());
}

} // namespace

void mark_current_input(std::string_view reader, std::size_t index, std::string_view input) {
  CurrentInput& current = current_input();
  std::lock_guard lock(current.mutex);
  current.reader = reader;
  current.index = index;
  current.bytes = input;
}

ReaderCounts fuzz_reader(std::string_view reader, std::span<const std::string_view> seeds,
                         const Reader& read, std::size_t inputs) {
  __sanitizer_set_death_callback(report_current_input);
  InputMutator mutator(seeds, kMutatorSeed);
  ReaderCounts counts;
  std::size_t failures = 0;
  for (std::size_t index = 0; index < inputs && failures < kMaxReportedFailures; ++index) {
    const std::string input = mutator.next();
    mark_current_input(reader, index, input);
    try {
      ++(read(input) ? counts.values : counts.errors);
    } catch (const std::exception& error) {
      ++failures;
      ADD_FAILURE() << reader << " threw \"" << error.what() << "\" on input #" << index << ": "
                    << printable(input);
    } catch (...) {
      ++failures;
      ADD_FAILURE() << reader << " threw a non-standard exception on input #" << index << ": "
                    << printable(input);
    }
  }
  std::printf("%.*s: %zu values, %zu errors\n", static_cast<int>(reader.size()), reader.data(),
              counts.values, counts.errors);
  return counts;
}

void expect_seeds_read(std::span<const std::string_view> seeds, const Reader& read) {
  for (std::string_view seed : seeds) {
    bool value = false;
    try {
      value = read(seed);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "threw \"" << error.what() << "\" on seed " << printable(seed);
      continue;
    }
    EXPECT_TRUE(value) << "seed refused: " << printable(seed);
  }
}

} // namespace vorma::app::mcp_server::fuzz
