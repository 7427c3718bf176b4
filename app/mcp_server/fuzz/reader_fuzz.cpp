/*
 * Splits a fuzz run over kWorkers threads and sums what their reads gave. Each worker draws from
 * its own mutator and copies each input into its slot of current_inputs() before reading it, so
 * the death callback can still print that input after a crash. Exceptions are caught, reported as
 * test failures and counted in one atomic that all workers check. The counts are summed only after
 * the threads have been joined.
 */
#include "app/mcp_server/fuzz/reader_fuzz.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sanitizer/common_interface_defs.h>

#include "app/mcp_server/fuzz/input_mutator.h"

// An abort (an exception escaping a thread ends in one) gets the sanitizers'
// report too, and so the inputs that led to it. Allocation stacks are kept
// short: recording them costs more than the readers themselves, and a report
// still shows the whole stack of the faulty access.
extern "C" const char* __asan_default_options() { return "handle_abort=1:malloc_context_size=3"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

namespace vorma::app::mcp_server::fuzz {
namespace {

constexpr std::size_t kMaxReportedFailures = 5;

// What the sanitizers' death callback reports: each worker's latest input.
struct CurrentInput {
  std::mutex mutex;
  std::string reader;
  std::size_t index = 0;
  std::string bytes;
  bool set = false;
};

std::array<CurrentInput, kWorkers>& current_inputs() {
  static std::array<CurrentInput, kWorkers> inputs;
  return inputs;
}

void report_current_inputs() {
  // A slot that is busy or was never marked is skipped: waiting for a lock its stopped holder
  // can't release would hang the report.
  for (std::size_t worker = 0; worker < kWorkers; ++worker) {
    CurrentInput& current = current_inputs()[worker];
    // The crash may have come while a worker held its slot.
    std::unique_lock lock(current.mutex, std::try_to_lock);
    if (!lock || !current.set) continue;
    const std::string shown = printable(current.bytes);
    std::fprintf(stderr, "\nfuzz: at the crash, %s worker %zu was on input #%zu: %s\n",
                 current.reader.c_str(), worker, current.index, shown.c_str());
  }
}

// Stops early once the workers together have reported enough failures.
void run_worker(std::string_view reader, std::span<const std::string_view> seeds,
                const Reader& read, std::size_t worker, std::size_t inputs,
                std::atomic<std::size_t>& failures, ReaderCounts& counts) {
  InputMutator mutator(seeds, worker_seed(worker));
  // The check and the later add are separate steps, so the limit is approximate: at 4 failures,
  // four workers may each pass it and fail once more, which ends at 8.
  for (std::size_t index = 0; index < inputs && failures.load() < kMaxReportedFailures; ++index) {
    const std::string input = mutator.next();
    // Must come before read(): a crash inside the reader leaves no later chance to record the
    // input.
    mark_current_input(reader, worker, index, input);
    try {
      ++(read(input) ? counts.values : counts.errors);
      // Skips the failure count below, which only the two catch blocks reach.
      continue;
    } catch (const std::exception& error) {
      ADD_FAILURE() << reader << " threw \"" << error.what() << "\" on worker " << worker
                    << "'s input #" << index << ": " << printable(input);
    } catch (...) {
      ADD_FAILURE() << reader << " threw a non-standard exception on worker " << worker
                    << "'s input #" << index << ": " << printable(input);
    }
    failures.fetch_add(1);
  }
}

} // namespace

void mark_current_input(std::string_view reader, std::size_t worker, std::size_t index,
                        std::string_view input) {
  static std::once_flag armed;
  std::call_once(armed, [] { __sanitizer_set_death_callback(report_current_inputs); });
  // The modulo keeps a caller's own numbering inside the array: worker 5 shares slot 1 and is
  // reported as worker 1.
  CurrentInput& current = current_inputs()[worker % kWorkers];
  std::lock_guard lock(current.mutex);
  current.reader = reader;
  current.index = index;
  current.bytes = input;
  current.set = true;
}

ReaderCounts fuzz_reader(std::string_view reader, std::span<const std::string_view> seeds,
                         const Reader& read, std::size_t inputs) {
  std::array<ReaderCounts, kWorkers> worker_counts;
  std::atomic<std::size_t> failures = 0;
  {
    // The jthreads join when this vector leaves the block, so the sums below read finished counts
    // without a lock.
    std::vector<std::jthread> workers;
    for (std::size_t worker = 0; worker < kWorkers; ++worker) {
      // The remainder goes to the first workers: 10 inputs over 4 workers give 3, 3, 2 and 2.
      const std::size_t share = inputs / kWorkers + (worker < inputs % kWorkers ? 1 : 0);
      workers.emplace_back([&, worker, share] {
        run_worker(reader, seeds, read, worker, share, failures, worker_counts[worker]);
      });
    }
  }
  ReaderCounts counts;
  for (const ReaderCounts& worker : worker_counts) {
    counts.values += worker.values;
    counts.errors += worker.errors;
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
      // Skips the check below, so a seed that throws is reported once.
      continue;
    }
    EXPECT_TRUE(value) << "seed refused: " << printable(seed);
  }
}

} // namespace vorma::app::mcp_server::fuzz
