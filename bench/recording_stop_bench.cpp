// Stopping a 60-minute two-lane recording with 1,200 stored lines: from the
// stop handler (what `engine_stop_session` runs once the workers finished)
// to "post-stop: completed", beside the session encoder's flush of a
// recording's last second. Goal: the stop ends a few seconds beyond the flush
// at most (stop_ms - flush_ms well under a few thousand).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/audio_capture/mp3_encoder/encoder.h"
#include "app/audio_capture/mp3_encoder/mixer.h"
#include "app/database/pool.h"
#include "app/engine/persistence/stop.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "bench/bench_library.h"
#include "bench/counting_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma::app;
using namespace vorma::app::audio_capture::mp3_encoder;
namespace fs = std::filesystem;

// Sets both the length of the encoded audio and the span the stored lines are spread over, so the
// two stay in step when it changes.
constexpr std::uint64_t kRecordingSeconds = 60 * 60;
constexpr int kLines = 1200;
constexpr std::size_t kBlock = 160; // the capture's 10 ms frames
// Base of the capture stamps, which count 10,000,000 to the second: 625 for each of the 16,000
// samples.
constexpr std::uint64_t kStart = 1'000'000'000;

// Runs `seconds` of two tones through the real session encoder into `dir`
// and answers how long the worker took after the last block (its flush).
double encode(const fs::path& dir, std::uint64_t seconds) {
  auto queue = vorma::channel::make_bounded<EncoderMessage>(kQueueCapacity);
  EncoderSinks sinks;
  for (const char* name : {"audio.mp3", "audio.data"})
    if (auto sink = EncoderSink::create(dir / name)) sinks.mixed.push_back(std::move(*sink));
  // The thread borrows the queue and the sinks from this frame, so every path has to join it
  // before returning. The sinks are moved into the worker and must not be used here after the
  // spawn.
  auto worker = vorma::NamedThread::spawn("bench-encoder", [&queue, &sinks] {
    run_encoder_worker(queue.receiver, std::move(sinks), kStart, lame_codec_opener());
  });
  vorma::bench::check(worker ? vorma::Status() : std::unexpected(worker.error()), "encoder");
  std::vector<float> block(kBlock);
  for (std::uint64_t at = 0; at < seconds * kSamplesPerSecond; at += kBlock) {
    // Both sources get the same stretch of time before `at` advances. The phase comes from the
    // absolute sample index, so each tone runs on without a jump between blocks.
    for (auto [source, frequency] :
         {std::pair{kMicSource, 220.0}, std::pair{kSystemSource, 330.0}}) {
      for (std::size_t i = 0; i < kBlock; ++i)
        block[i] =
            static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * frequency *
                                              static_cast<double>(at + i) / kSamplesPerSecond));
      // The stamp marks the end of the block: the first one carries kStart + 160 * 625 =
      // 1,000,100,000, and each later one adds 100,000, which is 10 ms.
      queue.sender.send(
          Chunk{.samples = block, .stamp = kStart + (at + kBlock) * 625, .source = source});
    }
  }
  // The clock starts before Stop is sent and ends after the join, so blocks still waiting in the
  // queue count towards the flush as well.
  const auto stop_sent = std::chrono::steady_clock::now();
  queue.sender.send(Stop{});
  worker->join();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop_sent)
      .count();
}

// The capture's stop as the engine gives it: the session's files renamed
// into the meeting folder.
class MovingEngine final : public engine::NullSpeechEngine {
public:
  explicit MovingEngine(fs::path active) : active_(std::move(active)) {}
  // Answers true when at least one file was renamed. A failed rename is not thrown, it just leaves
  // the result as it was. Without keep_mp3 the MP3 stays behind in the active folder.
  bool move_session_audio(const fs::path& dir, bool keep_mp3) override {
    fs::create_directories(dir);
    bool moved = false;
    for (const char* name : {"audio.mp3", "audio.data"}) {
      if (!keep_mp3 && std::string_view(name).ends_with(".mp3")) continue;
      std::error_code ec;
      fs::rename(active_ / name, dir / name, ec);
      moved = moved || !ec;
    }
    return moved;
  }

private:
  fs::path active_;
};

