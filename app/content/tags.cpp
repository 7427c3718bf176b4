/*
 * Stores tags and their links to meetings in the `tag` and `meeting_tag` tables. Changes lock the
 * pool's writer and lists check out a reader; the functions that take a Connection work on
 * whatever connection the caller already holds. Names are trimmed by Unicode rules before they are
 * stored or looked up, and a name gets its hue when its tag is first created. Renaming onto
 * another tag's name merges the two inside one transaction. The queries share a column order, id,
 * name, hue, createdAt, which tag_from_row reads by position, with any extra value in column 4.
 */
#include "app/content/tags.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::content {
namespace {

// The code point starting at `at` (advancing `at`), or a negative value for a
// byte that starts no valid sequence.
UChar32 next_code_point(std::string_view text, std::size_t& at) {
  // U8_NEXT works on int32_t positions, hence the casts in and out. It moves past ill-formed bytes
  // too, so a loop built on this function ends even on broken UTF-8. `at` must be below the text's
  // size on entry.
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  auto i = static_cast<int32_t>(at);
  U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
  at = static_cast<std::size_t>(i);
  return c;
}

// The order must match the positions read by tag_from_row, and a query using it must name the tag
// table `t`.
constexpr std::string_view kTagColumns = "t.id, t.name, t.hue, t.createdAt";

Result<TagUsage> tag_usage_from_row(const database::Statement& stmt) {
  VORMA_ASSIGN_OR_RETURN(auto tag, tag_from_row(stmt));
  // The count follows the four tag columns, so adding a column to the tag part of the query would
  // shift it.
  VORMA_ASSIGN_OR_RETURN(auto count, stmt.get<std::int64_t>(4));
  return TagUsage{std::move(tag), count};
}

// A tag row followed by the meeting id it was found under (column 4).
Result<std::pair<std::string, Tag>> meeting_tag_from_row(const database::Statement& stmt) {
  VORMA_ASSIGN_OR_RETURN(auto tag, tag_from_row(stmt));
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, stmt.get<std::string>(4));
  return std::pair{std::move(meeting_id), std::move(tag)};
}

// "?1, ?2, ..., ?{count}".
std::string numbered_parameters(std::size_t count) {
  // A count of 3 gives "?1, ?2, ?3". Zero would give an empty string, but the batch loop runs only
  // while ids remain, so it does not ask for that.
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out += ", ";
    out += "?" + std::to_string(i);
  }
  return out;
}

// Ids per batch query: keeps each statement well inside SQLite's parameter limit.
constexpr std::size_t kTagBatchSize = 500;

// The shared path of the single-statement lists: prepare, bind, then map each row. A failed
// prepare and a failed bind or read are reported under different texts, so the caller passes both.
template <class T, class Map>
Result<std::vector<T>> list_query(database::Connection& conn, std::string_view sql, Map&& map,
                                  std::string_view what, std::string_view prepare_failure,
                                  std::string_view query_failure,
                                  std::optional<std::string_view> meeting_id = std::nullopt) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail("{}: {}", prepare_failure, stmt.error().message);
  // The SQL must have one parameter when a meeting id is given and none otherwise, since nothing
  // else is bound.
  Status bound = meeting_id ? stmt->bind_all(*meeting_id) : stmt->bind_all();
  if (!bound) return fail("{}: {}", query_failure, bound.error().message);
  return database::collect_rows<T>(*stmt, std::forward<Map>(map), what, query_failure);
}

} // namespace

void to_json(OrderedJson& json, const Tag& tag) {
  // Replaces whatever `json` held, so extra keys have to be added after this call. The keys come
  // out in the order they are assigned here.
  json = OrderedJson::object();
  json["id"] = tag.id;
  json["name"] = tag.name;
  json["hue"] = tag.hue;
  json["createdAt"] = tag.created_at;
}

void to_json(OrderedJson& json, const TagUsage& usage) {
  // This must come first: it resets `json` to a new object, which would discard a count written
  // earlier.
  to_json(json, usage.tag);
  json["meetingCount"] = usage.meeting_count;
}

