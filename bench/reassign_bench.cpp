// A user's correction and a stored re-match on a two-hour meeting: 2,000
// lines of ten known voices (every tenth line long enough to anchor the
// sweep), a fifth of them misattributed, each speaker with one stored voice
// reference. `reassign_commit` moves one misattributed long line (plan, sweep
// with the new voice, extra references, one transaction); `rematch_meeting`
// re-scores and stores the whole meeting; `reassign_transaction` applies a
// plan of 2,000 line moves (every line of the meeting) in the one
// reassignment transaction; `reassign_command` is the user's whole move as
// the front end asks for it (`db_reassign_segment_speaker`: commit, then every
// announcement, the locked-channel settle and the title). Goal: each a few
// seconds at most (all are waits the user sees).
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/speaker/commands/reassign.h"
#include "app/speaker/matcher.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/voice_refs/plan.h"
#include "app/speaker/voice_refs/rematch.h"
#include "bench/bench_library.h"
#include "bench/counting_shell.h"
#include "bench/synthetic_voices.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/embedding.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;

// Times four ways of changing who spoke in one synthetic meeting: a stored re-match, one
// correction with its sweep, a ready-made plan of moves, and the full front-end command. `fill`
// writes lines whose embeddings follow the true voice while some stored speakers differ from it,
// so the matcher has something to correct. It also copies the original assignments into
// `bench_original`. After each timed pass `restore` puts them back with the timer paused, so every
// pass starts from the same stored assignments. Each benchmark builds a library of its own.
constexpr int kLines = 2000;
constexpr int kSpeakers = 10;
constexpr int kDims = 192;
constexpr double kMeetingSeconds = 2 * 60 * 60;

std::string speaker_id(int k) { return vorma::bench::fixture_id(3, static_cast<std::uint64_t>(k)); }
std::string line_id(int n) { return vorma::bench::fixture_id(2, static_cast<std::uint64_t>(n)); }
const std::string kMeetingId = vorma::bench::fixture_id(1, 1);
// A long line of speaker 9's voice, stored as speaker 3's.
constexpr int kMovedLine = 1230;

