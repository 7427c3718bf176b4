/*
 * Applies a meeting edit as a chain of compare-then-write steps on the single writer connection,
 * inside one transaction. The meeting row is read first; each requested part is then checked
 * against what is stored and written only where that matters, and the outcome collects what really
 * changed. The helpers all take the transaction's connection, so a later step sees the rows an
 * earlier one wrote. A failing step returns before the commit, which is what undoes the steps
 * before it.
 */
#include "app/meetings/meeting_edit.h"

#include <cstdint>

#include "app/content/tags.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::meetings {
namespace {

// Snapshot taken before any write. Both title columns are kept because the title step may be
// skipped only when the two already agree with the edit. A NULL column arrives as nullopt.
struct CurrentMeeting {
  std::optional<std::string> title;
  std::optional<std::string> human_title;
  std::optional<std::string> human_notes;
};

// Nothing when the meeting does not exist.
Result<std::optional<CurrentMeeting>> read_current(database::Connection& conn,
                                                   std::string_view meeting_id) {
  auto failed = [&](const Error& e) {
    return fail("Failed to read meeting {}: {}", meeting_id, e.message);
  };
  auto stmt =
      conn.prepare_cached("SELECT title, humanTitle, humanNotes FROM meeting WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // No row is a successful read with nothing in it, which lets the caller tell a missing meeting
  // from a database failure.
  if (!*row) return std::optional<CurrentMeeting>();
  CurrentMeeting current;
  // The numbers are column positions in the SELECT above, so the two lists must be changed
  // together.
  for (auto [index, field] : {std::pair{0, &current.title}, std::pair{1, &current.human_title},
                              std::pair{2, &current.human_notes}}) {
    auto value = stmt->get<std::optional<std::string>>(index);
    if (!value) return failed(value.error());
    *field = std::move(*value);
  }
  return current;
}

// Runs one bound write; gives the number of rows changed.
template <class... Args>
Result<std::int64_t> run_write(database::Connection& conn, std::string_view sql,
                               const Args&... values) {
  // Errors pass through without context here; the callers wrap them in a text naming the tag,
  // meeting or summary.
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
  VORMA_TRY(stmt.bind_all(values...));
  return stmt.run();
}

// Gives whether the text was written. With NULL stored, an edit of "" returns false and the column
// stays NULL; with "a" stored, the same edit writes an empty text, not NULL.
Result<bool> write_notes(database::Connection& conn, std::string_view meeting_id,
                         const CurrentMeeting& current, const std::string& notes) {
  // NULL and the empty text are the same notes.
  if (current.human_notes.value_or(std::string()) == notes) return false;
  auto ran = run_write(conn, "UPDATE meeting SET humanNotes = ?1 WHERE id = ?2", notes, meeting_id);
  if (!ran) return fail("Failed to update notes for {}: {}", meeting_id, ran.error().message);
  return true;
}

// The id selects the row to update, the content decides whether an update is needed.
struct SummaryRow {
  std::string id;
  std::string content;
};

// Only rows of kind 'notes' compete: with createdAt 10 and 20 the row of 20 is taken, even if a
// chapters row is newer still.
Result<std::optional<SummaryRow>> read_notes_summary(database::Connection& conn,
                                                     std::string_view meeting_id) {
  auto failed = [&](const Error& e) {
    return fail("Failed to read the summary of {}: {}", meeting_id, e.message);
  };
  auto stmt = conn.prepare_cached("SELECT id, content FROM summary WHERE meetingId = ?1 AND "
                                  "kind = 'notes' ORDER BY createdAt DESC LIMIT 1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<SummaryRow>();
  auto id = stmt->get<std::string>(0);
  if (!id) return failed(id.error());
  auto content = stmt->get<std::string>(1);
  if (!content) return failed(content.error());
  return SummaryRow{std::move(*id), std::move(*content)};
}

// Edits the newest notes summary in place, keeping its id and createdAt so that it stays the
// newest, or inserts a first one when the meeting has none.
Result<bool> write_summary(database::Connection& conn, std::string_view meeting_id,
                           const std::string& text) {
  VORMA_ASSIGN_OR_RETURN(auto latest, read_notes_summary(conn, meeting_id));
  if (!latest) {
    auto ran = run_write(conn,
                         "INSERT INTO summary (id, meetingId, kind, content, createdAt) "
                         "VALUES (?1, ?2, 'notes', ?3, ?4)",
                         new_uuid_v4(), meeting_id, text, now_seconds());
    if (!ran)
      return fail("Failed to create the summary of {}: {}", meeting_id, ran.error().message);
    return true;
  }
  // Equal text returns before the UPDATE, so a cut-off mark on the row survives an edit that
  // changes nothing.
  if (latest->content == text) return false;
  // An edited summary is whole again: its cut-off mark goes.
  auto ran = run_write(conn, "UPDATE summary SET content = ?1, cutOff = NULL WHERE id = ?2", text,
                       latest->id);
  if (!ran) return fail("Failed to update the summary of {}: {}", meeting_id, ran.error().message);
  return true;
}

// Writes the chapters unless that would change nothing; gives whether the
// stored list now differs. A stamped row is rewritten even when its list is
// equal, because the edit makes the chapters the user's own.
Result<bool> write_edited_chapters(database::Connection& conn, std::string_view meeting_id,
                                   const std::vector<content::ChapterRecord>& chapters) {
  VORMA_ASSIGN_OR_RETURN(auto stored,
                         content::latest_summary_of_kind(conn, meeting_id, "chapters"));
  // The profile id alone decides this; a row holding only a profile name counts as unstamped.
  const bool stamped = stored && stored->generated_by_profile_id.has_value();
  // Stays empty both when there is no row and when the content cannot be parsed. The two cases
  // share the else branch below, where only `stamped` separates them.
  std::optional<std::vector<content::ChapterRecord>> parsed;
  if (stored) {
    if (auto list = content::deserialize_chapters(stored->content)) parsed = std::move(*list);
  }

  bool write = true;
  bool changed = false;
  if (parsed) {
    // `changed` is what gets reported, `write` is what gets done. An equal list on a stamped row
    // gives changed = false and write = true: the row is rewritten without its profile, yet the
    // result is false.
    changed = *parsed != chapters;
    write = changed || stamped;
  } else {
    changed = !chapters.empty();
    // Unparsable stamped content is replaced even by an empty list.
    write = changed || stamped;
  }
  if (!write) return false;
  VORMA_TRY(content::write_chapters_row(conn, meeting_id, chapters, std::nullopt));
  return changed;
}

// The tag's stored name when a link went in (or, detaching, went out).
using ChangedTag = std::optional<std::string>;

// Creates the tag if needed, then links it. A name repeated in the request, or differing from a
// linked tag only in letter case, finds the link in place and reports nothing.
Result<ChangedTag> attach_tag(database::Connection& conn, std::string_view meeting_id,
                              const std::string& name) {
  VORMA_ASSIGN_OR_RETURN(auto tag, content::upsert_tag(conn, name));
  auto ran = run_write(conn,
                       "INSERT OR IGNORE INTO meeting_tag (meetingId, tagId, addedAt) "
                       "VALUES (?1, ?2, ?3)",
                       meeting_id, tag.id, now_seconds());
  if (!ran) return fail("Failed to attach tag {} to {}: {}", name, meeting_id, ran.error().message);
  // Zero rows means that INSERT OR IGNORE met an existing link, whose addedAt is left as it was.
  if (*ran == 0) return ChangedTag();
  return ChangedTag(std::move(tag.name));
}

// Removes only the link; the tag row stays even when no meeting uses it any more. An unknown name
// and a tag that is not linked to this meeting both give nothing instead of an error.
Result<ChangedTag> detach_tag(database::Connection& conn, std::string_view meeting_id,
                              const std::string& name) {
  // Declared outside the block so that the lookup statement is gone before the DELETE runs, while
  // the tag's id and stored name live on.
  std::optional<content::Tag> tag;
  {
    auto failed = [&](const Error& e) {
      return fail("Failed to find tag {}: {}", name, e.message);
    };
    // The name column's NOCASE collation applies, so letter case of A-Z is ignored.
    auto stmt = conn.prepare_cached("SELECT id, name, hue, createdAt FROM tag WHERE name = ?1");
    if (!stmt) return failed(stmt.error());
    if (auto bound = stmt->bind_all(name); !bound) return failed(bound.error());
    auto row = stmt->step();
    if (!row) return failed(row.error());
    if (!*row) return ChangedTag();
    // Reads the whole tag row, so a malformed column fails the edit although only id and name are
    // used here.
    auto read = content::tag_from_row(*stmt);
    if (!read) return failed(read.error());
    tag = std::move(*read);
  }
  auto ran = run_write(conn, "DELETE FROM meeting_tag WHERE meetingId = ?1 AND tagId = ?2",
                       meeting_id, tag->id);
  if (!ran)
    return fail("Failed to detach tag {} from {}: {}", name, meeting_id, ran.error().message);
  if (*ran == 0) return ChangedTag();
  return ChangedTag(std::move(tag->name));
}

} // namespace

Result<MeetingEditOutcome> apply_meeting_edit(database::DbPool& pool, std::string_view meeting_id,
                                              const MeetingEdit& edit) {
  // Held until the function returns. `tx` is declared after it and so is destroyed first, ending
  // the transaction while the writer is still owned.
  auto writer = pool.lock_writer();
  if (!writer)
    return fail("Failed to begin meeting edit for {}: {}", meeting_id, writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin meeting edit for {}: {}", meeting_id, tx.error().message);
  database::Connection& conn = tx->connection();

  // Read inside the transaction, so the comparisons below and the writes they lead to see the same
  // state.
  VORMA_ASSIGN_OR_RETURN(auto current, read_current(conn, meeting_id));
  if (!current) return fail("not found");

  MeetingEditOutcome outcome;
  // Skipped only when both columns hold the new text. With title "Standup" and humanTitle NULL, an
  // edit to "Standup" is still written, because it turns the title into one given by a person.
  if (edit.title && !(current->human_title == edit.title && current->title == edit.title)) {
    VORMA_ASSIGN_OR_RETURN(auto previous,
                           set_meeting_title_row(conn, meeting_id, *edit.title, TitleKind::Human));
    outcome.previous_title = std::move(previous);
  }
  if (edit.notes) {
    VORMA_ASSIGN_OR_RETURN(auto changed, write_notes(conn, meeting_id, *current, *edit.notes));
    outcome.notes_changed = changed;
  }
  if (edit.summary) {
    VORMA_ASSIGN_OR_RETURN(auto changed, write_summary(conn, meeting_id, *edit.summary));
    outcome.summary_changed = changed;
  }
  if (edit.chapters) {
    VORMA_ASSIGN_OR_RETURN(auto changed, write_edited_chapters(conn, meeting_id, *edit.chapters));
    outcome.chapters_changed = changed;
  }
  // Additions run before removals, so a name in both lists ends up detached. If it was not linked
  // before, it is reported as added and as removed.
  for (const auto& name : edit.add_tags) {
    VORMA_ASSIGN_OR_RETURN(auto added, attach_tag(conn, meeting_id, name));
    if (added) outcome.tags_added.push_back(std::move(*added));
  }
  for (const auto& name : edit.remove_tags) {
    VORMA_ASSIGN_OR_RETURN(auto removed, detach_tag(conn, meeting_id, name));
    if (removed) outcome.tags_removed.push_back(std::move(*removed));
  }

  // The outcome is handed out only after the commit succeeds, so a caller never sees changes that
  // were not stored.
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit meeting edit for {}: {}", meeting_id, committed.error().message);
  return outcome;
}

} // namespace vorma::app::meetings
