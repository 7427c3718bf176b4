/*
 * Keeps speaker groups, their members and their vocabulary terms in SQLite. An operation takes the
 * pool's writer, runs its statements and turns a failing step into a message that says what was
 * being done. The two operations that write with several statements, creating a group with a
 * member and replacing a term list, use a transaction committed last, so an early return leaves
 * the stored rows as they were. Group rows from reads and writes alike pass through one row
 * reader, which depends on the column order of the two SQL fragments below. Unknown groups and
 * speakers are caught by foreign keys rather than by lookups.
 */
#include "app/speaker/store/speaker_groups.h"

#include <sqlite3.h>

#include <set>
#include <utility>

#include "app/content/tags.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/database/strict_list_read.h"
#include "app/text/unicode.h"
#include "app/transcript/global_vocabulary.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::speaker::store {
namespace {

// The five columns every group read selects; the count is correlated on `g`.
constexpr std::string_view kGroupColumns =
    "SELECT g.id, g.name, g.hue, g.createdAt, "
    "(SELECT COUNT(*) FROM speaker_group_member m WHERE m.groupId = g.id) FROM speaker_group g";

// The same five values after a write to the row itself.
constexpr std::string_view kReturningGroup =
    " RETURNING id, name, hue, createdAt, "
    "(SELECT COUNT(*) FROM speaker_group_member m WHERE m.groupId = speaker_group.id)";

// A pair already stored is skipped, so the number of changed rows is 1 for a new member and 0 for
// a repeat. The group upsert adds that number to its member count.
constexpr std::string_view kAddMember = "INSERT OR IGNORE INTO speaker_group_member "
                                        "(groupId, speakerId, addedAt) VALUES (?1, ?2, ?3)";

// Every group read: the first row that does not read fails the whole list.
template <class... Args>
Result<std::vector<SpeakerGroup>> read_groups(database::DbPool& pool, std::string_view sql,
                                              std::string_view prepare, std::string_view query,
                                              std::string_view collect, const Args&... values) {
  // `collect` fills the last two message slots, so both of those failures read the same. The
  // lambda is needed because a plain function pointer would not carry the default value of
  // `first`.
  return database::read_strict_list<SpeakerGroup>(
      pool, sql, {prepare, query, collect, collect},
      [](const database::Statement& stmt) { return speaker_group_from_row(stmt); }, values...);
}

// The one row a write with `kReturningGroup` gives, the statement run to its end.
Result<SpeakerGroup> returned_group(database::Statement& stmt) {
  // A write with RETURNING does its work in the first step, so a constraint failure surfaces here.
  VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
  if (!row) return fail("Query returned no rows");
  // The columns are readable only while the statement stands on its row, so the group is copied
  // out before the statement is run on.
  VORMA_ASSIGN_OR_RETURN(auto group, speaker_group_from_row(stmt));
  // SQLite refuses to commit while a writing statement is still in progress, so the upsert could
  // not commit if this one stopped at its row.
  VORMA_TRY(stmt.run());
  return group;
}

// SQLite keeps the failing step's code on the connection after the reset.
bool violated_constraint(const database::Connection& conn) {
  // Extended result codes keep the primary code in their low byte: a unique violation is 2067, and
  // 2067 & 0xff is 19, SQLITE_CONSTRAINT. Ask before the connection is used again, since a later
  // call replaces the code.
  return (sqlite3_errcode(conn.raw()) & 0xff) == SQLITE_CONSTRAINT;
}

// Trims Unicode white space, so a name made only of no-break or ideographic spaces comes out empty
// and is refused by the callers. They also use the trimmed form in their messages.
std::string trimmed_name(std::string_view name) { return std::string(text::unicode_trim(name)); }

// The request as it will be stored: cleaned, long enough, the first spelling
// of each case-folded form, at most `kMaxGroupTerms`.
std::vector<std::string> clean_group_terms(std::span<const std::string> terms) {
  std::vector<std::string> kept;
  std::set<std::string, std::less<>> keys;
  for (const std::string& term : terms) {
    // Length and key are taken from the cleaned text, not the raw one: "  ab" counts as two
    // characters and is dropped.
    auto cleaned = transcript::clean_term_text(term);
    if (!cleaned || !transcript::long_enough_for_vocabulary(*cleaned)) continue;
    // Insertion fails when the key is already present, so of "Roadmap" and "roadmap" only the
    // first is kept, in its own spelling.
    if (!keys.insert(transcript::vocabulary_key(*cleaned)).second) continue;
    kept.push_back(std::move(*cleaned));
    // The cap counts kept terms, not requested ones, so dropped entries use up no places: 250
    // distinct usable terms give the first 200.
    if (kept.size() == kMaxGroupTerms) break;
  }
  return kept;
}

} // namespace

