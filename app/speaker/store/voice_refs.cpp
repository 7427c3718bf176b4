/*
 * Reads, inserts and deletes rows of the voice_reference table and keeps the speaker matchers in
 * step where a call is given them. New references go into the lowest free of three slots per
 * speaker. Functions that take a Connection work on the caller's lock or transaction, while those
 * that take the pool borrow a connection for the length of the call. Storing a reviewed reference
 * picks the slot, inserts and stamps in a single transaction. Deleting changes the database first
 * and the matchers afterwards, and loading a matcher goes from rows to its cache.
 */
#include "app/speaker/store/voice_refs.h"

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/matcher.h"
#include "app/speaker/matcher_mutations.h"
#include "app/transcript/segments.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::voice_references";

// Takes the smallest of 0, 1 and 2 that the speaker does not use: with 0 and 2 taken it gives 1,
// and with nothing stored it gives 0. When all three are taken, MIN runs over no rows and yields a
// single NULL. The limit of three slots is set by this list.
constexpr std::string_view kNextFreeSlotSql =
    "SELECT MIN(v) FROM (SELECT 0 AS v UNION ALL SELECT 1 UNION ALL SELECT 2) "
    "WHERE v NOT IN (SELECT slot FROM voice_reference WHERE speakerId = ?1)";

// The columns `embedding_from_row` maps, over `voice_reference vr JOIN speaker s`.
constexpr std::string_view kEmbeddingColumns =
    "SELECT vr.speakerId, vr.slot, vr.embedding, s.label, vr.audioClip IS NOT NULL, vr.duration, "
    "vr.createdAt FROM voice_reference vr JOIN speaker s ON s.id = vr.speakerId";

// Reads by position, so the indexes must follow the order of `kEmbeddingColumns`. That text joins
// `speaker` with an inner join, so a reference whose speaker row is missing does not reach this
// function.
Result<VoiceReferenceEmbedding> embedding_from_row(const database::Statement& stmt) {
  VoiceReferenceEmbedding row;
  VORMA_ASSIGN_OR_RETURN(row.speaker_id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto slot, stmt.get<std::int64_t>(1));
  // The database hands back 64-bit integers; the slots chosen in this code are 0 to 2, so
  // narrowing loses nothing.
  row.slot = static_cast<std::int32_t>(slot);
  VORMA_ASSIGN_OR_RETURN(row.embedding, stmt.get<std::vector<std::uint8_t>>(2));
  VORMA_ASSIGN_OR_RETURN(row.label, stmt.get<std::optional<std::string>>(3));
  // The query selects only whether a clip exists, so listing embeddings does not load the audio
  // bytes.
  VORMA_ASSIGN_OR_RETURN(row.has_clip, stmt.get<bool>(4));
  VORMA_ASSIGN_OR_RETURN(row.duration, stmt.get<double>(5));
  VORMA_ASSIGN_OR_RETURN(row.created_at, stmt.get<double>(6));
  return row;
}

// Matches the SELECT in `fetch_voice_references` column by column. The fields from index 6 on are
// optional: a reference may have no provenance, and an id can be present while the title or text
// from its joined row is null.
Result<VoiceReferenceInfo> info_from_row(const database::Statement& stmt) {
  VoiceReferenceInfo row;
  VORMA_ASSIGN_OR_RETURN(row.speaker_id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto slot, stmt.get<std::int64_t>(1));
  row.slot = static_cast<std::int32_t>(slot);
  VORMA_ASSIGN_OR_RETURN(row.has_audio, stmt.get<bool>(2));
  VORMA_ASSIGN_OR_RETURN(row.duration, stmt.get<double>(3));
  VORMA_ASSIGN_OR_RETURN(row.created_at, stmt.get<double>(4));
  VORMA_ASSIGN_OR_RETURN(row.ambiguous, stmt.get<bool>(5));
  VORMA_ASSIGN_OR_RETURN(row.meeting_id, stmt.get<std::optional<std::string>>(6));
  VORMA_ASSIGN_OR_RETURN(row.meeting_title, stmt.get<std::optional<std::string>>(7));
  VORMA_ASSIGN_OR_RETURN(row.segment_id, stmt.get<std::optional<std::string>>(8));
  VORMA_ASSIGN_OR_RETURN(row.segment_text, stmt.get<std::optional<std::string>>(9));
  VORMA_ASSIGN_OR_RETURN(row.source, stmt.get<std::optional<std::string>>(10));
  return row;
}

