#include "app/engine/persistence/discard.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/audio/session_tag.h"
#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/delete_commands.h"
#include "app/meetings/meeting_delete.h"
#include "app/meetings/meeting_files.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/recording/signals.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::discard";

struct DiscardTarget {
  std::optional<std::string> human_title;
  std::optional<double> scheduled_start;
  std::optional<double> scheduled_end;
  bool event_has_scheduled_row = false;
};

Result<std::optional<DiscardTarget>> read_target(database::Connection& conn,
                                                 std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read discard target {}: {}", meeting_id, e.message);
  };
  auto stmt = conn.prepare_cached(
      "SELECT m.humanTitle, m.scheduledStartAt, m.scheduledEndAt, EXISTS (SELECT 1 FROM meeting s "
      "WHERE s.state = 'scheduled' AND s.calendarSource = m.calendarSource "
      "AND s.calendarConnectionId = m.calendarConnectionId AND s.calendarId = m.calendarId "
      "AND s.calendarEventId = m.calendarEventId) "
      "FROM meeting m WHERE m.id = ?1 AND m.state = 'ended'");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<DiscardTarget>();
  DiscardTarget target;
  auto title = stmt->get<std::optional<std::string>>(0);
  if (!title) return failed(title.error());
  auto start = stmt->get<std::optional<double>>(1);
  if (!start) return failed(start.error());
  auto end = stmt->get<std::optional<double>>(2);
  if (!end) return failed(end.error());
  auto sibling = stmt->get<bool>(3);
  if (!sibling) return failed(sibling.error());
  target.human_title = std::move(*title);
  target.scheduled_start = *start;
  target.scheduled_end = *end;
  target.event_has_scheduled_row = *sibling;
  return std::optional<DiscardTarget>(std::move(target));
}

// Whether `sql` (one EXISTS over ?1) holds for the meeting.
Result<bool> meeting_check(database::Connection& conn, std::string_view sql,
                           std::string_view meeting_id) {
  auto found = database::query_value<bool>(conn, sql, meeting_id);
  if (!found)
    return fail("Failed to revalidate content for {}: {}", meeting_id, found.error().message);
  return found->value_or(false);
}

// The user's own work on the meeting meanwhile: notes or screenshots.
Result<bool> has_user_work(database::Connection& conn, std::string_view meeting_id) {
  static const std::string sql =
      fmt::format("SELECT EXISTS (SELECT 1 FROM meeting WHERE meeting.id = ?1 AND {}) "
                  "OR EXISTS (SELECT 1 FROM screenshot WHERE meetingId = ?1)",
                  meetings::kUserContentCondition);
  return meeting_check(conn, sql, meeting_id);
}

// Action points the user wrote in the meeting; a deleted row takes them along.
Result<bool> has_user_action_points(database::Connection& conn, std::string_view meeting_id) {
  return meeting_check(conn,
                       "SELECT EXISTS (SELECT 1 FROM action_point WHERE sourceMeetingId = ?1 "
                       "AND createdBy = 'user')",
                       meeting_id);
}

Result<std::vector<std::string>> screenshot_ids(database::Connection& conn,
                                                std::string_view meeting_id) {
  auto stmt = conn.prepare_cached("SELECT id FROM screenshot WHERE meetingId = ?1");
  if (!stmt) return fail("Failed to prepare screenshot id read: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to read screenshot ids for {}: {}", meeting_id, bound.error().message);
  std::vector<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    if (!more)
      return fail("Failed to read screenshot ids for {}: {}", meeting_id, more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return fail("Malformed screenshot id row for {}: {}", meeting_id, id.error().message);
    ids.push_back(std::move(*id));
  }
  return ids;
}

struct Dependant {
  std::string_view label;
  std::string_view sql;
};

// In this order; user-made action points stay, links to other meetings' go.
constexpr Dependant kDependants[] = {
    {"voice references", "DELETE FROM voice_reference WHERE meetingId = ?1"},
    {"segments", "DELETE FROM segment WHERE meetingId = ?1"},
    {"notes", "DELETE FROM note WHERE meetingId = ?1"},
    {"summaries", "DELETE FROM summary WHERE meetingId = ?1"},
    {"screenshots", "DELETE FROM screenshot WHERE meetingId = ?1"},
    {"action points",
     "DELETE FROM action_point WHERE sourceMeetingId = ?1 AND createdBy <> 'user'"},
    {"action point links",
     "DELETE FROM action_point_meeting WHERE meetingId = ?1 AND actionPointId IN "
     "(SELECT id FROM action_point WHERE sourceMeetingId <> ?1)"},
    {"removed speakers", "DELETE FROM meeting_removed_speaker WHERE meetingId = ?1"},
    {"waiting post-meeting work", "DELETE FROM meeting_post_waiting WHERE meetingId = ?1"},
};

Status revert_to_scheduled(database::Connection& conn, std::string_view meeting_id,
                           std::optional<double> scheduled_start,
                           std::optional<double> scheduled_end) {
  auto reverted = database::run_statement(
      conn,
      "UPDATE meeting SET state = 'scheduled', startedAt = ?2, endedAt = ?3, detectedApp = NULL, "
      "startCause = NULL, stopCause = NULL, endApp = NULL, userLinkedAt = NULL, micLocked = 0, "
      "systemLocked = 0, keepAudio = 0, "
      "title = CASE WHEN title = peopleTitle THEN ?4 ELSE title END, peopleTitle = NULL "
      "WHERE id = ?1",
      meeting_id, scheduled_start, scheduled_end, recording::kNewRecordingTitle);
  if (!reverted)
    return fail("Failed to revert {} to scheduled: {}", meeting_id, reverted.error().message);
  return {};
}

