/*
 * Keeps action points in two tables, a row per point and a link row per meeting it is listed
 * under. Inserts and updates run in a transaction on the pool's writer and commit as their last
 * database step, so an early error return leaves nothing behind; a delete is a single statement.
 * Rows from both full SELECTs go through one decoder that reads by position, which ties the column
 * order of the queries to it.
 */
#include "app/content/action_points.h"

#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::content {
namespace {

// The column order is what `action_point_from_row` reads by index, 0 to 8; the list query spells
// out the same order and must change with it.
constexpr std::string_view kSelectPoint =
    "SELECT id, sourceMeetingId, description, status, assigneeSpeakerId, assigneeNameRaw, "
    "createdBy, createdAt, updatedAt FROM action_point WHERE id = ?1";

// Compares exactly, so 'Done' and 'open ' fail. Just the update path asks; inserts pick the status
// themselves.
bool valid_status(std::string_view status) {
  return status == "suggested" || status == "open" || status == "done";
}

// The row with `id` on the caller's connection; the error is the database's own.
Result<std::optional<ActionPoint>> read_point(database::Connection& conn, std::string_view id) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(kSelectPoint));
  VORMA_TRY(stmt.bind_all(id));
  VORMA_ASSIGN_OR_RETURN(auto row, stmt.step());
  // An unknown id is a success with an empty optional, so the callers decide whether that is an
  // error.
  if (!row) return std::optional<ActionPoint>();
  VORMA_ASSIGN_OR_RETURN(auto point, action_point_from_row(stmt));
  return std::optional<ActionPoint>(std::move(point));
}

} // namespace

void to_json(OrderedJson& json, const ActionPoint& point) {
  // Starts from a fresh object, which drops whatever `json` held before. The assignments below set
  // the key order that the command test compares.
  json = OrderedJson::object();
  json["id"] = point.id;
  json["sourceMeetingId"] = point.source_meeting_id;
  json["description"] = point.description;
  json["status"] = point.status;
  json["assigneeSpeakerId"] = optional_json(point.assignee_speaker_id);
  json["assigneeNameRaw"] =
      point.assignee_name_raw ? OrderedJson(*point.assignee_name_raw) : OrderedJson(nullptr);
  json["createdBy"] = point.created_by;
  json["createdAt"] = point.created_at;
  json["updatedAt"] = point.updated_at;
}

Result<ActionPoint> action_point_from_row(const database::Statement& stmt) {
  ActionPoint point;
  auto text = [&](int column, std::string& out) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto value, stmt.get<std::string>(column));
    out = std::move(value);
    return {};
  };
  auto maybe_text = [&](int column, std::optional<std::string>& out) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto value, stmt.get<std::optional<std::string>>(column));
    out = std::move(value);
    return {};
  };
  auto number = [&](int column, double& out) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto value, stmt.get<double>(column));
    out = value;
    return {};
  };
  // The braces run the nine reads in order before the loop looks at a result, and the loop then
  // returns the first failure in column order. With text in column 7, column 8 is still read, but
  // the error returned is that of column 7.
  for (Status read :
       {text(0, point.id), text(1, point.source_meeting_id), text(2, point.description),
        text(3, point.status), maybe_text(4, point.assignee_speaker_id),
        maybe_text(5, point.assignee_name_raw), text(6, point.created_by),
        number(7, point.created_at), number(8, point.updated_at)})
    VORMA_TRY(read);
  return point;
}