Result<std::string> speaker_id_from_row(const database::Statement& stmt) {
  return stmt.get<std::string>(0);
}

// Gives one value per id in input order, which lines up with the placeholders ?1 to ?n. Callers
// with further parameters append them after the ids.
std::vector<database::SqlValue> text_values(std::span<const std::string> ids) {
  std::vector<database::SqlValue> values;
  values.reserve(ids.size());
  for (const auto& id : ids)
    values.emplace_back(id);
  return values;
}

// The lowest free slot, with the database's own error: the two callers word it.
Result<std::optional<std::int32_t>> lowest_free_slot(database::Connection& conn,
                                                     std::string_view speaker_id) {
  VORMA_ASSIGN_OR_RETURN(auto slot, database::query_value<std::optional<std::int64_t>>(
                                        conn, kNextFreeSlotSql, speaker_id));
  // The outer optional is empty when no row came back, the inner one when MIN gave NULL, which is
  // the case for a full speaker. Both mean "no slot" and are not errors.
  if (!slot || !*slot) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(static_cast<std::int32_t>(**slot));
}

// A list read of `kEmbeddingColumns` on a borrowed connection.
Result<std::vector<VoiceReferenceEmbedding>>
read_embeddings(database::Connection& conn, std::string_view tail,
                std::span<const database::SqlValue> values, std::string_view name,
                std::string_view query_failure) {
  // Both callers pass a fixed tail, so the joined text repeats from call to call and suits the
  // statement cache. `name` words the prepare error, `query_failure` the bind and row errors.
  auto stmt = conn.prepare_cached(fmt::format("{} {}", kEmbeddingColumns, tail));
  if (!stmt) return fail("Failed to prepare {}: {}", name, stmt.error().message);
  if (auto bound = stmt->bind_list(values); !bound)
    return fail("{}: {}", query_failure, bound.error().message);
  return database::collect_rows<VoiceReferenceEmbedding>(*stmt, embedding_from_row,
                                                         "voice reference", query_failure, kTarget);
}

} // namespace

// A reference without a meeting or line still carries every key. OrderedJson keeps insertion
// order, so the order of these assignments is the order in the output.
OrderedJson voice_reference_info_json(const VoiceReferenceInfo& info) {
  OrderedJson json;
  json["speakerId"] = info.speaker_id;
  json["slot"] = info.slot;
  json["hasAudio"] = info.has_audio;
  json["duration"] = transcript::finite_number_json(info.duration);
  json["createdAt"] = transcript::finite_number_json(info.created_at);
  json["ambiguous"] = info.ambiguous;
  json["meetingId"] = optional_json(info.meeting_id);
  json["meetingTitle"] = optional_json(info.meeting_title);
  json["segmentId"] = optional_json(info.segment_id);
  json["segmentText"] = optional_json(info.segment_text);
  json["source"] = optional_json(info.source);
  return json;
}

