/*
 * Reads and writes a meeting's title together with the two columns that tell where it came from,
 * humanTitle and peopleTitle. A write first reads the old title and start, then runs the UPDATE
 * for its TitleKind, and hands the old values back so that the caller can pass them to
 * refresh_exports_after_rename. title_is_replaceable later judges from the same columns whether a
 * title may be overwritten, so the UPDATE statements and that test must change together.
 */
#include "app/meetings/meeting_titles.h"

#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {
namespace {

constexpr std::string_view kLog = "vorma_app::meetings::meeting_titles";

// Each kind sets title and leaves a trace of its origin. Only Human fills humanTitle, and only
// People fills peopleTitle; the other kinds clear peopleTitle so that an old value cannot make the
// new title look replaceable.
std::string_view update_sql(TitleKind kind) {
  switch (kind) {
  case TitleKind::Human:
    return "UPDATE meeting SET title = ?2, humanTitle = ?2, peopleTitle = NULL WHERE id = ?1";
  case TitleKind::Plain: return "UPDATE meeting SET title = ?2, peopleTitle = NULL WHERE id = ?1";
  case TitleKind::Generated:
    // The human-title guard is repeated here: the decision to ask for a
    // generated title may have been taken long before this write.
    return "UPDATE meeting SET title = ?2, peopleTitle = NULL "
           "WHERE id = ?1 AND humanTitle IS NULL";
  case TitleKind::People: return "UPDATE meeting SET title = ?2, peopleTitle = ?2 WHERE id = ?1";
  }
  // Reached only by a value outside the enum, since the switch covers the listed kinds.
  return {};
}

// The previous title and start; any failure reads as nothing, by design: the
// write still goes ahead and only the export refresh is skipped.
std::optional<PreviousTitle> read_previous(database::Connection& conn, std::string_view meeting_id,
                                           TitleKind kind) {
  // For Generated the query carries the same guard as the UPDATE, so a meeting with a human title
  // looks like a missing one.
  auto stmt = conn.prepare_cached(
      kind == TitleKind::Generated
          ? "SELECT title, startedAt FROM meeting WHERE id = ?1 AND humanTitle IS NULL"
          : "SELECT title, startedAt FROM meeting WHERE id = ?1");
  if (!stmt || !stmt->bind_all(meeting_id)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto title = stmt->get<std::optional<std::string>>(0);
  auto started = stmt->get<double>(1);
  // These test whether the reads worked. A NULL title is a successful read and is returned as a
  // PreviousTitle without a title.
  if (!title || !started) return std::nullopt;
  return PreviousTitle{std::move(*title), *started};
}

Status write_title(database::Connection& conn, std::string_view meeting_id, std::string_view title,
                   TitleKind kind) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(update_sql(kind)));
  // ?2 is bound once even where the statement uses it twice.
  if (auto bound = stmt.bind_all(meeting_id, title); !bound) return bound;
  VORMA_TRY(stmt.run());
  return {};
}

// One text column of the meeting row, on the writer.
Result<std::optional<std::string>> read_column(database::DbPool& pool, std::string_view sql,
                                               std::string_view what, std::string_view meeting_id) {
  auto failed = [&](const Error& e) {
    return fail("Failed to read {} for {}: {}", what, meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached(sql);
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // A missing meeting and a NULL column both come back as an empty optional; callers cannot tell
  // them apart.
  if (!*row) return std::optional<std::string>();
  auto value = stmt->get<std::optional<std::string>>(0);
  if (!value) return failed(value.error());
  return *value;
}

} // namespace

Result<std::optional<PreviousTitle>> set_meeting_title_row(database::Connection& conn,
                                                           std::string_view meeting_id,
                                                           std::string_view title, TitleKind kind) {
  // This must come before the write, which overwrites the title being read.
  auto previous = read_previous(conn, meeting_id, kind);
  // An empty result means nothing was written. It covers a missing meeting, a human title and a
  // failed read alike.
  if (kind == TitleKind::Generated && !previous) return std::optional<PreviousTitle>();
  if (auto written = write_title(conn, meeting_id, title, kind); !written)
    return fail("Failed to update title for {}: {}", meeting_id, written.error().message);
  // For the other kinds, empty means only that the old values could not be read: the UPDATE has
  // run, though it matches no row if the meeting does not exist.
  return previous;
}

Result<std::optional<PreviousTitle>> update_meeting_title(database::DbPool& pool,
                                                          std::string_view meeting_id,
                                                          std::string_view title, TitleKind kind) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to update title for {}: {}", meeting_id, writer.error().message);
  // The writer stays held until this returns, so the old title is read and replaced under one
  // lock.
  return set_meeting_title_row(writer->connection(), meeting_id, title, kind);
}