// Removes white space from both ends by Unicode's rule, not just ASCII spaces. The result is a
// view into `name`, so it is valid only as long as the caller's text. A name of nothing but white
// space gives an empty view.
std::string_view trim_tag_name(std::string_view name) {
  std::size_t begin = 0;
  while (begin < name.size()) {
    // Decodes from a copy of the position, so `begin` stays at the first character that is kept.
    std::size_t next = begin;
    const UChar32 c = next_code_point(name, next);
    // A byte that does not decode counts as a character to keep, and the test for a negative value
    // comes first so that it never reaches the ICU lookup.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  // Walk forward remembering where the last non-space character ended, since
  // UTF-8 is only decoded reliably front to back.
  std::size_t end = begin;
  // For "  a b " `begin` is 2; the "a" moves `end` to 3, the "b" moves it to 5, and the last space
  // leaves it there, so the result is the 3 bytes "a b". Inner spaces stay.
  for (std::size_t at = begin; at < name.size();) {
    const UChar32 c = next_code_point(name, at);
    // `at` has already moved past the character, so `end` lands one past its last byte, also for a
    // character of several bytes.
    if (c < 0 || !u_isUWhiteSpace(c)) end = at;
  }
  return name.substr(begin, end - begin);
}

// Hashes the lower-cased name, so "Work" and "WORK" get the same hue wherever it is computed. The
// steps are those of 32-bit FNV-1a, and the remainder puts the result in 0 to 359; "A" becomes
// "a", whose hash 3826002220 gives 340.
int hue_for_name(std::string_view name) {
  const std::string lower = text::unicode_lower(name);
  // The same hue the loop would give for no bytes, as 2166136261 % 360 is 61.
  if (lower.empty()) return 61;
  std::uint32_t hash = 2166136261u;
  // Reading the bytes as unsigned matters for non-ASCII names: a negative char would be
  // sign-extended and flip the upper bits of the hash. The multiplication wraps modulo 2^32, which
  // is well defined for unsigned numbers.
  for (unsigned char byte : lower) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return static_cast<int>(hash % 360u);
}

// Reads by position, so each query or RETURNING clause used with it must begin with id, name, hue,
// createdAt in that order.
Result<Tag> tag_from_row(const database::Statement& stmt) {
  VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto name, stmt.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(auto hue, stmt.get<std::int64_t>(2));
  VORMA_ASSIGN_OR_RETURN(auto created_at, stmt.get<double>(3));
  return Tag{std::move(id), std::move(name), hue, created_at};
}

// Takes the name as it stands; trimming and the empty check are the caller's job. It needs a
// connection that may write.
Result<Tag> upsert_tag(database::Connection& conn, std::string_view name) {
  auto failed = [&](const Error& e) {
    return fail("Failed to upsert tag {}: {}", name, e.message);
  };
  // The no-op update on a name clash makes RETURNING give the existing row, so
  // two callers racing to create one name both end up with the same tag.
  auto stmt =
      conn.prepare_cached("INSERT INTO tag (id, name, hue, createdAt) VALUES (?1, ?2, ?3, ?4) "
                          "ON CONFLICT(name) DO UPDATE SET name = tag.name "
                          "RETURNING id, name, hue, createdAt");
  if (!stmt) return failed(stmt.error());
  // The new id, hue and time are used only when a row is inserted. On a clash the existing row
  // keeps its own id, hue, createdAt and spelling, because the update assigns the name to itself.
  if (auto bound = stmt->bind_all(new_uuid_v4(), name, hue_for_name(name), now_seconds()); !bound)
    return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return fail("Failed to upsert tag {}: no row returned", name);
  // The row has to be read before the next step, which moves the statement off it.
  auto tag = tag_from_row(*stmt);
  if (!tag) return failed(tag.error());
  // Steps once more to run the statement to its end. Outside an explicit transaction SQLite
  // commits at that point, so a failure there must be reported and not lost behind a tag that was
  // already read.
  if (auto done = stmt->step(); !done) return failed(done.error());
  return tag;
}

Result<Tag> create_tag(database::DbPool& pool, std::string_view name) {
  const std::string_view trimmed = trim_tag_name(name);
  // Checked before the writer is locked, so a blank name neither waits for other writes nor holds
  // them up.
  if (trimmed.empty()) return fail("Tag name cannot be empty");
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  return upsert_tag(writer.connection(), trimmed);
}

// Gives a tag a new name, or folds it into the tag that already has that name. The answer may
// therefore carry another id than `tag_id`, and callers must go on with the one returned.
Result<Tag> rename_tag(database::DbPool& pool, std::string_view tag_id, std::string_view new_name) {
  const std::string_view name = trim_tag_name(new_name);
  if (name.empty()) return fail("Tag name cannot be empty");
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  database::Connection& conn = writer.connection();
  // The lookups and the writes share one transaction, so a merge's copied links and its deletion
  // are committed together.
  auto tx = conn.begin();
  if (!tx) return fail("Failed to begin tag rename txn: {}", tx.error().message);

  {
    auto lookup_failed = [&](const Error& e) {
      return fail("Failed to look up tag {}: {}", tag_id, e.message);
    };
    // An unknown id must be caught here. Otherwise, with a name that another tag has, the merge
    // below would copy and delete nothing and still answer that other tag as a success.
    auto exists = conn.prepare_cached("SELECT 1 FROM tag WHERE id = ?1");
    if (!exists) return lookup_failed(exists.error());
    if (auto bound = exists->bind_all(tag_id); !bound) return lookup_failed(bound.error());
    auto found = exists->step();
    if (!found) return lookup_failed(found.error());
    if (!*found) return fail("Tag {} not found", tag_id);
  }

  std::optional<Tag> target;
  {
    auto lookup_failed = [&](const Error& e) {
      return fail("Failed to look up tag name {}: {}", name, e.message);
    };
    // NOCASE folds only ASCII letters, so "WORK" finds "Work", while names that differ in the case
    // of an accented letter do not match here.
    auto by_name = conn.prepare_cached(
        "SELECT id, name, hue, createdAt FROM tag WHERE name = ?1 COLLATE NOCASE LIMIT 1");
    if (!by_name) return lookup_failed(by_name.error());
    if (auto bound = by_name->bind_all(name); !bound) return lookup_failed(bound.error());
    auto found = by_name->step();
    if (!found) return lookup_failed(found.error());
    if (*found) {
      auto tag = tag_from_row(*by_name);
      if (!tag) return lookup_failed(tag.error());
      target = std::move(*tag);
    }
  }

  // A match on the tag itself is not a merge: changing "work" to "Work" finds its own row and goes
  // on to the plain update. In a real merge, a meeting that has both tags keeps its existing link
  // and addedAt, while other links move over with their old addedAt.
  if (target && target->id != tag_id) {
    // Without the SELECT's WHERE clause SQLite would read ON CONFLICT as part of the SELECT.
    if (auto merged =
            database::run_statement(conn,
                                    "INSERT INTO meeting_tag (meetingId, tagId, addedAt) "
                                    "SELECT meetingId, ?2, addedAt FROM meeting_tag "
                                    "WHERE tagId = ?1 ON CONFLICT (meetingId, tagId) DO NOTHING",
                                    tag_id, target->id);
        !merged)
      return fail("Failed to merge tag {} into {}: {}", tag_id, target->id, merged.error().message);
    // Runs after the copy, which reads the old tag's links and needs them still in place.
    if (auto dropped = database::run_statement(conn, "DELETE FROM tag WHERE id = ?1", tag_id);
        !dropped)
      return fail("Failed to drop merged tag {}: {}", tag_id, dropped.error().message);
    if (auto committed = database::commit_transaction(*tx); !committed)
      return fail("Failed to commit tag rename txn: {}", committed.error().message);
    return std::move(*target);
  }

  auto rename_failed = [&](const Error& e) {
    return fail("Failed to rename tag {}: {}", tag_id, e.message);
  };
  // Only the name changes. The hue stays the one computed when the tag was created, so a renamed
  // tag keeps its colour.
  auto update = conn.prepare_cached(
      "UPDATE tag SET name = ?2 WHERE id = ?1 RETURNING id, name, hue, createdAt");
  if (!update) return rename_failed(update.error());
  if (auto bound = update->bind_all(tag_id, name); !bound) return rename_failed(bound.error());
  auto row = update->step();
  if (!row) return rename_failed(row.error());
  if (!*row) return fail("Tag {} not found", tag_id);
  auto renamed = tag_from_row(*update);
  if (!renamed) return rename_failed(renamed.error());
  if (auto done = update->step(); !done) return rename_failed(done.error());
  // SQLite refuses to commit while a write statement is still in progress, so the update is
  // stepped to its end and reset first.
  update->reset();
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit tag rename txn: {}", committed.error().message);
  return renamed;
}

// An id that matches no tag deletes nothing and still succeeds, so deleting twice is not an error.
Status delete_tag(database::DbPool& pool, std::string_view tag_id) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  if (auto done =
          database::run_statement(writer.connection(), "DELETE FROM tag WHERE id = ?1", tag_id);
      !done)
    return fail("Failed to delete tag {}: {}", tag_id, done.error().message);
  return {};
}