// Reads five neighbouring columns by position, so the SQL fragments above and this function must
// change together. The first value that does not convert ends the read with its error; a createdAt
// holding the text 'soon' is such a case.
Result<SpeakerGroup> speaker_group_from_row(const database::Statement& stmt, int first) {
  SpeakerGroup group;
  VORMA_ASSIGN_OR_RETURN(group.id, stmt.get<std::string>(first));
  VORMA_ASSIGN_OR_RETURN(group.name, stmt.get<std::string>(first + 1));
  VORMA_ASSIGN_OR_RETURN(group.hue, stmt.get<std::int64_t>(first + 2));
  VORMA_ASSIGN_OR_RETURN(group.created_at, stmt.get<double>(first + 3));
  VORMA_ASSIGN_OR_RETURN(group.member_count, stmt.get<std::int64_t>(first + 4));
  return group;
}

// OrderedJson writes keys in the order they are assigned, so moving these lines changes the text
// sent out.
OrderedJson speaker_group_json(const SpeakerGroup& group) {
  OrderedJson json = OrderedJson::object();
  json["id"] = group.id;
  json["name"] = group.name;
  json["hue"] = group.hue;
  json["createdAt"] = group.created_at;
  json["memberCount"] = group.member_count;
  return json;
}

OrderedJson speaker_groups_json(std::span<const SpeakerGroup> groups) {
  // Starting from an explicit array makes an empty list read "[]" rather than "null".
  OrderedJson json = OrderedJson::array();
  for (const SpeakerGroup& group : groups)
    json.push_back(speaker_group_json(group));
  return json;
}

Result<std::vector<SpeakerGroup>> list_speaker_groups(database::DbPool& pool) {
  // The joined SQL is a temporary that lives until the call returns, so passing it as a view is
  // fine as long as nothing keeps the view.
  return read_groups(pool, std::string(kGroupColumns) + " ORDER BY g.name COLLATE NOCASE ASC",
                     "Failed to prepare list_speaker_groups: ", "Failed to query speaker groups: ",
                     "Failed to collect speaker groups: ");
}

Result<std::vector<SpeakerGroup>> list_groups_for_speaker(database::DbPool& pool,
                                                          std::string_view speaker_id) {
  // The join under `sm` only picks the speaker's groups. The count has its own alias `m`, so it
  // still covers all members: a group of Ana and Bob counts 2 in Ana's list. An unknown speaker
  // matches no rows and gets an empty list.
  return read_groups(
      pool,
      std::string(kGroupColumns) +
          " JOIN speaker_group_member sm ON sm.groupId = g.id WHERE sm.speakerId = "
          "?1 ORDER BY g.name COLLATE NOCASE ASC",
      "Failed to prepare list_groups_for_speaker: ", "Failed to query speaker's groups: ",
      "Failed to collect speaker's groups: ", speaker_id);
}

