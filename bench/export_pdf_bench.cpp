// A two-hour meeting exported as PDF: 1,400 transcript lines from four
// speakers, 20 screenshots, a notes summary, tags and the user's notes, in a
// temporary library, composed with the default template and rendered. Times
// the render (composition once, before the loop) and prints the document's
// size and pages, and the one-time cost of parsing the two measuring faces,
// which later renders do not pay again; then composition and render together.
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/export/document.h"
#include "app/export/pdf/installed_fonts.h"
#include "app/export/pdf/render_pdf.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/document_templates.h"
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

const std::string& kMeetingId = vorma::bench::summary_meeting_id();
constexpr double kStartedAt = vorma::bench::kSummaryMeetingStartedAt;
using vorma::bench::meeting_words;
using vorma::bench::summary_speaker_id;

std::string notes_summary(std::mt19937& rng) {
  std::string text = "## Summary\n\n" + meeting_words(rng, 80) + ".\n\n## Decisions\n\n";
  for (int i = 0; i < 8; ++i)
    text += "- **" + meeting_words(rng, 2) + "**: " + meeting_words(rng, 14) + "\n";
  return text;
}

void fill(database::DbPool& pool) {
  std::mt19937 rng(7);
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto tx = (*writer)->begin();
  check_result(tx, "begin");
  database::Connection& conn = tx->connection();
  check_result(database::run_statement(
                   conn,
                   "INSERT INTO meeting (id, title, startedAt, endedAt, state, humanNotes) VALUES "
                   "(?1, 'Quarterly planning', ?2, ?3, 'ended', ?4)",
                   kMeetingId, kStartedAt, kStartedAt + kMeetingSeconds,
                   "Follow up on pricing.\nSend the roadmap deck to the team."),
               "meeting");
  for (int k = 0; k < kSpeakers; ++k)
    check_result(database::run_statement(conn, "INSERT INTO speaker (id, label) VALUES (?1, ?2)",
                                         summary_speaker_id(k), fmt::format("Speaker {}", k + 1)),
                 "speaker");
  std::uniform_int_distribution<int> length(4, 20); // about 12 words a line
  std::uniform_int_distribution<int> who(0, kSpeakers - 1);
  const double step = kMeetingSeconds / kLines;
  for (int n = 0; n < kLines; ++n)
    check_result(database::run_statement(
                     conn,
                     "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES (?1, ?2, ?3, 'system', ?4, ?5, ?6, 1)",
                     vorma::bench::fixture_id(2, static_cast<std::uint64_t>(n)), kMeetingId,
                     summary_speaker_id(who(rng)), meeting_words(rng, length(rng)), n * step,
                     n * step + step * 0.9),
                 "segment");
  for (int n = 0; n < kScreens; ++n)
    check_result(database::run_statement(
                     conn,
                     "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, "
                     "ocrText) VALUES (?1, ?2, ?3, 1920, 1080, 1, ?4)",
                     vorma::bench::fixture_id(4, static_cast<std::uint64_t>(n)), kMeetingId,
                     (n + 0.5) * kMeetingSeconds / kScreens, meeting_words(rng, 15)),
                 "screenshot");
  check_result(database::run_statement(conn,
                                       "INSERT INTO summary (id, meetingId, kind, content, "
                                       "createdAt) VALUES ('s1', ?1, 'notes', ?2, 1)",
                                       kMeetingId, notes_summary(rng)),
               "summary");
  vorma::bench::tag_summary_meeting(conn);
  check(database::commit_transaction(*tx), "commit");
}

