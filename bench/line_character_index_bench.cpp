// The writer's hold for one long line that the character index takes in: a
// line of 1,000, 10,000, 100,000 or 500,000 characters (the line edit's
// limit) inserted, or edited to another text of its kind, in Chinese and in
// mostly-English text with one Japanese character. Each time reported is the
// hold alone, from the writer handed over to the statement done (its
// triggers index the line in all three indexes); "CPU" is the thread's own
// processor time over each iteration's timed part (the hold and the taking
// of the writer), which a busy machine disturbs less.
//
// The library is made afresh in a temporary folder on each run.
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/text/limits.h"
#include "bench/bench_library.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-core/utf8.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;
using Clock = std::chrono::steady_clock;

enum Kind : std::int64_t { kChinese, kEnglishWithKana };

// `characters` characters of Chinese (common ideographs drawn at random), or
// of English words with one Hiragana character in the middle.
std::string line_text(Kind kind, std::size_t characters, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text;
  if (kind == kChinese) {
    std::uniform_int_distribution<std::uint32_t> ideograph(0x4E00, 0x4E00 + 2999);
    for (std::size_t i = 0; i < characters; ++i)
      vorma::append_utf8(text, static_cast<char32_t>(ideograph(rng)));
    return text;
  }
  static const char* kWords[] = {"the",  "budget", "roadmap", "we",     "should",
                                 "ship", "friday", "review",  "design", "numbers"};
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  while (text.size() < characters)
    (text += kWords[word(rng)]) += ' ';
  text.resize(characters);
  text.replace(characters / 2, 1, "の"); // one character: the length stays in characters
  return text;
}

struct Library {
  vorma::testing::TempFolder dir{"vorma-line-index-bench"};
  std::shared_ptr<database::DbPool> pool;
};

Library& library() {
  static std::unique_ptr<Library> built = [] {
    auto lib = std::make_unique<Library>();
    auto opened = database::open_library_database(lib->dir.path());
    check_result(opened, "open");
    lib->pool = *opened;
    auto writer = lib->pool->lock_writer();
    check_result(writer, "writer");
    check((*writer)->execute("INSERT INTO meeting (id, startedAt) VALUES ('m', 1)"), "meeting");
    return lib;
  }();
  return *built;
}

// Runs `sql` with `values` on the writer and gives back how long, in
// seconds, the writer was held for it.
template <class... Args>
double hold_writer(const char* what, std::string_view sql, const Args&... values) {
  auto writer = library().pool->lock_writer();
  check_result(writer, "writer");
  const auto start = Clock::now();
  check_result(database::run_statement(**writer, sql, values...), what);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::string_view kInsert =
    "INSERT INTO segment (id, meetingId, text, startTime, endTime, source, createdAt) "
    "VALUES (?1, 'm', ?2, 0, 1, 'microphone', 1)";
// The line edit's own statement.
constexpr std::string_view kUpdate =
    "UPDATE segment SET text = ?1, wordTimings = NULL WHERE id = ?2";

// A new line: its insert indexes it.
void BM_InsertLongLine(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto characters = static_cast<std::size_t>(state.range(1));
  const std::string text = line_text(kind, characters, 1);
  for (auto _ : state) {
    state.SetIterationTime(hold_writer("insert", kInsert, "long", text));
    state.PauseTiming();
    (void)hold_writer("delete", "DELETE FROM segment WHERE id = 'long'");
    state.ResumeTiming();
  }
}

// An edit to another text of the same kind and length: the old text leaves
// the index and the new one goes in.
void BM_EditLongLine(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto characters = static_cast<std::size_t>(state.range(1));
  const std::string texts[] = {line_text(kind, characters, 1), line_text(kind, characters, 2)};
  (void)hold_writer("insert", kInsert, "edited", texts[0]);
  std::size_t next = 1;
  for (auto _ : state) {
    state.SetIterationTime(hold_writer("edit", kUpdate, texts[next], "edited"));
    next ^= 1;
  }
  (void)hold_writer("delete", "DELETE FROM segment WHERE id = 'edited'");
}

void line_sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"english_with_kana", "characters"});
  for (const std::int64_t kind : {kChinese, kEnglishWithKana})
    for (const std::int64_t characters :
         {std::int64_t{1'000}, std::int64_t{10'000}, std::int64_t{100'000},
          static_cast<std::int64_t>(text::kMaxLineTextLength)})
      bench->Args({kind, characters});
  bench->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_InsertLongLine)->Apply(line_sizes);
BENCHMARK(BM_EditLongLine)->Apply(line_sizes);

} // namespace
