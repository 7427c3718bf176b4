/*
 * Reads and writes the speaker rows: label, notes, colour and the one user speaker. Writes go
 * through the pool's writer, and so do several reads here; the pool form of the label lookup uses
 * a reader. Colour lookups do not fail: they fall back to a slot worked out from the id. Renaming
 * also has to keep two in-memory matchers in step with the row, so it changes them in a fixed
 * order and undoes that when the update fails.
 */
#include "app/speaker/store/speakers.h"

#include <utility>

#include <unicode/utf8.h>

#include <cstdlib>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/matcher_mutations.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kCrudTarget = "vorma_app::database::speakers::crud";

// The stored colour; nothing for a missing row.
Result<std::optional<std::int32_t>> stored_color(database::Connection& conn,
                                                 std::string_view speaker_id) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached("SELECT color FROM speaker WHERE id = ?1"));
  VORMA_TRY(stmt.bind_all(speaker_id));
  VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
  if (!row) return std::optional<std::int32_t>();
  VORMA_ASSIGN_OR_RETURN(auto color, color_from_column(stmt, 0));
  return std::optional<std::int32_t>(color);
}

// A missing row takes the default quietly; a failed read takes it too but leaves a warning, so the
// two can be told apart in the log.
std::int32_t color_or_default(const Result<std::optional<std::int32_t>>& read,
                              std::string_view speaker_id) {
  if (read && *read) return **read;
  if (!read)
    log::warn(kCrudTarget, "get_speaker_color({}) read failed: {} — using default slot", speaker_id,
              read.error().message);
  return default_speaker_color(speaker_id);
}

// What a rename leaves alone, read beforehand so the full speaker can be returned without a second
// query.
struct ExistingUser {
  std::string id;
  std::optional<std::string> notes;
  std::int32_t color = 1;
};

Result<std::optional<ExistingUser>> existing_user(database::Connection& conn) {
  VORMA_ASSIGN_OR_RETURN(
      auto stmt,
      conn.prepare_cached("SELECT id, notes, color FROM speaker WHERE isUser = 1 LIMIT 1"));
  // Each call steps the statement once and leaves it on its row; the reset makes a reused one
  // start over.
  stmt.reset();
  VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
  if (!row) return std::optional<ExistingUser>();
  VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto notes, stmt.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(auto color, color_from_column(stmt, 2));
  return std::optional<ExistingUser>(ExistingUser{std::move(id), std::move(notes), color});
}

} // namespace

// Adds up the first five code points, weighted by powers of 31, and maps the sum onto the palette.
// "ana" gives 97 + 110 * 31 + 97 * 961 = 96724, so its slot is 96724 % kSpeakerPaletteSize + 1. An
// empty id gives slot 1, and ids that share their first five characters share a slot.
std::int32_t default_speaker_color(std::string_view id) {
  // 64 bits are needed: the largest code point times the sum of these weights is about 1.06e12,
  // far beyond 32 bits.
  static constexpr std::int64_t kWeights[] = {1, 31, 961, 29791, 923521};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  const auto length = static_cast<std::int32_t>(id.size());
  std::int32_t at = 0;
  std::int64_t sum = 0;
  for (std::int64_t weight : kWeights) {
    if (at >= length) break;
    UChar32 c = 0;
    // Moves `at` past the whole character, one to four bytes, so each weight applies to a
    // character and not to a byte. A malformed sequence gives a negative value.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) c = 0xFFFD; // a broken sequence counts as the replacement character
    sum += static_cast<std::int64_t>(c) * weight;
  }
  // The remainder runs from 0, so adding 1 gives the range 1 to kSpeakerPaletteSize that
  // update_speaker_color accepts.
  return static_cast<std::int32_t>(std::llabs(sum) % kSpeakerPaletteSize + 1);
}

Result<std::int32_t> color_from_column(const database::Statement& stmt, int index) {
  // Read at full width first, so a value that does not fit is reported: a plain cast would turn
  // 9999999999 into the plausible 1410065407.
  VORMA_ASSIGN_OR_RETURN(auto value, stmt.get<std::int64_t>(index));
  if (!std::in_range<std::int32_t>(value))
    return fail("Integer {} out of 32-bit range at index: {}, name: {}", value, index,
                stmt.column_name(index));
  return static_cast<std::int32_t>(value);
}

