// The text a summary sends about a two-hour meeting: 1,400 lines of about
// 17,000 words from four speakers (a few lines unassigned or from the
// microphone), 20 screen texts, two tags and the user's notes, in a
// temporary library. Times `build_summary_inputs` on a profile of a remote
// kind (no local-model wait) and prints the meeting text's size in bytes and
// tokens (four bytes a token) against the built-in model's 32,768-token
// context, the Ollama options a call with it would ask for, and the calls a
// summary makes with it. Goal: well under a second (the user waits for it
// before the first token).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/ollama_native.h"
#include "app/llm/summarization_inputs.h"
#include "bench/bench_library.h"
#include "bench/counting_shell.h"
#include "bench/summary_meeting.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;

constexpr int kLines = 1400;
constexpr int kSpeakers = 4;
constexpr int kScreens = 20;
constexpr double kMeetingSeconds = 2 * 60 * 60;

// The built-in server's context (it is started with a fitted 32,768 tokens).
constexpr std::uint64_t kLocalContextTokens = 32768;
// The notes run's system message and built-in task, in bytes.
constexpr std::uint64_t kGuardBytes = 330;
constexpr std::uint64_t kBuiltinTaskBytes = 1422;
constexpr std::string_view kTaskSeparator = "\n\n--- Your task ---\n";

const std::string& kMeetingId = vorma::bench::summary_meeting_id();

void fill(database::DbPool& pool) {
  vorma::bench::write_summary_meeting(pool,
                                      {.lines = kLines,
                                       .speakers = kSpeakers,
                                       .screens = kScreens,
                                       .seconds = kMeetingSeconds,
                                       .seed = 11},
                                      vorma::bench::tag_summary_meeting);
}

struct Rig {
  vorma::testing::TempFolder dir{"vorma-summary-inputs-bench"};
  vorma::bench::CountingShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();

  Rig() {
    auto opened = database::open_library_database(dir.path());
    check_result(opened, "library");
    state->db = *opened;
    fill(*state->db);
    app.register_state(state);
  }
  ~Rig() { runtime.shutdown(); }
};

settings::LlmProfile remote_profile() {
  settings::LlmProfile profile;
  profile.id = "bench";
  profile.name = "Bench";
  profile.provider = settings::LlmProviderKind::OpenAi;
  return profile;
}

void print_figures(const llm::SummaryInputs& inputs) {
  const std::uint64_t bytes = inputs.text.size();
  const std::uint64_t tokens = bytes / 4;
  std::size_t words = 0;
  for (const auto& segment : inputs.segments)
    words +=
        static_cast<std::size_t>(std::count(segment.text.begin(), segment.text.end(), ' ')) + 1;
  const std::uint64_t user_bytes = bytes + kTaskSeparator.size() + kBuiltinTaskBytes;
  const std::uint64_t prompt_tokens = (kGuardBytes + user_bytes) / 4;
  const llm::OllamaOptions ollama =
      llm::ollama_options("llama3.1", kGuardBytes, user_bytes, bytes, std::nullopt);
  fmt::print("meeting: {} lines, {} words, {} screen texts\n", inputs.segments.size(), words,
             kScreens);
  fmt::print("meeting text: {} bytes, about {} tokens at four bytes a token\n", bytes, tokens);
  fmt::print("notes request (guard {} B + text + built-in task {} B): about {} tokens of the "
             "built-in model's {}: {}\n",
             kGuardBytes, kBuiltinTaskBytes, prompt_tokens, kLocalContextTokens,
             prompt_tokens < kLocalContextTokens ? "fits" : "does not fit");
  fmt::print("Ollama options of the notes call: num_ctx {}, num_predict {}\n", ollama.num_ctx,
             ollama.num_predict);
  fmt::print("a summary makes two model calls with this text: the notes, then the metadata\n");
}

void BM_BuildSummaryInputs(benchmark::State& state) {
  Rig rig;
  const settings::LlmProfile profile = remote_profile();
  std::optional<llm::SummaryInputs> last;
  for (auto _ : state) {
    auto inputs = llm::build_summary_inputs(rig.app, kMeetingId, profile, llm::KickReason::User);
    check_result(inputs, "build_summary_inputs");
    benchmark::DoNotOptimize(inputs->text.data());
    last = std::move(*inputs);
  }
  state.counters["text_bytes"] = static_cast<double>(last->text.size());
  state.counters["text_tokens"] = static_cast<double>(last->text.size() / 4);
  static bool printed = false;
  if (!printed) {
    printed = true;
    print_figures(*last);
  }
}
BENCHMARK(BM_BuildSummaryInputs)->Unit(benchmark::kMillisecond);

} // namespace
