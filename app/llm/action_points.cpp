/*
 * Turns the to-dos parsed from a model's reply into stored suggestions. A database check first
 * stops a meeting that already has model-made points; then the participants are read, each owner
 * name is matched against them, and the finished rows go to the store in one call. Store calls run
 * through `run_store_step`, whose result has two layers: the outer one fails when the step itself
 * could not be joined, the inner one carries the store's error. The run token is compared right
 * before the insert, and the database change is announced only after it succeeds.
 */
#include "app/llm/action_points.h"

#include <fmt/core.h>

#include "app/content/action_points.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/internal/store_step.h"
#include "app/llm/summarization_queue.h"
#include "app/speaker/store/participants.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kLog = "vorma_app::llm::action_points";

// Gives the log one line for the whole list, such as `anna → Send the deck | — → Book the room`,
// where a dash stands for a missing owner.
std::string describe(const std::vector<ParsedActionPoint>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += " | ";
    out += fmt::format("{} → {}", item.assignee_name.value_or("—"), item.description);
  }
  return out;
}

// The participants to match owners against; none when they cannot be read.
std::vector<speaker::store::Speaker> participants_of(database::DbPool& pool,
                                                     std::string_view meeting_id) {
  auto read = internal::run_store_step(
      [&] { return speaker::store::list_meeting_participants(pool, meeting_id); });
  if (!read) {
    log::warn(kLog, "Join error fetching participants for action-point resolution on {}: {}",
              meeting_id, read.error());
    return {};
  }
  if (!*read) {
    log::warn(kLog, "Failed to fetch participants for action-point resolution on {}: {}",
              meeting_id, read->error().message);
    return {};
  }
  // Both result layers were checked above, so the list can be moved out of the local result.
  return std::move(**read);
}

// Whether the meeting already received the model's action points.
std::optional<bool> has_llm_points(database::DbPool& pool, std::string_view meeting_id) {
  auto gate =
      internal::run_store_step([&] { return content::count_llm_action_points(pool, meeting_id); });
  if (!gate) {
    log::error(kLog, "Join error checking action-point gate for {}: {}", meeting_id, gate.error());
    return std::nullopt;
  }
  if (!*gate) {
    log::error(kLog, "Action-point gate check failed for {}: {}", meeting_id,
               gate->error().message);
    // Empty means the answer is unknown. The caller stops on it just as on true, so a failed check
    // cannot lead to a second set of points.
    return std::nullopt;
  }
  return **gate;
}

} // namespace

std::optional<std::string>
match_assignee(std::string_view assignee_name,
               const std::vector<speaker::store::Speaker>& participants) {
  const std::string name = text::unicode_lower(text::unicode_trim(assignee_name));
  if (name.empty()) return std::nullopt;
  // Each participant is tried by whole label and then by word before the next one is looked at, so
  // an earlier word match beats a later exact one: with "Rob Sales" listed before "Rob", the name
  // "rob" gives the id of "Rob Sales".
  for (const auto& participant : participants) {
    if (!participant.label) continue;
    const std::string label = text::unicode_lower(*participant.label);
    if (label == name) return participant.id;
    for (std::string_view word : text::unicode_words(label))
      if (word == name) return participant.id;
  }
  return std::nullopt;
}

void write_action_points(AppHandle& app, std::string_view meeting_id, std::uint64_t run_token,
                         const std::optional<std::vector<ParsedActionPoint>>& items) {
  // Only a missing list stops here. An empty list goes on through the gate and reaches the insert
  // with no rows.
  if (!items) {
    log::debug(kLog, "No action points parsed from structured output for meeting {}", meeting_id);
    return;
  }
  log::info(kLog, "Action points parsed for meeting {} ({}): {}", meeting_id, items->size(),
            describe(*items));

  auto app_state = app.state();
  auto summary = summary_state_of(app);
  if (!app_state || !app_state->db || !summary) {
    log::error(kLog, "Action-point gate check failed for {}: {}", meeting_id,
               "AppState unavailable");
    return;
  }
  database::DbPool& pool = *app_state->db;

  const auto gate = has_llm_points(pool, meeting_id);
  if (!gate) return;
  if (*gate) {
    log::info(kLog, "LLM-generated action points already exist for meeting {}; keeping prior set",
              meeting_id);
    return;
  }

  const auto participants = participants_of(pool, meeting_id);
  std::vector<content::LlmActionPoint> rows;
  rows.reserve(items->size());
  for (const auto& item : *items) {
    // The owner's name is kept as the model wrote it, even without a match: "Kofi" with no such
    // participant is stored with the raw name and no speaker id.
    content::LlmActionPoint row{.description = item.description,
                                .assignee_name_raw = item.assignee_name};
    if (item.assignee_name)
      row.assignee_speaker_id = match_assignee(*item.assignee_name, participants);
    rows.push_back(std::move(row));
  }

  // The reads above take time in which another run may take the summary slot, so the token is
  // compared here, after them and before anything is written.
  if (!summary->is_current_run(run_token)) {
    log::info(kLog, "Skipping action-point insert for {} — displaced before write", meeting_id);
    return;
  }
  auto inserted = internal::run_store_step(
      [&] { return content::insert_llm_action_points(pool, meeting_id, rows); });
  if (!inserted) {
    log::error(kLog, "Join error persisting action points for {}: {}", meeting_id,
               inserted.error());
    return;
  }
  if (!*inserted) {
    log::error(kLog, "Failed to persist action points for {}: {}", meeting_id,
               inserted->error().message);
    return;
  }
  log::info(kLog, "Persisted {} action point(s) for meeting {}", (*inserted)->size(), meeting_id);
  database::emit_db_invalidated(app, {database::DbDomain::ActionPoints});
}

} // namespace vorma::app::llm
