// The MCP bridge round trip as an outside AI client sees it: a `tools/call`
// written to `vorma_mcp` (a child on pipes), forwarded over the bridge socket
// to the bridge host in this process, run on the 5,000-meeting,
// 1,000,000-line library, and answered back. Each benchmark reports the p50
// and p95 of its calls; the goal for a read tool is 20 ms. The first one
// calls every read tool in turn right after the library is written, while
// the pool still merges the line indexes, and reports each tool's p95; it
// prints the slowest tenth of its calls with where their time went (the
// tool's own work in the host, and its activity row's wait for the writer).
// Another, run alone, reports how long the merges that the library's write
// left due take to finish, and the longest merge step.
//
//   build/bench/vorma_bench_mcp_bridge --benchmark_filter=RightAfterTheWrite
//   build/bench/vorma_bench_mcp_bridge --benchmark_filter=IndexMergesAfterTheWrite
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/database/connection.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/mcp_bridge/host/listener.h"
#include "app/mcp_bridge/wire/bridge_socket.h"
#include "app/settings/store.h"
#include "bench/counting_shell.h"
#include "bench/meeting_library.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorma::Json;
using namespace vorma::app;

constexpr std::string_view kRareWord = "quixotically";

// One line at a time from a pipe.
class LineReader {
public:
  explicit LineReader(int fd) : fd_(fd) {}
  bool next(std::string& line) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

private:
  int fd_;
  std::string buffer_;
};