// Reads by position: the query must select id, label, notes and color in this order.
Result<Speaker> speaker_from_row(const database::Statement& stmt) {
  VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto label, stmt.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(auto notes, stmt.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(auto color, color_from_column(stmt, 3));
  return Speaker{std::move(id), std::move(label), std::move(notes), color};
}

std::optional<std::string> speaker_label(database::Connection& conn, std::string_view speaker_id) {
  auto label = database::query_value<std::optional<std::string>>(
      conn, "SELECT label FROM speaker WHERE id = ?1", speaker_id);
  // Covers a failed read and a missing row; a NULL label passes on as an empty optional. Callers
  // get nothing in all three cases and cannot tell them apart.
  if (!label || !*label) return std::nullopt;
  return std::move(**label);
}

std::optional<std::string> speaker_label(database::DbPool& pool, std::string_view speaker_id) {
  auto reader = pool.checkout_reader();
  if (!reader) return std::nullopt;
  return speaker_label(reader->connection(), speaker_id);
}

std::optional<StoredRunnerUp> segment_runner_up(database::DbPool& pool,
                                                std::string_view segment_id) {
  // One lock spans both queries, so no other user of the writer can change the segment between
  // reading the speaker and its margin.
  auto writer = pool.lock_writer();
  if (!writer) return std::nullopt;
  auto speaker = database::query_value<std::optional<std::string>>(
      writer->connection(), "SELECT runnerUpSpeakerId FROM segment WHERE id = ?1", segment_id);
  // The three layers are a failed read, a missing segment and a NULL column; past this line the id
  // is present.
  if (!speaker || !*speaker || !**speaker) return std::nullopt;
  auto margin = database::query_value<std::optional<double>>(
      writer->connection(), "SELECT runnerUpMargin FROM segment WHERE id = ?1", segment_id);
  StoredRunnerUp runner_up{.speaker_id = std::move(***speaker), .margin = std::nullopt};
  // An unreadable or NULL margin does not discard the runner-up, it just leaves the margin empty.
  if (margin && *margin && **margin) runner_up.margin = static_cast<float>(***margin);
  return runner_up;
}

std::int32_t speaker_color(database::Connection& conn, std::string_view speaker_id) {
  return color_or_default(stored_color(conn, speaker_id), speaker_id);
}

std::int32_t speaker_color(database::DbPool& pool, std::string_view speaker_id) {
  auto writer = pool.lock_writer();
  // A failed lock is passed on as a failed read, so it gets the same warning and the same default.
  if (!writer) return color_or_default(std::unexpected(writer.error()), speaker_id);
  return speaker_color(writer->connection(), speaker_id);
}

Result<std::optional<Speaker>> fetch_user_speaker(database::DbPool& pool) {
  const auto failed = [](const Error& e) {
    return fail("Failed to fetch user speaker: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached(
      "SELECT id, label, notes, color FROM speaker WHERE isUser = 1 LIMIT 1");
  if (!stmt) return failed(stmt.error());
  stmt->reset();
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // No user speaker is a success with nothing in it; failures carry the common prefix instead.
  if (!*row) return std::optional<Speaker>();
  auto speaker = speaker_from_row(*stmt);
  if (!speaker) return failed(speaker.error());
  return std::optional<Speaker>(std::move(*speaker));
}

// Renames the user speaker if there is one and otherwise creates it. In the first case new_id goes
// unused and the stored id, notes and colour are returned, so callers must go on with the returned
// id.
Result<Speaker> upsert_user_speaker(database::DbPool& pool, std::string_view new_id,
                                    std::string_view label) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin user speaker transaction: {}", writer.error().message);
  database::Connection& conn = writer->connection();
  auto tx = conn.begin();
  if (!tx) return fail("Failed to begin user speaker transaction: {}", tx.error().message);

  // A failed lookup counts as no user speaker: the insert below then meets
  // the unique index if one does exist.
  auto existing = existing_user(conn);
  if (existing && *existing) {
    ExistingUser& user = **existing;
    if (auto renamed = database::run_statement(conn, "UPDATE speaker SET label = ?1 WHERE id = ?2",
                                               label, user.id);
        !renamed)
      return fail("Failed to rename user speaker: {}", renamed.error().message);
    if (auto done = database::commit_transaction(*tx); !done)
      return fail("Failed to commit user speaker: {}", done.error().message);
    return Speaker{std::move(user.id), std::string(label), std::move(user.notes), user.color};
  }

  const std::int32_t color = default_speaker_color(new_id);
  // A plain insert, without a conflict clause: an id already in use makes it fail instead of
  // turning that speaker into the user.
  if (auto made = database::run_statement(
          conn, "INSERT INTO speaker (id, label, isUser, color) VALUES (?1, ?2, 1, ?3)", new_id,
          label, color);
      !made)
    return fail("Failed to create user speaker: {}", made.error().message);
  // Adds the new user to each stored meeting, all with the same time. IGNORE skips pairs that
  // already exist. Sharing the insert's transaction means the commit brings in the user and these
  // rows together.
  if (auto backfilled = database::run_statement(
          conn,
          "INSERT OR IGNORE INTO meeting_participant (meetingId, speakerId, addedAt) "
          "SELECT id, ?1, ?2 FROM meeting",
          new_id, now_seconds());
      !backfilled)
    return fail("Failed to backfill user as meeting participant: {}", backfilled.error().message);
  if (auto done = database::commit_transaction(*tx); !done)
    return fail("Failed to commit user speaker: {}", done.error().message);
  return Speaker{std::string(new_id), std::string(label), std::nullopt, color};
}

OrderedJson speaker_refs_json(std::span<const SpeakerRef> refs) {
  OrderedJson list = OrderedJson::array();
  for (const SpeakerRef& ref : refs) {
    OrderedJson item = OrderedJson::object();
    item["id"] = ref.id;
    // A missing label is written as null, so each item has the same three keys.
    item["label"] = optional_json(ref.label);
    item["color"] = ref.color;
    list.push_back(std::move(item));
  }
  return list;
}

Status upsert_speaker(database::DbPool& pool, std::string_view id,
                      const std::optional<std::string>& label) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to upsert speaker {}: {}", id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // On an existing id just the label changes, and an absent label overwrites the stored one with
  // NULL. The default colour applies to new rows; a colour chosen earlier stays.
  if (auto done =
          database::run_statement(writer->connection(),
                                  "INSERT INTO speaker (id, label, color) VALUES (?1, ?2, ?3) "
                                  "ON CONFLICT(id) DO UPDATE SET label = excluded.label",
                                  id, label, default_speaker_color(id));
      !done)
    return failed(done.error());
  return {};
}