struct Decision {
  DiscardOutcome outcome;
  std::vector<std::string> screenshots; // of a discard that went through
};

// Steps inside the transaction; Kept and Missing here mean "did not proceed".
Result<Decision> discard_rows(database::DbPool& db, std::string_view meeting_id, bool claimed,
                              const std::filesystem::path& audio_dir) {
  auto writer = db.lock_writer();
  if (!writer) return fail("Failed to begin discard transaction: {}", writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin discard transaction: {}", tx.error().message);
  database::Connection& conn = tx->connection();

  VORMA_ASSIGN_OR_RETURN(auto target, read_target(conn, meeting_id));
  if (!target) return Decision{DiscardOutcome::Missing, {}};
  if (!claimed) {
    if (target->human_title) return Decision{DiscardOutcome::Kept, {}};
    VORMA_ASSIGN_OR_RETURN(bool user_work, has_user_work(conn, meeting_id));
    if (user_work) return Decision{DiscardOutcome::Kept, {}};
  }

  const bool revert = target->scheduled_start && !target->event_has_scheduled_row;
  // Action points cannot outlive their source meeting, so an unasked discard
  // keeps a meeting the user wrote one in rather than deleting it with the row.
  if (!claimed && !revert) {
    VORMA_ASSIGN_OR_RETURN(bool own_points, has_user_action_points(conn, meeting_id));
    if (own_points) return Decision{DiscardOutcome::Kept, {}};
  }

  // Audio of the meeting still outside its folder (a move that failed, a
  // folder set aside) goes with the discard: marked before the rows go, so
  // that no later start rescues it into a recording of its own.
  if (auto marked = audio::mark_left_audio_deleted(audio_dir, meeting_id); !marked)
    log::warn(kTarget, "Discard of {}: left audio not marked as deleted: {}", meeting_id,
              marked.error().message);

  VORMA_ASSIGN_OR_RETURN(auto shots, screenshot_ids(conn, meeting_id));
  for (const Dependant& dependant : kDependants)
    if (auto removed = database::run_statement(conn, dependant.sql, meeting_id); !removed)
      return fail("Failed to remove {} for {}: {}", dependant.label, meeting_id,
                  removed.error().message);

  DiscardOutcome outcome = DiscardOutcome::Deleted;
  if (revert) {
    VORMA_TRY(
        revert_to_scheduled(conn, meeting_id, target->scheduled_start, target->scheduled_end));
    outcome = DiscardOutcome::Reverted;
  } else {
    if (auto deleted =
            database::run_statement(conn, "DELETE FROM meeting WHERE id = ?1", meeting_id);
        !deleted)
      return fail("Failed to delete discarded meeting {}: {}", meeting_id, deleted.error().message);
    VORMA_TRY(meetings::clear_meeting_sync_markers(conn, meeting_id));
  }

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit discard transaction: {}", committed.error().message);
  return Decision{outcome, std::move(shots)};
}

} // namespace

std::string_view discard_outcome_name(DiscardOutcome outcome) {
  switch (outcome) {
  case DiscardOutcome::Reverted: return "Reverted";
  case DiscardOutcome::Deleted: return "Deleted";
  case DiscardOutcome::Kept: return "Kept";
  case DiscardOutcome::Missing: return "Missing";
  }
  return "Kept";
}

DiscardOutcome discard_meeting(database::DbPool& db, std::string_view meeting_id, AppHandle& app,
                               bool claimed) {
  const auto state = app.state();
  if (!state) {
    log::error(kTarget, "Discard of {} skipped \u2014 AppState unavailable", meeting_id);
    return DiscardOutcome::Kept;
  }
  // The id names the files removed after the commit: an id that could not
  // name them safely is refused before any row changes.
  if (!is_uuid_v4(meeting_id)) {
    log::error(kTarget, "Failed to discard meeting {}: Refusing to delete audio for unsafe id {}",
               meeting_id, meeting_id);
    return DiscardOutcome::Kept;
  }

  auto decision = discard_rows(db, meeting_id, claimed, state->audio_dir);
  if (!decision) {
    log::error(kTarget, "Failed to discard meeting {}: {}", meeting_id, decision.error().message);
    return DiscardOutcome::Kept;
  }
  const DiscardOutcome outcome = decision->outcome;
  if (outcome == DiscardOutcome::Kept || outcome == DiscardOutcome::Missing) {
    log::info(kTarget, "Discard of {} did not proceed: {}", meeting_id,
              discard_outcome_name(outcome));
    return outcome;
  }

  // The rows are gone for good; files that cannot go now stay behind.
  if (auto removed =
          meetings::remove_meeting_files(state->media_dir, state->audio_dir, state->voicerefs_dir,
                                         meeting_id, decision->screenshots);
      !removed)
    log::warn(kTarget, "Discarded meeting {} left files behind: {}", meeting_id,
              removed.error().message);

  const auto neighbours = recording_neighbours_of(app);
  neighbours.speakers->forget_meeting_roster(app, meeting_id);
  meetings::drop_unlink_stash(app, meeting_id);
  log::info(kTarget, "Discarded meeting {}: {}", meeting_id, discard_outcome_name(outcome));
  using database::DbDomain;
  database::emit_db_invalidated(app,
                                {DbDomain::Meetings, DbDomain::Upcoming, DbDomain::MeetingChrome,
                                 DbDomain::Transcript, DbDomain::Speakers, DbDomain::Summary});
  database::emit_meeting_gone(app, meeting_id);
  return outcome;
}

void start_discarded_assistant_release(AppHandle& app) {
  app.runtime().spawn(
      [&app] { recording_neighbours_of(app).assistant->release_discarded_assistant(app); });
}

} // namespace vorma::app::engine