Result<std::vector<Tag>> list_tags(database::DbPool& pool) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  // NOCASE puts "apple" before "Zebra", where plain byte order would put the capital first.
  return list_query<Tag>(reader.connection(),
                         "SELECT t.id, t.name, t.hue, t.createdAt FROM tag t "
                         "ORDER BY t.name COLLATE NOCASE ASC",
                         tag_from_row, "tag", "Failed to prepare list_tags",
                         "Failed to query tags");
}

Result<std::vector<TagUsage>> list_tags_with_usage(database::DbPool& pool) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  // The left join keeps tags that are on no meeting. Counting mt.tagId skips the NULL such a tag
  // gets, so it shows 0, where count(*) would give 1.
  return list_query<TagUsage>(reader.connection(),
                              "SELECT t.id, t.name, t.hue, t.createdAt, count(mt.tagId) FROM tag t "
                              "LEFT JOIN meeting_tag mt ON mt.tagId = t.id "
                              "GROUP BY t.id ORDER BY t.name COLLATE NOCASE ASC",
                              tag_usage_from_row, "tag usage",
                              "Failed to prepare list_tags_with_usage",
                              "Failed to query tag usage");
}

Result<std::vector<Tag>> list_meeting_tags(database::DbPool& pool, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  // A meeting without tags and an id that does not exist both give an empty list, not an error.
  return list_query<Tag>(reader.connection(),
                         "SELECT t.id, t.name, t.hue, t.createdAt FROM meeting_tag mt "
                         "JOIN tag t ON t.id = mt.tagId WHERE mt.meetingId = ?1 "
                         "ORDER BY t.name COLLATE NOCASE ASC",
                         tag_from_row, "meeting_tag", "Failed to prepare list_meeting_tags",
                         "Failed to query meeting tags", meeting_id);
}