Result<SpeakerGroup> upsert_speaker_group(database::DbPool& pool, std::string_view name,
                                          const std::optional<std::string>& speaker_id) {
  // The name is checked before the writer is taken, so a blank one costs no lock and touches no
  // rows.
  const std::string trimmed = trimmed_name(name);
  if (trimmed.empty()) return fail("Group name cannot be empty");
  const auto begin_failed = [](const Error& e) {
    return fail("Failed to begin group upsert txn: {}", e.message);
  };
  const auto upsert_failed = [&](const Error& e) {
    return fail("Failed to upsert group {}: {}", trimmed, e.message);
  };

  auto writer = pool.lock_writer();
  if (!writer) return begin_failed(writer.error());
  // Covers both the group and its member. Any return before the commit drops the two together, so
  // an unknown speaker leaves no new group behind.
  auto tx = writer->connection().begin();
  if (!tx) return begin_failed(tx.error());
  database::Connection& conn = tx->connection();

  // One time serves as both the group's createdAt and the member's addedAt.
  const double now = now_seconds();
  // Under NOCASE an existing name wins: the no-op update hands back its row
  // (its id, spelling, hue and time) in place of the new one.
  auto stmt = conn.prepare_cached(std::string("INSERT INTO speaker_group (id, name, hue, "
                                              "createdAt) VALUES (?1, ?2, ?3, ?4) "
                                              "ON CONFLICT(name) DO UPDATE SET name = "
                                              "speaker_group.name") +
                                  std::string(kReturningGroup));
  if (!stmt) return upsert_failed(stmt.error());
  // The fresh id, the hue and the time are bound in every case but take effect only if the row is
  // new.
  if (auto bound = stmt->bind_all(new_uuid_v4(), trimmed, content::hue_for_name(trimmed), now);
      !bound)
    return upsert_failed(bound.error());
  // The conflict clause updates rather than does nothing because DO NOTHING returns no row, and
  // this call would then fail for an existing group.
  auto group = returned_group(*stmt);
  if (!group) return upsert_failed(group.error());

  if (speaker_id) {
    // Uses the id handed back by the statement, not the one generated above, since under a
    // conflict the two differ.
    auto added = database::run_statement(conn, kAddMember, group->id, *speaker_id, now);
    if (!added)
      return fail("Failed to add {} to group {}: {}", *speaker_id, trimmed, added.error().message);
    // The count above was read before this member.
    group->member_count += *added;
  }

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit group upsert txn: {}", committed.error().message);
  // Reached only after the commit, so a caller does not get a group that was rolled back.
  return group;
}

// A single statement does the whole change, so no transaction is opened. Hue and creation time are
// not in the SET list and survive the rename, even though the hue was derived from the old name.
Result<SpeakerGroup> rename_speaker_group(database::DbPool& pool, std::string_view group_id,
                                          std::string_view name) {
  const std::string trimmed = trimmed_name(name);
  if (trimmed.empty()) return fail("Group name cannot be empty");
  const auto rename_failed = [&](const Error& e) {
    return fail("Failed to rename group {}: {}", group_id, e.message);
  };

  auto writer = pool.lock_writer();
  if (!writer) return rename_failed(writer.error());
  database::Connection& conn = writer->connection();
  auto stmt = conn.prepare_cached(std::string("UPDATE speaker_group SET name = ?1 WHERE id = ?2") +
                                  std::string(kReturningGroup));
  if (!stmt) return rename_failed(stmt.error());
  if (auto bound = stmt->bind_all(trimmed, group_id); !bound) return rename_failed(bound.error());
  // The update happens in this step, so a clash with another group's name shows up here. A group
  // may take its own name in other capitals, such as "Sales" to "SALES", as a row does not
  // conflict with itself.
  auto row = stmt->step();
  if (!row) {
    // Has to be asked directly after the failed step, while the connection still holds that step's
    // code.
    if (violated_constraint(conn)) return fail("A group named \"{}\" already exists", trimmed);
    return rename_failed(row.error());
  }
  // No returned row means the WHERE clause matched nothing.
  if (!*row) return fail("Group {} not found", group_id);
  auto group = speaker_group_from_row(*stmt);
  if (!group) return rename_failed(group.error());
  if (auto done = stmt->run(); !done) return rename_failed(done.error());
  return group;
}