// If the link fails, the point's row is already in the transaction, so a caller must drop the
// transaction on error and not commit it.
Result<std::string> insert_action_point_row(database::Transaction& tx,
                                            std::string_view source_meeting_id,
                                            const NewActionPoint& point) {
  database::Connection& conn = tx.connection();
  std::string id = new_uuid_v4();
  const double now = now_seconds();
  // Just the exact 'llm' gives a suggestion; 'LLM' or 'mcp' gives 'open'.
  const std::string_view status = point.created_by == "llm" ? "suggested" : "open";

  auto insert_failed = [](const Error& e) {
    return fail("Failed to insert action_point: {}", e.message);
  };
  // Nine columns from eight parameters: ?8 fills both times, and the link below binds the same
  // `now`, so the three times are equal.
  auto insert = conn.prepare_cached(
      "INSERT INTO action_point (id, sourceMeetingId, description, status, assigneeSpeakerId, "
      "assigneeNameRaw, createdBy, createdAt, updatedAt) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
  if (!insert) return insert_failed(insert.error());
  if (auto bound = insert->bind_all(id, source_meeting_id, point.description, status,
                                    point.assignee_speaker_id, point.assignee_name_raw,
                                    point.created_by, now);
      !bound)
    return insert_failed(bound.error());
  if (auto ran = insert->run(); !ran) return insert_failed(ran.error());

  auto link_failed = [](const Error& e) {
    return fail("Failed to link action_point to source meeting: {}", e.message);
  };
  auto link = conn.prepare_cached(
      "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (actionPointId, meetingId) DO NOTHING");
  if (!link) return link_failed(link.error());
  if (auto bound = link->bind_all(id, source_meeting_id, now); !bound)
    return link_failed(bound.error());
  if (auto ran = link->run(); !ran) return link_failed(ran.error());
  return id;
}

Result<std::string> insert_action_point(database::DbPool& pool, std::string_view source_meeting_id,
                                        const NewActionPoint& point) {
  // `writer` is declared before `tx` and so destroyed after it: a rollback on an early return
  // still runs while the writer is held.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  auto tx = writer.connection().begin();
  if (!tx) return fail("Failed to begin insert-action-point tx: {}", tx.error().message);
  auto id = insert_action_point_row(*tx, source_meeting_id, point);
  if (!id) return id; // the transaction rolls back as it goes
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit insert-action-point tx: {}", committed.error().message);
  return id;
}

Result<std::vector<std::string>>
insert_llm_action_points(database::DbPool& pool, std::string_view meeting_id,
                         const std::vector<LlmActionPoint>& items) {
  std::vector<std::string> ids;
  // Returns before the writer is taken, so an empty list doesn't wait for it.
  if (items.empty()) return ids;
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  auto tx = writer.connection().begin();
  if (!tx) return fail("Failed to begin insert-llm-action-points tx: {}", tx.error().message);
  // Calls the row insert directly because `insert_action_point` would take the writer again and
  // commit item by item. If the third of three items fails, the macro returns with `tx`
  // uncommitted and the first two go as well.
  for (const auto& item : items) {
    NewActionPoint point{item.description, "llm", item.assignee_speaker_id, item.assignee_name_raw};
    VORMA_ASSIGN_OR_RETURN(auto id, insert_action_point_row(*tx, meeting_id, point));
    ids.push_back(std::move(id));
  }
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit insert-llm-action-points tx: {}", committed.error().message);
  return ids;
}

// Turns the count into yes or no. The query goes by `sourceMeetingId` and not by the link table,
// and `count(*)` gives a row even with no match, so the step is checked for errors but not for a
// missing row.
Result<bool> count_llm_action_points(database::DbPool& pool, std::string_view meeting_id) {
  auto failed = [&](const Error& e) {
    return fail("Failed to check llm action points for {}: {}", meeting_id, e.message);
  };
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  auto stmt = reader.connection().prepare_cached(
      "SELECT count(*) FROM action_point WHERE sourceMeetingId = ?1 AND createdBy = ?2");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id, "llm"); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  auto count = stmt->get<std::int64_t>(0);
  if (!count) return failed(count.error());
  return *count > 0;
}

Result<std::optional<ActionPoint>> fetch_action_point(database::DbPool& pool, std::string_view id) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  auto point = read_point(reader.connection(), id);
  if (!point) return fail("Failed to fetch action_point {}: {}", id, point.error().message);
  return point;
}