// The caller's SELECT must give embedding, audioClip, duration, createdAt, ambiguous, meetingId,
// segmentId, source and reviewedAt in this order. The speaker and slot are not part of the result,
// so a caller that needs them must keep them itself.
Result<StoredVoiceReference> stored_voice_reference_from_row(const database::Statement& row) {
  StoredVoiceReference ref;
  VORMA_ASSIGN_OR_RETURN(ref.embedding, row.get<std::vector<std::uint8_t>>(0));
  // A NULL clip is tested first and leaves `audio_clip` as it was constructed, since the read
  // below asks for plain bytes and not for an optional.
  if (row.column_type(1) != database::ColumnType::Null) {
    VORMA_ASSIGN_OR_RETURN(ref.audio_clip, row.get<std::vector<std::uint8_t>>(1));
  }
  VORMA_ASSIGN_OR_RETURN(ref.duration, row.get<double>(2));
  VORMA_ASSIGN_OR_RETURN(ref.created_at, row.get<double>(3));
  VORMA_ASSIGN_OR_RETURN(auto ambiguous, row.get<std::int64_t>(4));
  // Kept as the stored integer here, while `info_from_row` reads the same column as a bool.
  ref.ambiguous = static_cast<std::int32_t>(ambiguous);
  VORMA_ASSIGN_OR_RETURN(ref.meeting_id, row.get<std::optional<std::string>>(5));
  VORMA_ASSIGN_OR_RETURN(ref.segment_id, row.get<std::optional<std::string>>(6));
  VORMA_ASSIGN_OR_RETURN(ref.source, row.get<std::optional<std::string>>(7));
  VORMA_ASSIGN_OR_RETURN(ref.reviewed_at, row.get<std::optional<double>>(8));
  return ref;
}

// The answer holds only until someone else inserts for this speaker. A caller that means to fill
// the slot needs the lookup and the insert in one transaction, as `store_reviewed_voice_ref` does.
Result<std::optional<std::int32_t>> next_free_voice_ref_slot(database::Connection& conn,
                                                             std::string_view speaker_id) {
  auto slot = lowest_free_slot(conn, speaker_id);
  if (!slot)
    return fail("Failed to find next free voice reference slot for {}: {}", speaker_id,
                slot.error().message);
  return *slot;
}

// Puts the check on copied lines in front of the plain insert. A reference that names no segment
// has no line to look up and goes straight through.
Status insert_voice_ref_from_segment(database::Connection& conn, std::string_view speaker_id,
                                     std::int32_t slot, std::span<const std::uint8_t> embedding,
                                     std::optional<std::span<const std::uint8_t>> clip,
                                     double duration, double created_at, bool ambiguous,
                                     const VoiceReferenceProvenance& provenance) {
  if (const auto& segment_id = provenance.segment_id) {
    // Fails closed: only a line known to be this device's own may teach a voice.
    auto copied =
        database::query_value<bool>(conn, "SELECT copied FROM segment WHERE id = ?1", *segment_id);
    // Only a failed query is logged here; a missing line or a copied one is refused below without
    // a warning.
    if (!copied)
      log::warn(kTarget, "voice ref: copied check failed for {}: {}", *segment_id,
                copied.error().message);
    // Refuses three cases alike: the query failed, no value came back for the id, or the line is
    // marked copied. Only a stored value of 0 passes. The order of the tests matters, as each one
    // makes the next dereference valid.
    if (!copied || !*copied || **copied)
      return fail("A copied line can't make a voice reference ({})", *segment_id);
  }
  return insert_voice_reference_row(conn, speaker_id, slot, embedding, clip, duration, created_at,
                                    ambiguous, provenance);
}

// Writes the row exactly as given: it neither chooses a slot nor looks at the `copied` flag.
// reviewedAt is not among the columns, so a caller that wants it set must update the row
// afterwards.
Status insert_voice_reference_row(database::Connection& conn, std::string_view speaker_id,
                                  std::int32_t slot, std::span<const std::uint8_t> embedding,
                                  std::optional<std::span<const std::uint8_t>> clip,
                                  double duration, double created_at, bool ambiguous,
                                  const VoiceReferenceProvenance& provenance) {
  // Without a clip this stays empty and is bound as NULL, which the list queries report as having
  // no audio. The spans only view the caller's bytes, so those must outlive the statement.
  std::optional<std::span<const std::byte>> clip_bytes;
  if (clip) clip_bytes = std::as_bytes(*clip);
  auto inserted = database::run_statement(
      conn,
      "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt, "
      "ambiguous, meetingId, segmentId, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      speaker_id, slot, std::as_bytes(embedding), clip_bytes, duration, created_at, ambiguous,
      provenance.meeting_id, provenance.segment_id, provenance.source);
  if (!inserted)
    return fail("Failed to insert voice reference ({}, slot {}): {}", speaker_id, slot,
                inserted.error().message);
  return {};
}