// `vorma_mcp` for the library, on pipes.
class ConsoleProgram {
public:
  explicit ConsoleProgram(const std::filesystem::path& db) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = VORMA_MCP_BIN;
    const std::string db_text = db.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--db"),
                    const_cast<char*>(db_text.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", program.c_str());
      std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    reader_ = std::make_unique<LineReader>(from_);
  }
  ~ConsoleProgram() {
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  void send(const Json& message) {
    const std::string line = message.dump() + "\n";
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(to_, line.data() + done, line.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  // The next answer (a message with an id); notifications are passed over.
  Json answer() {
    std::string line;
    while (reader_->next(line)) {
      Json message = Json::parse(line, nullptr, false);
      if (message.is_object() && message.contains("id")) return message;
    }
    std::fprintf(stderr, "vorma_mcp ended\n");
    std::abort();
  }

  void initialize() {
    send({{"jsonrpc", "2.0"},
          {"id", 0},
          {"method", "initialize"},
          {"params",
           {{"protocolVersion", "2025-06-18"},
            {"capabilities", Json::object()},
            {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}});
    (void)answer();
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }

private:
  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
  std::unique_ptr<LineReader> reader_;
};

// A rare word in three lines of one meeting, added once.
void plant_rare_word(vorma::bench::MeetingLibrary& library) {
  auto writer = library.pool->lock_writer();
  if (!writer) std::abort();
  const std::string& meeting = library.meeting_ids[1234];
  for (int i = 0; i < 3; ++i)
    (void)vorma::app::database::run_statement(
        writer->connection(),
        "INSERT OR IGNORE INTO segment (id, meetingId, source, text, startTime, endTime, "
        "createdAt) VALUES (?1, ?2, 'microphone', ?3, ?4, ?4 + 2, 1.7e9)",
        vorma::bench::fixture_id(9, static_cast<std::uint64_t>(i)), meeting,
        "we spoke " + std::string(kRareWord) + " about the plan", 10000.0 + i);
}

constexpr int kDictations = 200;

// Dictations for the dictation tools, added once.
void add_dictations(vorma::bench::MeetingLibrary& library) {
  auto writer = library.pool->lock_writer();
  if (!writer) std::abort();
  for (int i = 0; i < kDictations; ++i)
    (void)vorma::app::database::run_statement(
        writer->connection(),
        "INSERT OR IGNORE INTO dictation (id, text, createdAt, durationMs, wordCount, targetApp) "
        "VALUES (?1, ?2, ?3, 4000, 9, 'Mail')",
        vorma::bench::fixture_id(8, static_cast<std::uint64_t>(i)),
        "send the budget review to the design team " + std::to_string(i), 1.7e9 + i * 600.0);
}

// The host in this process and one console program connected to it.
struct Rig {
  std::unique_ptr<vorma::bench::MeetingLibrary> library = vorma::bench::build_meeting_library();
  vorma::bench::CountingShell shell;
  Runtime runtime{4, 64};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::filesystem::path socket;
  std::shared_ptr<mcp_bridge::BridgeListener> listener;
  std::unique_ptr<ConsoleProgram> console;
  int next_id = 1;

  Rig() {
    plant_rare_word(*library);
    add_dictations(*library);
    state->db = library->pool;
    // get-open-meeting answers with the meeting the main window shows.
    state->viewed_meeting = library->meeting_ids[1234];
    state->data_dir = library->dir;
    state->settings = std::make_shared<settings::SettingsStore>(
        library->dir / "bench-settings.json", settings::default_settings());
    app.register_state(state);
    auto path = mcp_bridge::bridge_socket_path(library->dir);
    if (!path) {
      std::fprintf(stderr, "no bridge socket: %s\n", path.error().message.c_str());
      std::abort();
    }
    socket = *path;
    mcp_bridge::BridgeListenerOptions options;
    // The idle connections of one benchmark outlive the 10 s request deadline.
    options.limits.request_deadline = std::chrono::hours(1);
    auto started = mcp_bridge::BridgeListener::start(app, socket, options);
    if (!started) std::abort();
    listener = *started;
    console = std::make_unique<ConsoleProgram>(library->dir / "vorma.sqlite");
    console->initialize();
  }
  ~Rig() {
    console.reset();
    listener->stop();
    runtime.shutdown();
  }

  Json call_message(int id, std::string_view tool, const Json& args) const {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", tool}, {"arguments", args}}}};
  }
};

Rig& rig() {
  static Rig built;
  return built;
}

void report(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// One call's work and row wait, in ms, from the host's log line
// "[mcp-bridge] call <tool>: work=<us>us row_wait=<us>us".
struct CallBreakdown {
  double work_ms = 0;
  double row_wait_ms = 0;
};

std::vector<CallBreakdown> call_breakdowns(const vorma::testing::LogCapture& logs) {
  std::vector<CallBreakdown> out;
  for (const auto& line : logs.lines()) {
    const std::string& m = line.message;
    if (!m.starts_with("[mcp-bridge] call ")) continue;
    const auto work = m.find(" work=");
    const auto wait = m.find(" row_wait=");
    if (work == std::string::npos || wait == std::string::npos) continue;
    out.push_back(
        {std::stod(m.substr(work + 6)) / 1000.0, std::stod(m.substr(wait + 10)) / 1000.0});
  }
  return out;
}

template <class Took>
void report_call_breakdown(benchmark::State& state, const vorma::testing::LogCapture& logs,
                           const std::vector<Took>& took) {
  const auto breakdowns = call_breakdowns(logs);
  if (breakdowns.size() != took.size()) {
    std::fprintf(stderr, "call breakdown: %zu host lines for %zu calls; not matched\n",
                 breakdowns.size(), took.size());
    return;
  }
  std::vector<std::size_t> order(took.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return took[a].ms > took[b].ms; });
  std::fprintf(stderr,
               "slowest tenth of the %zu calls (call, tool, round trip, tool work, "
               "row's writer wait; ms):\n",
               took.size());
  for (std::size_t k = 0; k < std::max<std::size_t>(1, order.size() / 10); ++k) {
    const auto i = order[k];
    std::fprintf(stderr, "  #%-4zu %-20s %7.2f %7.2f %7.2f\n", i, took[i].tool, took[i].ms,
                 breakdowns[i].work_ms, breakdowns[i].row_wait_ms);
  }
  std::vector<double> work, wait;
  for (const auto& b : breakdowns) {
    work.push_back(b.work_ms);
    wait.push_back(b.row_wait_ms);
  }
  std::sort(work.begin(), work.end());
  std::sort(wait.begin(), wait.end());
  const auto p95 = [](const std::vector<double>& v) {
    return v[std::min(v.size() - 1, v.size() * 95 / 100)];
  };
  state.counters["tool_work_p95_ms"] = p95(work);
  state.counters["row_wait_p95_ms"] = p95(wait);
  state.counters["row_wait_max_ms"] = wait.back();
}

// Every read tool, one call at a time in turn, from the moment the library is
// written (the first benchmark to run builds it) while the pool merges the
// segments of the line indexes its bulk write left: a read tool that waited
// for the writer would wait behind those steps. Reports each tool's p50 and
// p95 over its calls.
void BM_ReadToolsRightAfterTheWrite(benchmark::State& state) {
  auto& r = rig();
  const std::string& meeting = r.library->meeting_ids[1234];
  struct ReadCall {
    const char* counter;
    const char* tool;
    Json args;
    std::vector<double> ms;
  };
  std::vector<ReadCall> calls = {
      {"get_meeting", "get-meeting", {{"meeting_id", meeting}}, {}},
      {"get_transcript", "get-transcript", {{"meeting_id", meeting}}, {}},
      {"find_meetings", "find-meetings", {{"query", "Meeting 12"}}, {}},
      {"search_transcripts", "search-transcripts", {{"query", std::string(kRareWord)}}, {}},
      {"get_open_meeting", "get-open-meeting", Json::object(), {}},
      {"find_dictations", "find-dictations", {{"query", "budget"}}, {}},
      {"get_dictation", "get-dictation", {{"dictation_id", vorma::bench::fixture_id(8, 7)}}, {}},
  };
  constexpr int kRounds = 40;
  struct Took {
    const char* tool;
    double ms;
  };
  std::vector<Took> took;
  // The host logs each call's own work and its row's wait for the writer.
  vorma::testing::LogCapture logs;
  for (auto _ : state) {
    const auto started = Clock::now();
    for (int round = 0; round < kRounds; ++round)
      for (auto& call : calls) {
        const auto start = Clock::now();
        r.console->send(r.call_message(r.next_id++, call.tool, call.args));
        const Json answer = r.console->answer();
        call.ms.push_back(elapsed_ms(start));
        took.push_back({call.tool, call.ms.back()});
        if (answer.contains("error") || answer["result"].value("isError", false)) {
          state.SkipWithError(
              (std::string(call.tool) + ": " + answer.dump().substr(0, 300)).c_str());
          return;
        }
      }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
  double worst_p95 = 0;
  for (auto& call : calls) {
    std::sort(call.ms.begin(), call.ms.end());
    const double p95 = call.ms[std::min(call.ms.size() - 1, call.ms.size() * 95 / 100)];
    state.counters[std::string(call.counter) + "_p50_ms"] = call.ms[call.ms.size() / 2];
    state.counters[std::string(call.counter) + "_p95_ms"] = p95;
    worst_p95 = std::max(worst_p95, p95);
  }
  state.counters["worst_p95_ms"] = worst_p95;
  report_call_breakdown(state, logs, took);
}
BENCHMARK(BM_ReadToolsRightAfterTheWrite)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// How long the index merges that the library's bulk write left due take to
// finish, from its commit (with no call in between when run alone), and the
// pool's merge steps on the way: the longest one's time on the writer and
// its own processor time, and their sum.
void BM_IndexMergesAfterTheWrite(benchmark::State& state) {
  auto& r = rig();
  for (auto _ : state) {
    database::IndexUpkeepFigures merges;
    for (;;) {
      const auto taken = r.library->pool->take_index_upkeep_figures();
      merges.steps += taken.steps;
      merges.total_wall += taken.total_wall;
      merges.total_cpu += taken.total_cpu;
      merges.longest_wall = std::max(merges.longest_wall, taken.longest_wall);
      merges.longest_cpu = std::max(merges.longest_cpu, taken.longest_cpu);
      if (!taken.pending) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto ms = [](std::chrono::nanoseconds d) {
      return std::chrono::duration<double, std::milli>(d).count();
    };
    if (r.library->written_at)
      state.counters["merges_done_after_write_s"] =
          std::chrono::duration<double>(Clock::now() - *r.library->written_at).count();
    state.counters["merge_steps"] = static_cast<double>(merges.steps);
    state.counters["longest_merge_step_ms"] = ms(merges.longest_wall);
    state.counters["longest_merge_step_cpu_ms"] = ms(merges.longest_cpu);
    state.counters["merge_steps_cpu_ms"] = ms(merges.total_cpu);
    state.SetIterationTime(0.001);
  }
}
BENCHMARK(BM_IndexMergesAfterTheWrite)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One call at a time, end to end.
void BM_RoundTrip(benchmark::State& state, std::string tool, Json args) {
  auto& r = rig();
  const std::string& meeting = r.library->meeting_ids[1234];
  if (args.contains("meeting_id")) args["meeting_id"] = meeting;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    r.console->send(r.call_message(r.next_id++, tool, args));
    const Json answer = r.console->answer();
    const double took = elapsed_ms(start);
    if (answer.contains("error") || answer["result"].value("isError", false)) {
      state.SkipWithError(answer.dump().substr(0, 300).c_str());
      break;
    }
    state.SetIterationTime(took / 1000.0);
    ms.push_back(took);
  }
  report(state, ms);
}
BENCHMARK_CAPTURE(BM_RoundTrip, get_meeting, std::string("get-meeting"), Json{{"meeting_id", ""}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoundTrip, find_meetings, std::string("find-meetings"),
                  Json{{"query", "Meeting 12"}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoundTrip, get_transcript, std::string("get-transcript"),
                  Json{{"meeting_id", ""}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoundTrip, search_rare_word, std::string("search-transcripts"),
                  Json{{"query", std::string(kRareWord)}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Fifty get-meeting calls written at once; each call's time runs from the
// batch's start to its own answer.
void BM_FiftyConcurrentGetMeeting(benchmark::State& state) {
  auto& r = rig();
  constexpr int kCalls = 50;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::unordered_map<int, int> pending;
    for (int i = 0; i < kCalls; ++i) {
      const int id = r.next_id++;
      pending.emplace(id, i);
      r.console->send(
          r.call_message(id, "get-meeting", {{"meeting_id", r.library->meeting_ids[i * 97]}}));
    }
    while (!pending.empty()) {
      const Json answer = r.console->answer();
      pending.erase(answer["id"].get<int>());
      ms.push_back(elapsed_ms(start));
    }
    state.SetIterationTime(elapsed_ms(start) / 1000.0);
  }
  report(state, ms);
}
BENCHMARK(BM_FiftyConcurrentGetMeeting)->UseManualTime()->Unit(benchmark::kMillisecond);

// One get-meeting at a time while 49 other clients hold connections open
// without sending: they hold no thread of the host.
void BM_CallBesideIdleConnections(benchmark::State& state) {
  auto& r = rig();
  std::vector<int> idle;
  for (int i = 0; i < 49; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", r.socket.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    idle.push_back(fd);
  }
  const Json args = {{"meeting_id", r.library->meeting_ids[42]}};
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    r.console->send(r.call_message(r.next_id++, "get-meeting", args));
    (void)r.console->answer();
    const double took = elapsed_ms(start);
    state.SetIterationTime(took / 1000.0);
    ms.push_back(took);
  }
  for (const int fd : idle)
    ::close(fd);
  report(state, ms);
}
BENCHMARK(BM_CallBesideIdleConnections)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
