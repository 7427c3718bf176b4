// Action points: one-sentence tasks that come out of a meeting, optionally
// owned by a person, made by the user or by the language model (as
// suggestions). A point has one source meeting and is listed under every
// meeting it is linked to; the store itself only links it to its source.
//
//   auto id = insert_action_point(pool, meeting_id, {.description = "Send the contract"});
//   auto done = update_action_point(pool, *id, {.status = "done"});
//
// Every write takes the writer, every read a reader, for its own length: run
// it on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
class Statement;
class Transaction;
} // namespace vorma::app::database

namespace vorma::app::content {

// An `action_point` row.
struct ActionPoint {
  std::string id;
  std::string source_meeting_id;
  std::string description;
  std::string status; // "suggested", "open", "done" (older rows may hold others)
  std::optional<std::string> assignee_speaker_id;
  std::optional<std::string> assignee_name_raw;
  std::string created_by; // "user" or "llm"
  double created_at = 0;
  double updated_at = 0;

  bool operator==(const ActionPoint&) const = default;
};

// Keys "id", "sourceMeetingId", "description", "status", "assigneeSpeakerId",
// "assigneeNameRaw", "createdBy", "createdAt", "updatedAt"; absent values null.
void to_json(OrderedJson& json, const ActionPoint& point);

// Reads the current row of a statement selecting the nine columns in the
// order of `ActionPoint`; any other column type is an error.
Result<ActionPoint> action_point_from_row(const database::Statement& stmt);

struct NewActionPoint {
  std::string description = {};
  std::string created_by = "user"; // "llm" makes a suggestion
  std::optional<std::string> assignee_speaker_id = std::nullopt;
  std::optional<std::string> assignee_name_raw = std::nullopt;
};

// One point as the language model wrote it.
struct LlmActionPoint {
  std::string description = {};
  std::optional<std::string> assignee_speaker_id = std::nullopt;
  std::optional<std::string> assignee_name_raw = std::nullopt;
};

// What an update changes; absent fields keep their values.
struct ActionPointChange {
  std::optional<std::string> description = std::nullopt;
  std::optional<std::string> status = std::nullopt;
  // Sets the owner and drops the model's raw name.
  std::optional<std::string> assignee_speaker_id = std::nullopt;
  // Clears both owner columns, whatever `assignee_speaker_id` says.
  bool clear_assignee = false;
};

// On the caller's open transaction: inserts the point (status "suggested"
// when created by "llm", else "open"; createdAt = updatedAt = now) and its
// link to the source meeting at the same time. Gives the new id. Errors:
// "Failed to insert action_point: {}", "Failed to link action_point to source
// meeting: {}".
Result<std::string> insert_action_point_row(database::Transaction& tx,
                                            std::string_view source_meeting_id,
                                            const NewActionPoint& point);

// One point in its own transaction. Errors: "Failed to begin
// insert-action-point tx: {}", the row insert's, "Failed to commit
// insert-action-point tx: {}".
Result<std::string> insert_action_point(database::DbPool& pool, std::string_view source_meeting_id,
                                        const NewActionPoint& point);

// The model's points as suggestions, all or none, in one transaction; the new
// ids in input order. An empty list touches nothing. Errors: "Failed to begin
// insert-llm-action-points tx: {}", the first failing item's, "Failed to
// commit insert-llm-action-points tx: {}".
Result<std::vector<std::string>> insert_llm_action_points(database::DbPool& pool,
                                                          std::string_view meeting_id,
                                                          const std::vector<LlmActionPoint>& items);

// Whether a model-made point has this meeting as its source (points only
// linked to it do not count). Error: "Failed to check llm action points for
// {meeting id}: {}".
Result<bool> count_llm_action_points(database::DbPool& pool, std::string_view meeting_id);

// The point, or nothing for an unknown id. Error: "Failed to fetch
// action_point {id}: {}".
Result<std::optional<ActionPoint>> fetch_action_point(database::DbPool& pool, std::string_view id);

// Applies the change in one transaction, moving updatedAt even when nothing
// else changes, and gives the row as stored. Errors: "Invalid action-point
// status '{status}': expected 'suggested', 'open', or 'done'" (before any
// database access), "Action point {id} not found", "Failed to begin the action
// point change: {}", "Failed to fetch action_point {id} for update: {}",
// "Failed to update action_point {id}: {}", "Failed to re-fetch action_point
// {id}: {}", "Failed to commit the action point change: {}".
Result<ActionPoint> update_action_point(database::DbPool& pool, std::string_view id,
                                        const ActionPointChange& change);

// Deletes the point and its links. Errors: "Action point {id} not found",
// "Failed to delete action_point {id}: {}".
Status delete_action_point(database::DbPool& pool, std::string_view id);

// The points linked to the meeting: suggestions, then open points, then the
// rest, each group oldest first. Unreadable rows are logged ("Skipping
// malformed action_point row: {}") and left out. Errors: "Failed to prepare
// list_action_points_for_meeting: {}", "Failed to query action points: {}".
Result<std::vector<ActionPoint>> list_action_points_for_meeting(database::DbPool& pool,
                                                                std::string_view meeting_id);

} // namespace vorma::app::content