Result<MeetingTags> list_tags_for_meetings(database::Connection& conn,
                                           const std::vector<std::string>& ids) {
  // An id given twice in different batches would otherwise list its tags twice.
  std::vector<database::SqlValue> distinct;
  // Holds views into `ids`, which the caller keeps alive for the whole call.
  std::unordered_set<std::string_view> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) distinct.emplace_back(id);

  MeetingTags out;
  // With 1200 distinct ids the batches start at 0, 500 and 1000 and hold 500, 500 and 200 ids.
  for (std::size_t start = 0; start < distinct.size(); start += kTagBatchSize) {
    const std::size_t count = std::min(kTagBatchSize, distinct.size() - start);
    // The text depends only on the number of ids, so all full batches prepare the same SQL and
    // only a shorter last one differs.
    const std::string sql = "SELECT " + std::string(kTagColumns) +
                            ", mt.meetingId FROM meeting_tag mt JOIN tag t ON t.id = mt.tagId "
                            "WHERE mt.meetingId IN (" +
                            numbered_parameters(count) + ") ORDER BY t.name COLLATE NOCASE ASC";
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return fail("Failed to prepare list_tags_for_meetings: {}", stmt.error().message);
    // Parameter numbers start again at ?1 in each batch, so exactly this slice of `count` values
    // is bound.
    const auto values = std::span<const database::SqlValue>(distinct).subspan(start, count);
    if (auto bound = stmt->bind_list(values); !bound)
      return fail("Failed to query meeting tags batch: {}", bound.error().message);
    VORMA_ASSIGN_OR_RETURN(auto rows, database::collect_rows<std::pair<std::string, Tag>>(
                                          *stmt, meeting_tag_from_row, "meeting_tag",
                                          "Failed to query meeting tags batch"));
    // Since the ids are distinct, one meeting's rows all come from a single batch, so appending
    // them keeps that meeting's tags in name order. Meetings without tags get no entry.
    for (auto& [meeting_id, tag] : rows)
      out[std::move(meeting_id)].push_back(std::move(tag));
  }
  return out;
}

Result<MeetingTags> list_tags_for_meetings(database::DbPool& pool,
                                           const std::vector<std::string>& ids) {
  // With no ids there is nothing to query, so no reader is taken from the pool.
  if (ids.empty()) return MeetingTags{};
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  return list_tags_for_meetings(reader.connection(), ids);
}

Status add_meeting_tag(database::DbPool& pool, std::string_view meeting_id,
                       std::string_view tag_id) {
  // Attaching a tag twice succeeds and leaves the first link with its original addedAt. A meeting
  // or tag that does not exist is not checked beforehand; the insert fails on the foreign key.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  if (auto done =
          database::run_statement(writer.connection(),
                                  "INSERT INTO meeting_tag (meetingId, tagId, addedAt) "
                                  "VALUES (?1, ?2, ?3) ON CONFLICT (meetingId, tagId) DO NOTHING",
                                  meeting_id, tag_id, now_seconds());
      !done)
    return fail("Failed to attach tag {} to {}: {}", tag_id, meeting_id, done.error().message);
  return {};
}

Status remove_meeting_tag(database::DbPool& pool, std::string_view meeting_id,
                          std::string_view tag_id) {
  // Detaching a tag the meeting does not carry matches no row and still succeeds. The tag itself
  // stays, even when this was its last meeting.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  if (auto done = database::run_statement(
          writer.connection(), "DELETE FROM meeting_tag WHERE meetingId = ?1 AND tagId = ?2",
          meeting_id, tag_id);
      !done)
    return fail("Failed to detach tag {} from {}: {}", tag_id, meeting_id, done.error().message);
  return {};
}

} // namespace vorma::app::content