Result<std::optional<std::string>> read_meeting_title(database::DbPool& pool,
                                                      std::string_view meeting_id) {
  return read_column(pool, "SELECT title FROM meeting WHERE id = ?1", "title", meeting_id);
}

Result<std::optional<std::string>> read_human_title(database::DbPool& pool,
                                                    std::string_view meeting_id) {
  return read_column(pool, "SELECT humanTitle FROM meeting WHERE id = ?1", "human title",
                     meeting_id);
}

Result<std::optional<MeetingTitles>> read_titles(database::Connection& conn,
                                                 std::string_view meeting_id) {
  auto failed = [&](const Error& e) {
    return fail("Failed to read titles for {}: {}", meeting_id, e.message);
  };
  auto stmt = conn.prepare_cached("SELECT title, humanTitle, peopleTitle FROM meeting "
                                  "WHERE id = ?1 AND state != 'scheduled'");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // Empty both for an unknown id and for a meeting that is still scheduled.
  if (!*row) return std::optional<MeetingTitles>();
  MeetingTitles titles;
  // The order must match the SELECT list, because the loop index is also the column index.
  std::optional<std::string>* fields[] = {&titles.title, &titles.human_title, &titles.people_title};
  for (int i = 0; i < 3; ++i) {
    auto value = stmt->get<std::optional<std::string>>(i);
    if (!value) return failed(value.error());
    *fields[i] = std::move(*value);
  }
  return titles;
}

// A human title blocks replacement even if it is empty text. Otherwise a missing title, the
// placeholder, or one equal to peopleTitle may go. After a People write of "Call" both columns
// hold "Call", giving true; a Plain write of "Budget" then clears peopleTitle, giving false.
bool title_is_replaceable(const MeetingTitles& titles) {
  if (titles.human_title) return false;
  if (!titles.title || *titles.title == kPlaceholderTitle) return true;
  return titles.people_title && *titles.title == *titles.people_title;
}

Result<bool> check_title_provenance(database::DbPool& pool, std::string_view meeting_id) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to read titles for {}: {}", meeting_id, writer.error().message);
  VORMA_ASSIGN_OR_RETURN(auto titles, read_titles(writer->connection(), meeting_id));
  // A meeting without a titles row here, unknown or scheduled, counts as not replaceable.
  return titles && title_is_replaceable(*titles);
}

void refresh_exports_after_rename(AppHandle& app, std::shared_ptr<AppState> state,
                                  std::string_view meeting_id, std::string_view new_title,
                                  const PreviousTitle& previous, TitleAnnouncement announce) {
  // A registered hook takes over the whole job, including what to do with announce; the event
  // below is then not sent from here.
  if (auto hook = app.managed<TitleChangeHook>()) {
    hook->refresh_exports_after_rename(app, std::move(state), std::string(meeting_id),
                                       std::string(new_title), previous, announce);
    return;
  }
  // No exported files to follow the title: the windows still learn of it.
  OrderedJson payload{{"meetingId", meeting_id}, {"title", new_title}, {"previousTitle", nullptr}};
  // The key is present either way: null stands for a meeting that had no title before.
  if (previous.title) payload["previousTitle"] = *previous.title;
  // A failed announcement is only logged, as this function has no result through which to report
  // it.
  if (auto sent = database::emit_to_windows(app, "meeting:title_updated", payload); !sent)
    log::warn(kLog, "Failed to announce the title of {}: {}", meeting_id, sent.error().message);
}

} // namespace vorma::app::meetings