// Reads the row, merges the change in memory, writes the editable columns back and reads the row
// again, in one transaction on the writer. Reading through a separate reader first would let
// another write land in between and be overwritten with old values.
Result<ActionPoint> update_action_point(database::DbPool& pool, std::string_view id,
                                        const ActionPointChange& change) {
  // Checks the requested status and not the stored one: a row holding 'legacy' can get a new
  // description and keeps 'legacy'.
  if (change.status && !valid_status(*change.status))
    return fail("Invalid action-point status '{}': expected 'suggested', 'open', or 'done'",
                *change.status);
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  database::Connection& conn = writer.connection();
  auto tx = conn.begin();
  if (!tx) return fail("Failed to begin the action point change: {}", tx.error().message);

  auto current = read_point(conn, id);
  if (!current)
    return fail("Failed to fetch action_point {} for update: {}", id, current.error().message);
  if (!*current) return fail("Action point {} not found", id);
  ActionPoint next = std::move(**current);
  if (change.description) next.description = *change.description;
  if (change.status) next.status = *change.status;
  // Clearing is tested first and so wins over a speaker given with it. With neither, both owner
  // fields stay as read.
  if (change.clear_assignee) {
    next.assignee_speaker_id.reset();
    next.assignee_name_raw.reset();
  } else if (change.assignee_speaker_id) {
    next.assignee_speaker_id = change.assignee_speaker_id;
    next.assignee_name_raw.reset();
  }

  auto update_failed = [&](const Error& e) {
    return fail("Failed to update action_point {}: {}", id, e.message);
  };
  // Unchanged fields are written back with the values just read. Source, creator and creation time
  // are not in the SET list, so an update leaves them alone.
  auto update = conn.prepare_cached(
      "UPDATE action_point SET description = ?2, status = ?3, assigneeSpeakerId = ?4, "
      "assigneeNameRaw = ?5, updatedAt = ?6 WHERE id = ?1");
  if (!update) return update_failed(update.error());
  if (auto bound = update->bind_all(id, next.description, next.status, next.assignee_speaker_id,
                                    next.assignee_name_raw, now_seconds());
      !bound)
    return update_failed(bound.error());
  if (auto ran = update->run(); !ran) return update_failed(ran.error());

  // `next` still carries the old `updated_at`, so the answer comes from the row itself. This read
  // sees the uncommitted change because it uses the same connection.
  auto stored = read_point(conn, id);
  if (!stored) return fail("Failed to re-fetch action_point {}: {}", id, stored.error().message);
  if (!*stored) return fail("Action point {} not found", id);
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit the action point change: {}", committed.error().message);
  return std::move(**stored);
}

Status delete_action_point(database::DbPool& pool, std::string_view id) {
  auto failed = [&](const Error& e) {
    return fail("Failed to delete action_point {}: {}", id, e.message);
  };
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  // Names just the point; its link rows go through the database's own rules, which the store's
  // tests check.
  auto stmt = writer.connection().prepare_cached("DELETE FROM action_point WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(id); !bound) return failed(bound.error());
  auto deleted = stmt->run();
  if (!deleted) return failed(deleted.error());
  // `run` gives the number of rows deleted; zero means no such id.
  if (*deleted == 0) return fail("Action point {} not found", id);
  return {};
}

Result<std::vector<ActionPoint>> list_action_points_for_meeting(database::DbPool& pool,
                                                                std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  // Starts from the link table, so a point whose source is another meeting appears too. Statuses
  // other than the first two share rank 2, so 'done' and unknown ones mix by creation time.
  auto stmt = reader.connection().prepare_cached(
      "SELECT ap.id, ap.sourceMeetingId, ap.description, ap.status, ap.assigneeSpeakerId, "
      "ap.assigneeNameRaw, ap.createdBy, ap.createdAt, ap.updatedAt "
      "FROM action_point_meeting apm JOIN action_point ap ON ap.id = apm.actionPointId "
      "WHERE apm.meetingId = ?1 "
      "ORDER BY CASE ap.status WHEN 'suggested' THEN 0 WHEN 'open' THEN 1 ELSE 2 END ASC, "
      "ap.createdAt ASC");
  if (!stmt)
    return fail("Failed to prepare list_action_points_for_meeting: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query action points: {}", bound.error().message);
  return database::collect_rows<ActionPoint>(*stmt, action_point_from_row, "action_point",
                                             "Failed to query action points");
}

} // namespace vorma::app::content