Result<std::vector<VoiceReferenceInfo>> fetch_voice_references(database::DbPool& pool,
                                                               std::string_view speaker_id) {
  constexpr std::string_view kQueryFailure = "Failed to query voice references";
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}: {}", kQueryFailure, writer.error().message);
  // The left joins keep references whose meeting or line no longer exists, with a null title or
  // text. Inner joins would hide them from the list while they still occupied a slot.
  auto stmt = (*writer)->prepare_cached(
      "SELECT vr.speakerId, vr.slot, vr.audioClip IS NOT NULL, vr.duration, vr.createdAt, "
      "vr.ambiguous, vr.meetingId, m.title, vr.segmentId, s.text, vr.source "
      "FROM voice_reference vr LEFT JOIN meeting m ON m.id = vr.meetingId "
      "LEFT JOIN segment s ON s.id = vr.segmentId WHERE vr.speakerId = ?1 ORDER BY vr.slot");
  if (!stmt) return fail("Failed to prepare fetch_voice_references: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(speaker_id); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  return database::collect_rows<VoiceReferenceInfo>(*stmt, info_from_row, "voice reference",
                                                    kQueryFailure, kTarget);
}

// Rows come in slot order. A speaker without references gives an empty list, not an error.
Result<std::vector<VoiceReferenceEmbedding>>
fetch_speaker_voice_references(database::DbPool& pool, std::string_view speaker_id) {
  constexpr std::string_view kQueryFailure = "Failed to query speaker voice references";
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}: {}", kQueryFailure, writer.error().message);
  const database::SqlValue values[] = {std::string(speaker_id)};
  return read_embeddings(writer->connection(), "WHERE vr.speakerId = ?1 ORDER BY vr.slot", values,
                         "fetch_speaker_voice_references", kQueryFailure);
}

// Sorting by speaker and then slot keeps each speaker's references next to each other. The query
// has no placeholders, hence the empty value list.
Result<std::vector<VoiceReferenceEmbedding>> fetch_all_voice_references(database::DbPool& pool) {
  constexpr std::string_view kQueryFailure = "Failed to query all voice references";
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}: {}", kQueryFailure, writer.error().message);
  return read_embeddings(writer->connection(), "ORDER BY vr.speakerId, vr.slot", {},
                         "fetch_all_voice_references", kQueryFailure);
}

Result<std::vector<VoiceReferenceEmbedding>>
fetch_voice_references_for_speakers(database::DbPool& pool,
                                    std::span<const std::string> speaker_ids) {
  constexpr std::string_view kQueryFailure = "Failed to query voice references for speakers";
  // With no ids there is nothing to match, so the call ends before it borrows a connection or
  // builds an empty IN list.
  if (speaker_ids.empty()) return std::vector<VoiceReferenceEmbedding>();
  // Borrows a reader, so this query does not take the writer lock as the two fetches above do.
  auto reader = pool.checkout_reader();
  if (!reader) return fail("{}: {}", kQueryFailure, reader.error().message);
  const auto values = text_values(speaker_ids);
  // Not cached: the text changes with the number of ids.
  auto stmt = (*reader)->prepare(
      fmt::format("{} WHERE vr.speakerId IN ({}) ORDER BY vr.speakerId, vr.slot", kEmbeddingColumns,
                  database::numbered_placeholders(speaker_ids.size())));
  if (!stmt)
    return fail("Failed to prepare fetch_voice_references_for_speakers: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(values); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  return database::collect_rows<VoiceReferenceEmbedding>(*stmt, embedding_from_row,
                                                         "voice reference", kQueryFailure, kTarget);
}

