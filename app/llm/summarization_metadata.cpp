/*
 * Asks a model in one call for a meeting's title, chapters and action points, and stores what
 * comes back. `run_metadata` subscribes to the run's cancel signal, makes the call, parses the
 * reply and passes the parts on in that order. A newer run can displace this one at any moment, so
 * the run token is checked after the call and again before the title and the chapters are written.
 * Failures are logged and not returned, and a title or chapters that cannot be stored do not stop
 * the parts after them.
 */
#include "app/llm/summarization_metadata.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/core.h>

#include "app/content/summaries.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/action_points.h"
#include "app/llm/internal/store_step.h"
#include "app/llm/structured_output.h"
#include "app/llm/summarization.h"
#include "app/llm/summarization_queue.h"
#include "app/meetings/meeting_titles.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kLog = "vorma_app::llm::summarization_metadata";
constexpr std::string_view kTitleLog = "vorma_app::llm::title";

// What the parts of one run write through.
struct RunTarget {
  // The references belong to `run_metadata` and its caller, so this must not outlive that call.
  // The shared pointer keeps the state alive through the writes.
  AppHandle& app;
  std::shared_ptr<AppState> app_state;
  SummarizationState& summary;
  const MetadataRequest& request;

  // Relies on `run_metadata` having checked that the database is there.
  database::DbPool& pool() const { return *app_state->db; }
  std::string_view meeting_id() const { return request.meeting_id; }
  // Asked afresh on each use, since the answer can change between two steps.
  bool current() const { return summary.is_current_run(request.run_token); }
};

// Gives one line for the log, such as "00:10 Intro | 05:00 Budget".
std::string describe(const std::vector<content::ChapterRecord>& chapters) {
  std::string out;
  for (const auto& chapter : chapters) {
    if (!out.empty()) out += " | ";
    out += fmt::format("{} {}", chapter.timestamp, chapter.title);
  }
  return out;
}

// The largest finite segment end, in seconds from the start; 0 without any.
double transcript_duration(const std::vector<transcript::Segment>& segments) {
  double duration = 0;
  // An infinite end would let chapters at any time pass the duration check. Redacted segments
  // count here like the others.
  for (const auto& segment : segments)
    if (std::isfinite(segment.end_time)) duration = std::max(duration, segment.end_time);
  return duration;
}

// The title is written only while the user has not named the meeting.
void write_title(const RunTarget& run, const std::string& title) {
  const auto id = run.meeting_id();
  if (!run.current()) {
    log::info(kTitleLog, "Skipping title write for {} — displaced before write", id);
    return;
  }
  // The result has three layers: whether the step ran at all, whether the database call worked,
  // and a value that is empty when the title was not applied.
  auto written = internal::run_store_step([&] {
    return meetings::update_meeting_title(run.pool(), id, title, meetings::TitleKind::Generated);
  });
  if (!written)
    log::error(kTitleLog, "Title persist join error: {}", written.error());
  else if (!*written)
    log::error(kTitleLog, "Failed to persist meeting title: {}", written->error().message);
  // Any of the three layers can stop here. Only the first two are errors; an unapplied title is a
  // normal outcome, and the exports then stay as they are.
  if (!written || !*written || !**written) {
    log::info(kTitleLog, "Skipping title write for {} — not applied", id);
    return;
  }
  // The run is on a blocking thread of its own: the windows hear of the
  // title before the chapters and action points it writes next.
  meetings::refresh_exports_after_rename(run.app, run.app_state, id, title, ***written,
                                         meetings::TitleAnnouncement::BeforeReturn);
}

void title_step(const RunTarget& run, const MeetingMetadata& metadata) {
  if (!metadata.title) {
    // A missing title deserves a warning only if one was asked for.
    if (run.request.keys.title)
      log::warn(kLog, "Metadata call returned no title for meeting {} — leaving placeholder",
                run.meeting_id());
    return;
  }
  log::info(kLog, "Using metadata-call title for meeting {}: {}", run.meeting_id(),
            *metadata.title);
  write_title(run, *metadata.title);
}

// Chapters the user edited (an unstamped row) are kept.
void chapters_step(const RunTarget& run, const MeetingMetadata& metadata) {
  const auto id = run.meeting_id();
  if (!metadata.chapters) {
    log::debug(kLog, "No chapters parsed from metadata call for meeting {}", id);
    return;
  }
  auto chapters = fit_chapters_to_duration(id, run.request.inputs->segments, *metadata.chapters);
  // Returning before the save leaves the stored chapters alone when none of the new ones fit.
  if (chapters.empty()) return;
  // Checked after the fitting, right before the write, to leave little time for another run to
  // take over in between.
  if (!run.current()) {
    log::info(kLog, "Skipping chapter write for {}; displaced before write", id);
    return;
  }
  // Records which profile produced the chapters; rows without such a stamp are the ones the save
  // keeps.
  const content::ChapterProvenance stamp{run.request.profile.id, run.request.profile.name};
  auto saved = internal::run_store_step(
      [&] { return content::save_chapters(run.pool(), id, chapters, stamp); });
  if (!saved) {
    log::error(kLog, "Join error persisting chapters for {}: {}", id, saved.error());
    return;
  }
  if (!*saved) {
    log::error(kLog, "Failed to persist chapters for {}: {}", id, saved->error().message);
    return;
  }
  // Nothing changed in the database, so this returns before the windows are told to reload
  // chapters.
  if (**saved == content::ChapterSaveOutcome::Kept) {
    log::info(kLog,
              "Chapters for meeting {} are unstamped (edited, or predate stamping); keeping "
              "them",
              id);
    return;
  }
  log::info(kLog, "Persisted {} chapter(s) for meeting {} ({})", chapters.size(), id,
            **saved == content::ChapterSaveOutcome::Written ? "Inserted" : "Replaced");
  database::emit_db_invalidated(run.app, {database::DbDomain::Chapters});
}

} // namespace