// Stores the meeting and its lines in one transaction, the meeting first because every segment row
// refers to its id.
void fill_lines(database::DbPool& db, const std::string& id) {
  auto writer = db.lock_writer();
  vorma::bench::check_result(writer, "writer");
  auto tx = (*writer)->begin();
  vorma::bench::check_result(tx, "begin");
  vorma::bench::check_result(database::run_statement(tx->connection(),
                                                     "INSERT INTO meeting (id, startedAt, state, "
                                                     "detectedApp) VALUES (?1, 1, 'recording', "
                                                     "'zoom')",
                                                     id),
                             "meeting");
  const double step = static_cast<double>(kRecordingSeconds) / kLines;
  for (int n = 0; n < kLines; ++n)
    vorma::bench::check_result(
        database::run_statement(tx->connection(),
                                "INSERT INTO segment (id, meetingId, source, text, startTime, "
                                "endTime, createdAt) VALUES (?1, ?2, ?3, 'a line of words', ?4, "
                                "?5, 1)",
                                vorma::bench::fixture_id(2, static_cast<std::uint64_t>(n)), id,
                                n % 2 ? "system" : "microphone", n * step, n * step + step * 0.8),
        "segment");
  vorma::bench::check(database::commit_transaction(*tx), "commit");
}

void BM_StopSixtyMinuteRecording(benchmark::State& state) {
  vorma::testing::TempFolder recorded("vorma-stop-bench-audio");
  // The hour is encoded once, outside the loop. Each iteration works on copies, because the stop
  // moves the files away.
  encode(recorded.path(), kRecordingSeconds);
  vorma::testing::TempFolder tail("vorma-stop-bench-tail");
  double flush_ms = 0;
  double stop_ms = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    flush_ms += encode(tail.path(), 1);
    // Declared ahead of the library, runtime and state, so the folder is destroyed after them at
    // the end of the iteration.
    vorma::testing::TempFolder dir("vorma-stop-bench");
    const fs::path active = dir.path() / "audio" / ".active_session";
    fs::create_directories(active);
    for (const char* name : {"audio.mp3", "audio.data"})
      fs::copy_file(recorded.path() / name, active / name);
    auto db = database::open_library_database(dir.path());
    vorma::bench::check_result(db, "library");
    const std::string id = vorma::bench::fixture_id(1, 1);
    fill_lines(**db, id);

    vorma::bench::CountingShell shell;
    Runtime runtime{2, 2};
    AppHandle app{shell, runtime};
    auto app_state = std::make_shared<AppState>();
    app_state->db = *db;
    app_state->session = std::make_shared<session::SessionRegistry>();
    app_state->audio_dir = dir.path() / "audio";
    app.register_state(app_state);
    // Registered under the interface type, so code asking for the speech engine gets this one.
    app.manage<engine::SpeechEngine>(std::make_shared<MovingEngine>(active));
    {
      // The scope drops the session lock before the stop handler runs. The id must be that of the
      // stored meeting, which is also the one waited for below.
      auto session = app_state->session->lock_session();
      session->meeting_id = id;
      ++session->generation;
    }
    state.ResumeTiming();

    const auto started = std::chrono::steady_clock::now();
    engine::handle_session_stopped(app, std::nullopt, engine::StopReason::User);
    // The handler's return is not the end of the stop, so the clock runs on until the post-stop
    // work for this meeting is finished. The wait gives up after 60 s, so a longer stop would read
    // as about 60,000 ms.
    app_state->recording->post_stop.wait_until_free(id, std::chrono::steady_clock::now() +
                                                            std::chrono::seconds(60));
    stop_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                   .count();
    ++runs;

    state.PauseTiming();
    // Ends the runtime's threads while the state, library and folder they may use still exist.
    runtime.shutdown();
    state.ResumeTiming();
  }
  // Means over the iterations, from the function's own clocks, so set-up and shutdown are in
  // neither figure.
  state.counters["stop_ms"] = stop_ms / static_cast<double>(runs);
  state.counters["flush_ms"] = flush_ms / static_cast<double>(runs);
}
// A fixed count keeps the library from making trial runs to choose one, each of which would encode
// the hour again.
BENCHMARK(BM_StopSixtyMinuteRecording)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