// The number of deleted rows is not looked at, so an unknown id or a repeated call succeeds. Only
// the group row is named here; its members and terms go with it through the schema.
Status delete_speaker_group(database::DbPool& pool, std::string_view group_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to delete group {}: {}", group_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto deleted = database::run_statement(writer->connection(),
                                         "DELETE FROM speaker_group WHERE id = ?1", group_id);
  if (!deleted) return failed(deleted.error());
  return {};
}

// Gives the same success for a new member and for one already there; the row count that tells them
// apart is dropped here, unlike in the upsert.
Status add_speaker_to_group(database::DbPool& pool, std::string_view group_id,
                            std::string_view speaker_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to add {} to group {}: {}", speaker_id, group_id, e.message);
  };
  const double now = now_seconds();
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // OR IGNORE keeps an existing pair's addedAt; a missing group or speaker
  // still fails the foreign-key check.
  auto added = database::run_statement(writer->connection(), kAddMember, group_id, speaker_id, now);
  if (!added) return failed(added.error());
  return {};
}

// Succeeds too when the pair was not stored. The group and its terms stay, even if the last member
// leaves.
Status remove_speaker_from_group(database::DbPool& pool, std::string_view group_id,
                                 std::string_view speaker_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to remove {} from group {}: {}", speaker_id, group_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto removed = database::run_statement(
      writer->connection(),
      "DELETE FROM speaker_group_member WHERE groupId = ?1 AND speakerId = ?2", group_id,
      speaker_id);
  if (!removed) return failed(removed.error());
  return {};
}

Result<std::vector<std::string>> list_group_vocab_terms(database::DbPool& pool,
                                                        std::string_view group_id) {
  const auto query_failed = [](const Error& e) {
    return fail("Failed to query group vocab terms: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return query_failed(writer.error());
  // Terms written together share a createdAt, so without `id` their order among themselves would
  // be undefined. An unknown group gives an empty list, not an error.
  auto stmt = writer->connection().prepare_cached(
      "SELECT text FROM speaker_group_vocab_term WHERE groupId = ?1 "
      "ORDER BY createdAt ASC, id ASC");
  if (!stmt) return fail("Failed to prepare list_group_vocab_terms: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(group_id); !bound) return query_failed(bound.error());
  auto texts = database::collect_first_texts(*stmt);
  if (!texts) return fail("Failed to collect group vocab terms: {}", texts.error().message);
  return texts;
}

Result<std::vector<std::string>> set_group_vocab_terms(database::DbPool& pool,
                                                       std::string_view group_id,
                                                       std::span<const std::string> terms) {
  // Cleaned before the writer is taken, so the lock covers only the statements.
  std::vector<std::string> kept = clean_group_terms(terms);
  const auto begin_failed = [](const Error& e) {
    return fail("Failed to begin group vocab txn: {}", e.message);
  };

  auto writer = pool.lock_writer();
  if (!writer) return begin_failed(writer.error());
  // Clearing and inserting stand or fall together: if a later term fails, the old list is back
  // after the rollback.
  auto tx = writer->connection().begin();
  if (!tx) return begin_failed(tx.error());
  database::Connection& conn = tx->connection();

  // For an unknown group this deletes nothing and succeeds. The foreign key is tested only by the
  // inserts, so an unknown group with no kept terms passes.
  if (auto cleared = database::run_statement(
          conn, "DELETE FROM speaker_group_vocab_term WHERE groupId = ?1", group_id);
      !cleared)
    return fail("Failed to clear group vocab terms: {}", cleared.error().message);
  // One createdAt for the whole list: the row numbers keep its order.
  const double now = now_seconds();
  for (const std::string& term : kept) {
    if (auto inserted = database::run_statement(
            conn,
            "INSERT INTO speaker_group_vocab_term (groupId, text, createdAt) VALUES (?1, ?2, ?3)",
            group_id, term, now);
        !inserted)
      return fail("Failed to insert group vocab term: {}", inserted.error().message);
  }
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit group vocab txn: {}", committed.error().message);
  // The list as stored, which may be shorter than the request, so a caller should show this one.
  return kept;
}

} // namespace vorma::app::speaker::store
