#include "app/llm/commands.h"

#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/content/summaries.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/chapters_regenerate.h"
#include "app/llm/summarization.h"
#include "app/llm/summarization_queue.h"
#include "app/meetings/summary_plan_commands.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kTarget = "vorma_app::llm::commands";
constexpr std::string_view kNoSummaryModel =
    "No summary model is configured. Pick one in Settings → Summaries.";
constexpr std::string_view kAlreadyGenerating = "Already generating. Try again in a moment.";

Result<std::shared_ptr<SummarizationState>> summary_state(const CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->summary_queue) return fail("The summary state is not available");
  return state->summary_queue;
}

OrderedJson wait_reason_json(const std::optional<WaitReason>& reason) {
  return reason ? OrderedJson(wait_reason_wire(*reason)) : OrderedJson(nullptr);
}

OrderedJson saved_summary_json(const content::Summary& row) {
  OrderedJson json = OrderedJson::object();
  json["id"] = row.id;
  json["meetingId"] = row.meeting_id;
  json["kind"] = row.kind;
  json["content"] = row.content;
  json["createdAt"] = std::isfinite(row.created_at) ? OrderedJson(row.created_at) : nullptr;
  json["generatedByProfileId"] = optional_json(row.generated_by_profile_id);
  json["generatedByProfileName"] = optional_json(row.generated_by_profile_name);
  json["generatedByPromptId"] = optional_json(row.generated_by_prompt_id);
  json["generatedByPromptName"] = optional_json(row.generated_by_prompt_name);
  json["cutOff"] = row.cut_off;
  return json;
}

OrderedJson chapters_json(const std::vector<content::ChapterRecord>& chapters) {
  OrderedJson list = OrderedJson::array();
  for (const auto& chapter : chapters)
    list.push_back(OrderedJson{{"timestamp", chapter.timestamp}, {"title", chapter.title}});
  return list;
}

Result<std::string> string_field(const Json& value, std::string_view name) {
  if (!value.is_string())
    return fail("invalid type: {}, expected a string for `{}`", describe_json_value(value), name);
  return value.get<std::string>();
}

// A chapter regeneration's task goes where every summary run's task goes:
// the blocking pool, unless tests hold the tasks.
// Runs the regeneration of run `token` as its own task, its handle stored
// before it may start, and waits for its answer; a task that ends without
// answering (stopped, or it failed outright) counts as false.
Result<bool> run_chapter_regeneration(AppHandle& app, SummarizationState& state,
                                      const std::string& meeting_id, std::uint64_t token) {
  auto answer = std::make_shared<std::promise<Result<bool>>>();
  std::future<Result<bool>> answered = answer->get_future();
  RunTaskHandle handle;
  state.store_task_handle(token, handle);
  // The task holds the only promise: a task dropped unrun breaks it.
  launch_run_task(app, [&app, answer = std::move(answer), meeting_id, token, abort = handle.abort] {
    try {
      answer->set_value(regenerate_chapters(app, meeting_id, token, abort.watch()));
    } catch (const std::exception& e) {
      log::error(kTarget, "Chapter regeneration for {} failed: {}", meeting_id, e.what());
    }
  });
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return false;
  }
}

} // namespace

Result<content::ChapterRecord> chapter_arg_from_json(const Json& value) {
  if (value.is_array()) {
    if (value.size() != 2)
      return fail("invalid length {}, expected struct ChapterRecord with 2 elements", value.size());
    VORMA_ASSIGN_OR_RETURN(auto timestamp, string_field(value[0], "timestamp"));
    VORMA_ASSIGN_OR_RETURN(auto title, string_field(value[1], "title"));
    return content::ChapterRecord{std::move(timestamp), std::move(title)};
  }
  if (!value.is_object())
    return fail("invalid type: {}, expected struct ChapterRecord", describe_json_value(value));
  auto timestamp = value.find("timestamp");
  if (timestamp == value.end()) return fail("missing field `timestamp`");
  auto title = value.find("title");
  if (title == value.end()) return fail("missing field `title`");
  VORMA_ASSIGN_OR_RETURN(auto timestamp_text, string_field(*timestamp, "timestamp"));
  VORMA_ASSIGN_OR_RETURN(auto title_text, string_field(*title, "title"));
  return content::ChapterRecord{std::move(timestamp_text), std::move(title_text)};
}

Result<std::vector<content::ChapterRecord>> chapters_arg_from_json(const Json& value) {
  if (!value.is_array())
    return fail("invalid type: {}, expected a sequence", describe_json_value(value));
  std::vector<content::ChapterRecord> chapters;
  chapters.reserve(value.size());
  for (const Json& element : value) {
    VORMA_ASSIGN_OR_RETURN(auto chapter, chapter_arg_from_json(element));
    chapters.push_back(std::move(chapter));
  }
  return chapters;
}