// The default template's shape for the same meeting, for a build whose
// composition is not there: header lines, the summary, and one transcript
// paragraph per line with its time and speaker.
std::string generated_document() {
  std::mt19937 rng(7);
  std::string text = "# Quarterly planning\n\n**Date:** 2025-06-03 15:05\n\n**Duration:** 2h 0m\n\n"
                     "**Participants:** Speaker 1, Speaker 2, Speaker 3, Speaker 4\n\n"
                     "**Tags:** planning, finance\n\n## Notes\nFollow up on pricing.\nSend the "
                     "roadmap deck to the team.\n\n" +
                     notes_summary(rng) + "\n## Transcript\n\n";
  std::uniform_int_distribution<int> length(4, 20);
  const int step = static_cast<int>(kMeetingSeconds) / kLines;
  for (int n = 0; n < kLines; ++n) {
    const int t = n * step;
    text += fmt::format("**[{:02}:{:02}:{:02}] Speaker {}:** {}\n\n", t / 3600, t / 60 % 60, t % 60,
                        n % kSpeakers + 1, meeting_words(rng, length(rng)));
    if (n % (kLines / kScreens) == 0)
      text += fmt::format("![Screenshot](screenshot-{}.png)\n\n", n);
  }
  return text;
}

struct Rig {
  vorma::testing::TempFolder dir{"vorma-export-pdf-bench"};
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

  // The composed document, or the generated one when composition fails
  // (`how` says which).
  std::string markdown(std::string& how) {
    const settings::DocumentTemplate tmpl =
        settings::resolve_document_template({}, std::nullopt, "builtin-default");
    auto composed = exports::compose_meeting_document(app, kMeetingId, tmpl,
                                                      exports::FileNaming::none(), state->db);
    if (composed) {
      how = "composed with the default template";
      return std::move(composed->markdown);
    }
    how = fmt::format("composition unavailable ({}); a generated document of the same shape",
                      composed.error().message);
    return generated_document();
  }
};

std::size_t page_count(const std::string& pdf) {
  std::size_t pages = 0;
  for (std::size_t at = pdf.find("/Type /Page "); at != std::string::npos;
       at = pdf.find("/Type /Page ", at + 1))
    ++pages;
  return pages;
}

void BM_RenderMeetingPdf(benchmark::State& state) {
  // The first measurement parses the two faces; nothing later parses them again.
  exports::InstalledFonts fonts;
  const auto parse_start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(exports::measure_text("vorma", 12, true, fonts) +
                           exports::measure_text("vorma", 12, false, fonts));
  const auto parse_time = std::chrono::steady_clock::now() - parse_start;

  Rig rig;
  std::string how;
  const std::string markdown = rig.markdown(how);
  std::string pdf;
  for (auto _ : state) {
    auto bytes = exports::render_pdf("Quarterly planning", markdown, fonts);
    check_result(bytes, "render_pdf");
    pdf = std::move(bytes->bytes);
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pages"] = static_cast<double>(page_count(pdf));
  state.counters["pdf_bytes"] = static_cast<double>(pdf.size());
  static bool printed = false;
  if (!printed) {
    printed = true;
    fmt::print("document: {}\n", how);
    fmt::print("markdown: {} bytes; pdf: {} bytes, {} pages\n", markdown.size(), pdf.size(),
               page_count(pdf));
    fmt::print("parsing both measuring faces, once per process: {:.1f} ms\n",
               std::chrono::duration<double, std::milli>(parse_time).count());
  }
}
BENCHMARK(BM_RenderMeetingPdf)->Unit(benchmark::kMillisecond);

// The whole export's document work: the composition's reads and template, then the render.
void BM_ComposeAndRenderMeetingPdf(benchmark::State& state) {
  Rig rig;
  exports::InstalledFonts fonts;
  const settings::DocumentTemplate tmpl =
      settings::resolve_document_template({}, std::nullopt, "builtin-default");
  if (!exports::compose_meeting_document(rig.app, kMeetingId, tmpl, exports::FileNaming::none(),
                                         rig.state->db)) {
    state.SkipWithError("composition is not built in this tree");
    return;
  }
  std::size_t pages = 0;
  for (auto _ : state) {
    auto composed = exports::compose_meeting_document(rig.app, kMeetingId, tmpl,
                                                      exports::FileNaming::none(), rig.state->db);
    check_result(composed, "compose_meeting_document");
    auto bytes = exports::render_pdf("Quarterly planning", composed->markdown, fonts);
    check_result(bytes, "render_pdf");
    pages = page_count(bytes->bytes);
    benchmark::DoNotOptimize(bytes->bytes.data());
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_ComposeAndRenderMeetingPdf)->Unit(benchmark::kMillisecond);

} // namespace