Status update_speaker_color(database::DbPool& pool, std::string_view id, std::int32_t color) {
  // One unsigned comparison checks both ends. Slot 1 becomes 0 and passes; 0 wraps to 4294967295
  // and fails, as do negative numbers; kSpeakerPaletteSize + 1 becomes kSpeakerPaletteSize and
  // fails.
  if (static_cast<std::uint32_t>(color) - 1u >= static_cast<std::uint32_t>(kSpeakerPaletteSize))
    return fail("Speaker colour slot must be between 1 and {}, got {}", kSpeakerPaletteSize, color);
  const auto failed = [&](const Error& e) {
    return fail("Failed to update speaker colour {}: {}", id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  if (auto done = database::run_statement(writer->connection(),
                                          "UPDATE speaker SET color = ?1 WHERE id = ?2", color, id);
      !done)
    return failed(done.error());
  return {};
}

Status update_speaker_notes(database::DbPool& pool, std::string_view id, std::string_view notes) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to update speaker notes {}: {}", id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  if (auto done = database::run_statement(writer->connection(),
                                          "UPDATE speaker SET notes = ?1 WHERE id = ?2", notes, id);
      !done)
    return failed(done.error());
  return {};
}

// Goes in three steps: the active matcher, then the row, then the candidate matcher once the row
// is updated.
Status rename_speaker(SpeakerMatcher& active, SpeakerMatcher& candidate, database::DbPool& pool,
                      std::string_view id, std::string_view label) {
  // Must be read before the next line overwrites it; it is the last resort for going back.
  const std::optional<std::string> before = cached_speaker_label(active, id);
  matcher_rename_speaker(active, id, std::string(label));

  Status updated;
  // What the row holds after a failed update; nothing when even that is unreadable.
  std::optional<std::optional<std::string>> stored;
  {
    // The block ends the lock before the matchers are touched again. Without a writer the label
    // cannot be read back either, so `stored` stays empty.
    auto writer = pool.lock_writer();
    if (!writer) {
      updated = std::unexpected(writer.error());
    } else {
      database::Connection& conn = writer->connection();
      auto done =
          database::run_statement(conn, "UPDATE speaker SET label = ?1 WHERE id = ?2", label, id);
      if (!done) {
        updated = std::unexpected(done.error());
        // Reads on the same connection, still under the lock, so no other user of the writer can
        // change the label in between.
        auto read = database::query_value<std::optional<std::string>>(
            conn, "SELECT label FROM speaker WHERE id = ?1", id);
        // A missing row counts as a label that was read and is empty, which clears the name in
        // both matchers; an unreadable row leaves `stored` itself empty.
        if (read) stored.emplace(read->value_or(std::nullopt));
      }
    }
  }

  if (updated) {
    matcher_rename_speaker(candidate, id, std::string(label));
    return {};
  }
  // The matchers must not name the speaker differently from its row: both go
  // back to the stored label, or, when it cannot be read, the first matcher
  // takes back what it had and the second was never touched.
  if (stored) {
    matcher_rename_speaker(active, id, *stored);
    matcher_rename_speaker(candidate, id, *stored);
  } else {
    // `before` may be empty, in which case the active matcher goes back to having no label for
    // this speaker.
    matcher_rename_speaker(active, id, before);
  }
  return fail("Failed to update speaker label {}: {}", id, updated.error().message);
}

} // namespace vorma::app::speaker::store