CommandResult llm_summarize_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto profile_id, call.optional_arg<std::string>("profileId"));
  VORMA_ASSIGN_OR_RETURN(auto prompt_id, call.optional_arg<std::string>("promptId"));
  VORMA_ASSIGN_OR_RETURN(auto persist, call.optional_arg<bool>("persistRecipe"));
  AppHandle& app = call.app();
  if (persist.value_or(false)) {
    VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
    VORMA_TRY(run_blocking(app, [pool, meeting_id, profile_id, prompt_id] {
      return meetings::set_meeting_summary_recipe(*pool, meeting_id, profile_id, prompt_id);
    }));
    database::emit_db_invalidated(
        app, {database::DbDomain::Meetings, database::DbDomain::MeetingChrome});
  }
  summarize_meeting(app, meeting_id, ExplicitRequest{profile_id, prompt_id},
                    SummaryTrigger::Manual);
  return OrderedJson(nullptr);
}

CommandResult llm_cancel_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, summary_state(call));
  AppHandle& app = call.app();
  const TakeOutcome taken = take_out_for_cancel(*state, meeting_id);
  if (!std::holds_alternative<NothingTaken>(taken)) state->release_task();
  cancel_summaries_for_llm_change(app, taken);
  kick_summary_queue(*state, app);
  return OrderedJson(nullptr);
}

CommandResult llm_get_in_flight_content_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, summary_state(call));
  return optional_json(in_flight_summary_text(*state, meeting_id));
}

CommandResult llm_is_summary_queued_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, summary_state(call));
  return wait_reason_json(queued_wait_reason(*state, meeting_id));
}

CommandResult llm_summary_snapshot_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto state, summary_state(call));
  VORMA_ASSIGN_OR_RETURN(
      auto saved, run_blocking<std::optional<content::Summary>>(call.app(), [pool, meeting_id] {
        return content::list_summaries(*pool, meeting_id);
      }));
  OrderedJson snapshot = OrderedJson::object();
  snapshot["saved"] = saved ? saved_summary_json(*saved) : OrderedJson(nullptr);
  snapshot["inFlight"] = optional_json(in_flight_summary_text(*state, meeting_id));
  snapshot["queued"] = wait_reason_json(queued_wait_reason(*state, meeting_id));
  return snapshot;
}

CommandResult llm_update_summary_content_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto content, call.arg<std::string>("content"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_blocking(call.app(), [pool, meeting_id, content]() -> Status {
    // An edit with nowhere to go is refused, so that the editor can say so
    // instead of the text being lost in silence.
    VORMA_ASSIGN_OR_RETURN(auto latest, content::list_summaries(*pool, meeting_id));
    if (!latest) return fail("This meeting has no summary to edit.");
    return content::update_summary_content(*pool, meeting_id, content);
  }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::Summary});
  return OrderedJson(nullptr);
}

CommandResult llm_fetch_chapters_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto chapters,
      run_blocking<std::optional<std::vector<content::ChapterRecord>>>(
          call.app(), [pool, meeting_id] { return content::fetch_chapters(*pool, meeting_id); }));
  return chapters_json(chapters.value_or(std::vector<content::ChapterRecord>{}));
}

CommandResult llm_update_chapters_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto value, call.arg<Json>("chapters"));
  auto chapters = chapters_arg_from_json(value);
  if (!chapters)
    return fail("invalid args `chapters` for command `{}`: {}", call.command(),
                chapters.error().message);
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_blocking(
      call.app(), [pool, meeting_id, cleaned = content::clean_chapters(std::move(*chapters))] {
        return content::save_edited_chapters(*pool, meeting_id, cleaned);
      }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::Chapters});
  return OrderedJson(nullptr);
}

CommandResult llm_regenerate_chapters_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto app_state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto state, summary_state(call));
  if (!app_state->settings) return fail(std::string(kNoSummaryModel));
  const auto settings = app_state->settings->snapshot();
  // Only the settings' own summary model regenerates; a meeting's choice does not count.
  const auto& chosen = settings->llm.summary_profile_id;
  if (!chosen || find_llm_profile(settings->llm, *chosen) == nullptr)
    return fail(std::string(kNoSummaryModel));

  const auto token =
      claim_summarize_slot(*state, meeting_id, /*chapter_run=*/true, SummaryTrigger::Manual);
  if (!token) return fail(std::string(kAlreadyGenerating));
  state->rearm_cancel();
  AppHandle& app = call.app();
  Result<bool> answer = run_chapter_regeneration(app, *state, meeting_id, *token);
  (void)finish_run(*state, *token, app);
  VORMA_TRY(answer);
  return OrderedJson(*answer);
}

} // namespace vorma::app::llm