void fill(database::DbPool& pool) {
  // One generator feeds the voice centres, the references and the lines in turn. Adding or
  // removing a draw anywhere changes all the data after it, and with it the figures.
  std::mt19937 rng(7);
  const auto centres = vorma::bench::voice_centres(rng, kSpeakers, kDims);
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto tx = (*writer)->begin();
  check_result(tx, "begin");
  database::Connection& conn = tx->connection();
  check_result(database::run_statement(conn,
                                       "INSERT INTO meeting (id, startedAt, state) "
                                       "VALUES (?1, 1, 'ended')",
                                       kMeetingId),
               "meeting");
  for (int k = 0; k < kSpeakers; ++k) {
    check_result(database::run_statement(conn, "INSERT INTO speaker (id, label) VALUES (?1, ?2)",
                                         speaker_id(k), fmt::format("Speaker {}", k)),
                 "speaker");
    // Each speaker gets one reference, in slot 0. `restore` deletes every slot above 0, so a
    // fixture reference placed in a higher slot would vanish after the first pass.
    for (int slot = 0; slot < 1; ++slot)
      check_result(
          database::run_statement(
              conn,
              "INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
              "createdAt) VALUES (?1, ?2, ?3, 8.0, 1)",
              speaker_id(k), slot,
              vorma::inference::embedding_to_blob(vorma::bench::voice_near(centres[k], rng, 0.3f))),
          "voice reference");
  }
  std::uniform_int_distribution<int> who(0, kSpeakers - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  // 7,200 s over 2,000 lines puts a new line every 3.6 s.
  const double step = kMeetingSeconds / kLines;
  for (int n = 0; n < kLines; ++n) {
    // This gives 200 long lines. `kMovedLine` is 1230, a multiple of ten, so the line to be
    // corrected is one of them; another choice has to keep to that.
    const bool long_line = n % 10 == 0;
    const int voice = n == kMovedLine ? 9 : who(rng);
    int stored = voice;
    // A roll of 0 to 9 stores the next speaker, 10 to 19 stores none, and the rest keep the true
    // voice. With voice 9, a roll of 4 stores speaker 0, a roll of 15 stores none and a roll of 60
    // stores 9. The moved line ignores its roll and is stored as speaker 3.
    const int roll = percent(rng);
    if (n == kMovedLine)
      stored = 3;
    else if (roll < 10)
      stored = (voice + 1) % kSpeakers;
    else if (roll < 20)
      stored = -1;
    const double start = n * step;
    const double end = start + (long_line ? 10.0 : step * 0.8);
    // Stays empty for a stored value of -1. The assignment kind and match rule below depend on it
    // too, so a line without a speaker has neither.
    std::optional<std::string> speaker;
    if (stored >= 0) speaker = speaker_id(stored);
    // The embedding is drawn around `voice`, not `stored`, and this is what makes a wrong
    // assignment detectable. Only long lines carry an embedding window.
    check_result(
        database::run_statement(
            conn,
            "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
            "embedding, createdAt, assignmentKind, matchRule, embeddingWindowStartSec, "
            "embeddingWindowLenSec) VALUES (?1, ?2, ?3, ?4, 'a line of words', ?5, ?6, ?7, 1, "
            "?8, ?9, ?10, ?11)",
            line_id(n), kMeetingId, speaker, n % 3 ? "system" : "microphone", start, end,
            vorma::inference::embedding_to_blob(
                vorma::bench::voice_near(centres[voice], rng, long_line ? 0.35f : 1.4f)),
            speaker ? std::optional<std::string>("matched") : std::nullopt,
            speaker ? std::optional<std::string>("flat") : std::nullopt,
            long_line ? std::optional<std::int64_t>(1) : std::nullopt,
            long_line ? std::optional<std::int64_t>(8) : std::nullopt),
        "segment");
  }
  // Taken in the same transaction, after the last line is in, so it covers the whole meeting. Its
  // columns must match those that `restore` writes back: if a benchmark comes to change another
  // segment column, both lists need it.
  check(conn.execute("CREATE TABLE bench_original AS SELECT id, speakerId, manualAssignment, "
                     "assignmentKind, matchRule, confidence FROM segment"),
        "snapshot");
  check(database::commit_transaction(*tx), "commit");
}

// Undoes what one iteration stored.
void restore(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  // Each line takes its values back from the snapshot row with the same id; a line without such a
  // row would have these columns set to NULL. `fill` adds no participants and no reference above
  // slot 0, so the two deletes remove only what a pass has added.
  check((*writer)->execute(
            "UPDATE segment SET (speakerId, manualAssignment, assignmentKind, matchRule, "
            "confidence) = (SELECT speakerId, manualAssignment, assignmentKind, matchRule, "
            "confidence FROM bench_original o WHERE o.id = segment.id); "
            "DELETE FROM voice_reference WHERE slot > 0; DELETE FROM meeting_participant"),
        "restore");
}

struct Library {
  vorma::testing::TempFolder dir{"vorma-reassign-bench"};
  std::shared_ptr<database::DbPool> pool;
  Library() {
    auto opened = database::open_library_database(dir.path());
    check_result(opened, "library");
    pool = *opened;
    fill(*pool);
  }
};

void BM_RematchMeeting(benchmark::State& state) {
  Library lib;
  std::size_t changed = 0;
  for (auto _ : state) {
    // Building the matcher is part of the timed work. It is made anew in each pass, so nothing an
    // earlier one held in memory carries over.
    auto working = speaker::build_meeting_matcher(*lib.pool, kMeetingId);
    auto reports = speaker::rematch_meeting(*lib.pool, *working, kMeetingId);
    check_result(reports, "rematch_meeting");
    // Counts lines given a speaker as well as lines that lost theirs. The counter shows the last
    // pass.
    changed = reports->assignments.size() + reports->unassignments.size();
    state.PauseTiming();
    restore(*lib.pool);
    state.ResumeTiming();
  }
  state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_RematchMeeting)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReassignCommit(benchmark::State& state) {
  Library lib;
  AppState app_state;
  app_state.db = lib.pool;
  // Stands in for cutting audio out of a recording: it returns a clip of zeros, 64,000 elements
  // per second, so 1.5 s gives 96,000. No audio file is read, and the cost of doing so is not in
  // the figure.
  const speaker::ClipExtractor carve = [](std::string_view, double start, double end) {
    return std::optional(speaker::Clip(static_cast<std::size_t>((end - start) * 64000), 0));
  };
  std::size_t rematched = 0;
  std::size_t learnt = 0;
  for (auto _ : state) {
    // Moves the line from speaker 3 to speaker 9, whose voice its embedding was drawn from. The
    // pin asked for here is one reason `restore` empties `meeting_participant`.
    auto outcome = speaker::reassign_commit(
        app_state, *app_state.active_matcher, line_id(kMovedLine), speaker_id(9),
        speaker::Clip(10 * 64000, 0), carve, /*active_meeting=*/false, /*pin_participant=*/true,
        speaker::store::NoGuard{});
    check_result(outcome, "reassign_commit");
    rematched = outcome->rematched.size() + outcome->unassigned.size();
    // The main reference is reported as a flag and the extra ones as a list, so two extras and a
    // new main one count as 3.
    learnt = outcome->extra_created.size() + (outcome->primary_created ? 1 : 0);
    state.PauseTiming();
    restore(*lib.pool);
    state.ResumeTiming();
  }
  state.counters["rematched"] = static_cast<double>(rematched);
  state.counters["refs_learnt"] = static_cast<double>(learnt);
}
BENCHMARK(BM_ReassignCommit)->Unit(benchmark::kMillisecond)->Iterations(5);

// A sweep's worth of moves: every line to the next speaker, as a matcher would plan them.
void BM_ReassignTransaction(benchmark::State& state) {
  Library lib;
  // Built once outside the timed loop and used in every pass, which works because `restore` puts
  // the lines back in between.
  speaker::store::ReassignmentPlan plan;
  for (int n = 0; n < kLines; ++n)
    plan.updates.push_back(speaker::store::MatchedUpdate{
        line_id(n), speaker_id((n + 1) % kSpeakers), 0.8f, speaker::MatchRule::Flat});
  std::size_t moved = 0;
  for (auto _ : state) {
    auto outcome =
        speaker::store::reassign_segment_speaker(*lib.pool, plan, speaker::store::NoGuard{});
    check_result(outcome, "reassign_segment_speaker");
    // The outcome lists the lines it skipped, so the moved ones are the rest of the 2,000.
    moved = plan.updates.size() - outcome->skipped_segment_ids.size();
    state.PauseTiming();
    restore(*lib.pool);
    state.ResumeTiming();
  }
  state.counters["moved"] = static_cast<double>(moved);
}
BENCHMARK(BM_ReassignTransaction)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// Stands outside the unnamed namespace but can still use its names, as they are visible in the
// rest of this file. The function itself has external linkage, so its name must stay unique among
// the files linked with it.
void BM_ReassignCommand(benchmark::State& state) {
  Library lib;
  vorma::bench::CountingShell shell;
  Runtime runtime{2, 2};
  AppHandle app{shell, runtime};
  auto app_state = std::make_shared<AppState>();
  app_state->db = lib.pool;
  app_state->voicerefs_dir = lib.dir.path() / "voicerefs";
  app.register_state(app_state);
  const vorma::Json args{{"segmentId", line_id(kMovedLine)}, {"speakerId", speaker_id(9)}};
  std::uint64_t events = 0;
  for (auto _ : state) {
    // The shell's counter runs on from pass to pass, so the difference gives the events of one
    // call. It is read as soon as the command returns; anything emitted later is not in that
    // figure.
    const std::uint64_t before = shell.emits.load();
    CommandContext call("db_reassign_segment_speaker", args, "main", app);
    check_result(speaker::commands::db_reassign_segment_speaker_command(call),
                 "db_reassign_segment_speaker");
    events = shell.emits.load() - before;
    state.PauseTiming();
    restore(*lib.pool);
    state.ResumeTiming();
  }
  // Stops the runtime while the handle, shell and library still exist, since work left on it may
  // use them.
  runtime.shutdown();
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_ReassignCommand)->Unit(benchmark::kMillisecond)->Iterations(5);