// Counts speakers, not rows: three references for one speaker and one for another give 2.
Result<std::uint64_t> count_speakers_with_voice_refs(database::DbPool& pool) {
  const auto failed = [](const Error& e) {
    return fail("Failed to count speakers with voice references: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto count = database::query_value<std::int64_t>(
      writer->connection(), "SELECT COUNT(DISTINCT speakerId) FROM voice_reference");
  if (!count) return failed(count.error());
  return static_cast<std::uint64_t>(count->value_or(0));
}

// The references are fetched before the matcher is touched, so a failed fetch leaves its cache as
// it was.
Status load_matcher_for_speakers(SpeakerMatcher& matcher, database::DbPool& pool,
                                 std::span<const std::string> speaker_ids) {
  VORMA_ASSIGN_OR_RETURN(auto rows, fetch_voice_references_for_speakers(pool, speaker_ids));
  std::optional<std::uint64_t> total;
  // A failed count does not stop the load: `total` stays empty and the cache is filled without it.
  // The count covers the whole table, not just the requested speakers.
  if (auto count = count_speakers_with_voice_refs(pool)) total = *count;
  // Passes the number of ids asked for, which can be larger than the number of speakers found in
  // `rows`.
  load_speaker_cache(matcher, rows, speaker_ids.size(), total);
  return {};
}

// Narrows the given ids to those with at least one stored reference. DISTINCT gives a speaker with
// several slots once, and an id repeated in the input is not repeated in the result. The query
// sets no order, so callers can't count on the input's order.
Result<std::vector<std::string>>
speaker_ids_with_voice_refs(database::DbPool& pool, std::span<const std::string> speaker_ids) {
  constexpr std::string_view kName = "speaker_ids_with_voice_refs";
  if (speaker_ids.empty()) return std::vector<std::string>();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query {}: {}", kName, reader.error().message);
  auto stmt =
      (*reader)->prepare("SELECT DISTINCT speakerId FROM voice_reference WHERE speakerId IN (" +
                         database::numbered_placeholders(speaker_ids.size()) + ")");
  if (!stmt) return fail("Failed to prepare {}: {}", kName, stmt.error().message);
  const auto values = text_values(speaker_ids);
  if (auto bound = stmt->bind_list(values); !bound)
    return fail("Failed to query {}: {}", kName, bound.error().message);
  return database::collect_rows<std::string>(*stmt, speaker_id_from_row, kName,
                                             fmt::format("Failed to query {}", kName), kTarget);
}

// Finds the speakers whose earliest reference came from this meeting, so one already known from
// before is left out even if the meeting added another reference.
Result<std::vector<std::string>>
speaker_ids_learned_in_meeting(database::DbPool& pool, std::span<const std::string> speaker_ids,
                               std::string_view meeting_id, double window_start,
                               double window_end) {
  constexpr std::string_view kQueryFailure = "Failed to query speaker_ids_learned_in_meeting";
  if (speaker_ids.empty()) return std::vector<std::string>();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("{}: {}", kQueryFailure, reader.error().message);
  const std::size_t n = speaker_ids.size();
  // The subquery limits each speaker to the earliest createdAt. That reference must name the
  // meeting or, if it names none, fall inside the window, both ends included. Take references at
  // 100 without a meeting and at 500 from this meeting, with a window of 400 to 600: the earliest
  // is 100, outside the window, so the speaker is not listed.
  auto stmt = (*reader)->prepare(
      fmt::format("SELECT DISTINCT vr.speakerId FROM voice_reference vr WHERE vr.speakerId IN ({}) "
                  "AND vr.createdAt = (SELECT MIN(vr2.createdAt) FROM voice_reference vr2 "
                  "WHERE vr2.speakerId = vr.speakerId) "
                  "AND (vr.meetingId = ?{} OR (vr.meetingId IS NULL AND vr.createdAt >= ?{} "
                  "AND vr.createdAt <= ?{}))",
                  database::numbered_placeholders(n), n + 1, n + 2, n + 3));
  if (!stmt)
    return fail("Failed to prepare speaker_ids_learned_in_meeting: {}", stmt.error().message);
  // The order must match the numbering in the text: with two ids they are ?1 and ?2, the meeting
  // is ?3 and the window is ?4 and ?5.
  auto values = text_values(speaker_ids);
  values.emplace_back(std::string(meeting_id));
  values.emplace_back(window_start);
  values.emplace_back(window_end);
  if (auto bound = stmt->bind_list(values); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  return database::collect_rows<std::string>(
      *stmt, speaker_id_from_row, "speaker_ids_learned_in_meeting", kQueryFailure, kTarget);
}

// Works on the database first, so if the delete fails both matchers keep the reference, in line
// with the row that is still stored.
Status delete_voice_reference(database::DbPool& pool, SpeakerMatcher& active,
                              SpeakerMatcher& candidate, std::string_view speaker_id,
                              std::int32_t slot) {
  {
    const auto failed = [&](const Error& e) {
      return fail("Failed to delete voice reference ({}, slot {}): {}", speaker_id, slot,
                  e.message);
    };
    auto writer = pool.lock_writer();
    if (!writer) return failed(writer.error());
    auto deleted = database::run_statement(
        writer->connection(), "DELETE FROM voice_reference WHERE speakerId = ?1 AND slot = ?2",
        speaker_id, slot);
    // Only a failed statement counts as an error. A slot with no row deletes nothing, and the call
    // still goes on to drop the slot from the matchers.
    if (!deleted) return failed(deleted.error());
  }
  // The writer is back in the pool: a matcher's lock never waits on the database.
  matcher_drop_slot(active, speaker_id, slot);
  // Both matchers hold their own state, so dropping the slot from one would leave the other
  // matching against a deleted voice.
  matcher_drop_slot(candidate, speaker_id, slot);
  return {};
}

// Has three outcomes: the slot and time on success, an empty optional when the speaker is full,
// and an error for anything that failed. No matcher is updated here, so the new voice takes part
// in matching only once a caller loads it.
Result<std::optional<ReviewedVoiceRef>>
store_reviewed_voice_ref(database::DbPool& pool, std::string_view speaker_id,
                         std::span<const std::uint8_t> embedding,
                         std::optional<std::span<const std::uint8_t>> clip, double clip_seconds,
                         const VoiceReferenceProvenance& provenance) {
  const auto begin_failed = [](const Error& e) {
    return fail("Failed to begin voice ref slot transaction: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return begin_failed(writer.error());
  auto tx = (*writer)->begin();
  if (!tx) return begin_failed(tx.error());
  database::Connection& conn = tx->connection();

  // The slot is chosen and filled under one transaction, so two stores for
  // one speaker cannot pick the same slot. Leaving early rolls back.
  auto slot = lowest_free_slot(conn, speaker_id);
  if (!slot) return fail("Failed to find next free voice reference slot: {}", slot.error().message);
  // The speaker is full. Nothing has been written yet, so the rollback on return has nothing to
  // undo.
  if (!*slot) return std::optional<ReviewedVoiceRef>();

  // Read once, so createdAt, reviewedAt and the returned time are the same value.
  const double now = now_seconds();
  // The `false` stores the reference as not ambiguous. If the line is refused as copied, the error
  // leaves here and the transaction ends without a commit.
  VORMA_TRY(insert_voice_ref_from_segment(conn, speaker_id, **slot, embedding, clip, clip_seconds,
                                          now, false, provenance));
  // The insert does not set reviewedAt, so it takes a second statement. Both sit in one
  // transaction, so other connections don't see the row without its stamp.
  auto stamped = database::run_statement(
      conn, "UPDATE voice_reference SET reviewedAt = ?1 WHERE speakerId = ?2 AND slot = ?3", now,
      speaker_id, **slot);
  if (!stamped)
    return fail("Failed to stamp voice ref reviewed ({}, slot {}): {}", speaker_id, **slot,
                stamped.error().message);
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit voice ref slot transaction: {}", committed.error().message);
  // Built only after the commit succeeded, so a returned slot is one that is really stored.
  return std::optional<ReviewedVoiceRef>(ReviewedVoiceRef{**slot, now});
}

} // namespace vorma::app::speaker::store