// Sends the guard prompt as the system message and the meeting text followed by the task as the
// user message. The same `keys` shape both the instruction and the response format, so the two ask
// for the same parts.
Result<ChatReply> ask_for_metadata(AppHandle& app, const settings::LlmProfile& profile,
                                   const SummaryInputs& inputs, MetadataKeys keys,
                                   activity::ActivityReason reason, std::string_view meeting_id,
                                   CancelWatch cancel) {
  ChatRequest call;
  call.activity = {&app, reason, std::string(meeting_id)};
  call.messages = {system_message(summary_guard_prompt()),
                   user_message(compose_user_message(inputs.text, metadata_instruction(keys)))};
  call.response_format = metadata_response_format(profile.provider, keys);
  call.profile = profile;
  // A plain pointer, so `inputs` has to live until the call returns.
  call.secrets = inputs.secrets.get();
  call.cancel = cancel;
  // Counts the bytes of the meeting text alone, without the prompt and the task.
  call.material_length = inputs.text.size();
  if (auto app_state = app.state()) call.cli_tools = app_state->cli_tools.get();
  // Streamed pieces are dropped, because the whole text is read from the returned reply.
  DiscardingSink gathered_in_reply;
  return stream_chat(call, gathered_in_reply);
}

void run_metadata(AppHandle& app, const MetadataRequest& request) {
  // With nothing asked for, no model call is made.
  if (!request.keys.any()) return;
  const auto id = std::string_view(request.meeting_id);
  auto app_state = app.state();
  auto summary = summary_state_of(app);
  if (!app_state || !app_state->db || !summary || !request.inputs) {
    log::warn(kLog, "Metadata call for {} did not complete ({}) — skipping enrichment", id,
              "AppState unavailable");
    return;
  }

  // Kept for the whole call: a cancel raised before the state re-arms stays visible.
  auto cancel = summary->subscribe_cancel(request.run_token);
  // No subscription means that the run was displaced already, and the model call is spared.
  if (!cancel) {
    log::info(kLog, "Skipping metadata call for {} — displaced before it started", id);
    return;
  }
  auto reply = ask_for_metadata(app, request.profile, *request.inputs, request.keys,
                                activity::ActivityReason::Metadata, id, cancel->watch());
  if (!reply) {
    log::warn(kLog, "Metadata call for {} did not complete ({}) — skipping enrichment", id,
              reply.error().message);
    return;
  }
  // The call may take long, so a reply that arrives for a displaced run is thrown away before it
  // is parsed.
  if (!summary->is_current_run(request.run_token)) {
    log::info(kLog, "Discarding metadata for {} — displaced during the metadata call", id);
    return;
  }

  const MeetingMetadata metadata = parse_metadata_reply(reply->text, request.keys);
  const RunTarget run{app, app_state, *summary, request};
  title_step(run, metadata);
  chapters_step(run, metadata);
  // Runs whatever became of the title and the chapters, and takes the run token along.
  write_action_points(app, id, request.run_token, metadata.action_points);
}

// Drops chapters whose timestamp cannot be read or lies after the last segment's end, then sorts
// the rest and removes duplicates. Without segments the duration is 0, so only chapters at the
// very start remain.
std::vector<content::ChapterRecord>
fit_chapters_to_duration(std::string_view meeting_id,
                         const std::vector<transcript::Segment>& segments,
                         std::vector<content::ChapterRecord> chapters) {
  log::info(kLog, "Chapters parsed for meeting {} ({}): {}", meeting_id, chapters.size(),
            describe(chapters));
  const double duration = transcript_duration(segments);
  const auto before = chapters.size();
  std::erase_if(chapters, [&](const content::ChapterRecord& chapter) {
    const auto seconds = content::parse_chapter_timestamp(chapter.timestamp);
    // A chapter exactly at the end is kept: with a duration of 1,800 seconds, one at 1,800 stays
    // and one at 1,801 goes.
    return !seconds || *seconds > duration;
  });
  if (const auto dropped = before - chapters.size(); dropped > 0)
    log::info(kLog, "Dropped {} chapter(s) past meeting duration ({:.0f}s) for {}", dropped,
              duration, meeting_id);
  // A list that was empty from the beginning ends here as well.
  if (chapters.empty()) {
    log::info(kLog, "All chapters fell outside meeting duration for {}; dropping", meeting_id);
    return {};
  }
  return sort_dedup_chapters(std::move(chapters));
}

} // namespace vorma::app::llm
