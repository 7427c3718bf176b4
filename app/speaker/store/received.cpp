/*
 * Answers questions about meetings that came from elsewhere and carries over the channel locks
 * they had at their source. The readers tell whether a meeting or line is copied, list received
 * meetings and turn a series row into a roster entry. For locks, apply_copied_lock_hints takes the
 * source's lock bits that are not yet settled, waits until the channel's roster has one fitting
 * speaker, runs the lock sweep and then records the result. The sweep must come before that
 * record, because a database trigger reacts to the lock write by changing the same columns. Bits
 * left pending are tried again on a later call.
 */
#include "app/speaker/store/received.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/speaker/received/people.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/voice_refs/channel_lock_sweep.h"
#include "app/text/unicode.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::size_t kLastTextChars = 160;

// Seconds since the epoch; a meeting that is gone starts at 0.
Result<double> meeting_start(database::Connection& conn, std::string_view meeting_id) {
  // The result has two layers: an error means the query failed, while an empty value inside a
  // success means there was no meeting to read.
  auto started = database::query_value<double>(conn, "SELECT startedAt FROM meeting WHERE id = ?1",
                                               meeting_id);
  if (!started) return fail("Failed to fetch meeting {}: {}", meeting_id, started.error().message);
  return started->value_or(0);
}

// Milliseconds, clamped to [0, the largest 64-bit value]; not a number is 0.
std::int64_t epoch_ms(double seconds) {
  const double ms = seconds * 1000.0;
  // Written as a negated comparison because every comparison with NaN is false; a plain ms <= 0
  // would let NaN through to the cast.
  if (!(ms > 0)) return 0;
  constexpr double kLimit = 9223372036854775807.0; // rounds up to 2^63
  // Converting a double that doesn't fit into a 64-bit integer is undefined, so 2^63 itself,
  // anything above it and infinity have to stop here.
  if (ms >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // Drops the fraction: 1.2345 seconds become 1234 milliseconds.
  return static_cast<std::int64_t>(ms);
}

// Ties together three spellings of one channel: the code used for locks and rosters, the bit in
// the lock masks, and the source value stored on lines. For the microphone the code and the source
// differ, so they can't be swapped.
struct HintChannel {
  std::string_view code;
  std::uint8_t bit;
  std::string_view source;
};
constexpr HintChannel kHintChannels[] = {{"mic", 1, "microphone"}, {"system", 2, "system"}};

// Both fields are masks of the bits in kHintChannels, so 3 means microphone and system together.
struct LockHint {
  std::int64_t source_locks = 0;
  std::int64_t locks_applied = 0;
};

// Nothing for a meeting without a copy record.
Result<std::optional<LockHint>> read_lock_hint(database::DbPool& pool,
                                               std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read lock hint for {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // The join also gives no row when the copy record exists but its meeting does not. A meeting
  // with NULL in sourceLocks counts as having had no locks.
  auto stmt = (*writer)->prepare_cached(
      "SELECT COALESCE(m.sourceLocks, 0), c.locksApplied FROM meeting_copied c "
      "JOIN meeting m ON m.id = c.meetingId WHERE c.meetingId = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // An empty value inside a success, so callers can tell a meeting that was not copied from a
  // failed read.
  if (!*row) return std::optional<LockHint>();
  auto source_locks = stmt->get<std::int64_t>(0);
  if (!source_locks) return failed(source_locks.error());
  auto locks_applied = stmt->get<std::int64_t>(1);
  if (!locks_applied) return failed(locks_applied.error());
  return std::optional<LockHint>(LockHint{*source_locks, *locks_applied});
}

// Whether the channel's one roster speaker is the one the hint can mean: the
// user on the microphone, someone actually heard on the system channel.
Result<bool> hint_agrees(database::DbPool& pool, std::string_view meeting_id,
                         const HintChannel& channel, std::string_view speaker_id) {
  if (channel.code == "mic") {
    // Without a user speaker the answer is false, which leaves the microphone hint pending and is
    // not an error.
    VORMA_ASSIGN_OR_RETURN(auto user, fetch_user_speaker(pool));
    return user && user->id == speaker_id;
  }
  const auto failed = [&](const Error& e) {
    return fail("Failed to read line owner for {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto heard = database::query_value<bool>(
      writer->connection(),
      "SELECT EXISTS (SELECT 1 FROM segment WHERE meetingId = ?1 AND speakerId = ?2 AND "
      "source = ?3)",
      meeting_id, speaker_id, channel.source);
  if (!heard) return failed(heard.error());
  // SELECT EXISTS returns a row in either case, so the fallback value is only a formality.
  return heard->value_or(false);
}

} // namespace

// Hands a failed read to the caller as an error, unlike is_segment_copied, which turns every
// failure into true.
Result<bool> is_meeting_copied(database::DbPool& pool, std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read copy record for {}: {}", meeting_id, e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto exists = database::query_value<bool>(
      reader->connection(), "SELECT EXISTS (SELECT 1 FROM meeting_copied WHERE meetingId = ?1)",
      meeting_id);
  if (!exists) return failed(exists.error());
  return exists->value_or(false);
}

// A plain bool, so callers can't tell a copied line from one that is missing or could not be read;
// all three give true.
bool is_segment_copied(database::DbPool& pool, std::string_view segment_id) {
  auto writer = pool.lock_writer();
  if (!writer) return true;
  auto copied = database::query_value<bool>(writer->connection(),
                                            "SELECT copied FROM segment WHERE id = ?1", segment_id);
  // Fails closed: a line that cannot be read must not become a voice reference.
  if (!copied || !*copied) return true;
  // The first dereference opens the result, the second the optional value; both were checked
  // above.
  return **copied;
}

// Returns the mask of channels that were locked because of a hint, with the bits of kHintChannels:
// 2 means system only. A meeting without a copy record gives 0.
Result<std::int64_t> hint_locks_for_meeting(database::DbPool& pool, std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read hint locks for {}: {}", meeting_id, e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto bits = database::query_value<std::int64_t>(
      reader->connection(), "SELECT hintLocked FROM meeting_copied WHERE meetingId = ?1",
      meeting_id);
  if (!bits) return failed(bits.error());
  return bits->value_or(0);
}

Result<std::vector<std::string>> received_meeting_ids(database::Connection& conn, double since) {
  // Either mark is enough: a recordedOn value or a copy record. EXISTS, unlike a join, keeps a
  // meeting to one row whatever the copy table holds. The bound since is inclusive and in the same
  // unit as startedAt.
  auto stmt = conn.prepare_cached(
      "SELECT m.id FROM meeting m WHERE m.state = 'ended' AND m.contentKind = 'meeting' "
      "AND m.startedAt >= ?1 AND (m.recordedOn IS NOT NULL "
      "OR EXISTS (SELECT 1 FROM meeting_copied c WHERE c.meetingId = m.id)) "
      "ORDER BY m.startedAt DESC");
  if (!stmt) return fail("Failed to prepare received meetings: {}", stmt.error().message);
  const auto failed = [](const Error& e) {
    return fail("Failed to read received meetings: {}", e.message);
  };
  if (auto bound = stmt->bind_all(since); !bound) return failed(bound.error());
  auto ids = database::collect_first_texts(*stmt);
  if (!ids) return failed(ids.error());
  return ids;
}

// For callers that hold no connection of their own; the reader stays checked out until the ids
// have been collected.
Result<std::vector<std::string>> received_meeting_ids(database::DbPool& pool, double since) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to read received meetings: {}", reader.error().message);
  return received_meeting_ids(reader->connection(), since);
}

// Only the lookup of the meeting can make this fail. Every entry is marked Maybe, however small
// its distance.
Result<RosterEntry> resolve_received_row(database::Connection& conn, std::string_view meeting_id,
                                         const SeriesRow& row) {
  VORMA_ASSIGN_OR_RETURN(const double started, meeting_start(conn, meeting_id));
  RosterEntry entry;
  entry.speaker_id = row.speaker_id;
  entry.label = speaker_label(conn, row.speaker_id);
  entry.color = speaker_color(conn, row.speaker_id);
  entry.kind = RosterKind::Maybe;
  RosterEvidence evidence;
  evidence.channel = row.channel;
  // best_end counts seconds from the start of the meeting: a start of 1000 and an end of 2.5 give
  // 1002500. For a meeting that is gone the start is 0, and the value is just the offset, 2500.
  evidence.last_heard_ms = epoch_ms(started + row.best_end);
  evidence.line_ids = row.source_segment_ids;
  // Clamped before narrowing, since a bare cast would wrap: 5000000000 hits become 4294967295, not
  // 705032704.
  evidence.count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(row.hits, std::numeric_limits<std::uint32_t>::max()));
  if (row.last_utterance_text)
    evidence.last_text =
        std::string(text::unicode_prefix(*row.last_utterance_text, kLastTextChars));
  entry.evidence = std::move(evidence);
  entry.best_distance = row.best_distance;
  return entry;
}

// Adds the bit to the settled mask in any case, but to hintLocked only when the hint itself caused
// the lock. With locked false an existing hint bit is kept, not cleared. Repeating the call
// changes nothing, and without a copy record it updates no row and still succeeds.
Status mark_lock_hint_applied(database::DbPool& pool, std::string_view meeting_id, std::uint8_t bit,
                              bool locked) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to record lock hint for {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // One statement changes both masks, so no reader can see a hint lock that is not yet settled.
  auto marked = database::run_statement(
      writer->connection(),
      "UPDATE meeting_copied SET locksApplied = locksApplied | ?2, hintLocked = CASE WHEN ?3 "
      "THEN hintLocked | ?2 ELSE hintLocked END WHERE meetingId = ?1",
      meeting_id, static_cast<std::int64_t>(bit), locked);
  if (!marked) return failed(marked.error());
  return {};
}

// Returns one batch for each channel locked by this call. An empty list is a normal result: no
// database, no copy record, nothing pending, or a roster that does not fit yet.
Result<std::vector<AssignmentBatch>> apply_copied_lock_hints(AppHandle& app,
                                                             std::string_view meeting_id) {
  std::vector<AssignmentBatch> locked_batches;
  const auto state = app.state();
  if (!state || !state->db) return locked_batches;
  database::DbPool& pool = *state->db;

  VORMA_ASSIGN_OR_RETURN(auto hint, read_lock_hint(pool, meeting_id));
  if (!hint) return locked_batches; // not a received meeting
  // Source locks 3 with 1 already applied leave 2, so only the system channel is still to be
  // handled.
  const std::int64_t pending = hint->source_locks & ~hint->locks_applied;

  for (const HintChannel& channel : kHintChannels) {
    if ((pending & channel.bit) == 0) continue;
    VORMA_ASSIGN_OR_RETURN(bool locked, is_channel_locked(pool, meeting_id, channel.code));
    if (locked) {
      // Settled, but the lock is somebody else's doing.
      VORMA_TRY(mark_lock_hint_applied(pool, meeting_id, channel.bit, false));
      continue;
    }
    VORMA_ASSIGN_OR_RETURN(auto roster, load_channel_roster(pool, meeting_id, channel.code));
    // An empty roster or one with several speakers leaves the bit untouched, so a later call can
    // try again once lines have been sorted out.
    if (roster.size() != 1) continue; // stays pending until the roster agrees
    VORMA_ASSIGN_OR_RETURN(bool agrees, hint_agrees(pool, meeting_id, channel, roster.front()));
    if (!agrees) continue;

    VORMA_ASSIGN_OR_RETURN(auto batch,
                           speaker::channel_lock_sweep(pool, meeting_id, channel.code, true));
    // The sweep's lock write fired the trigger (applied bit set, hint bit
    // cleared); only now may the hint bit be set, or the trigger would undo it.
    VORMA_ASSIGN_OR_RETURN(bool now_locked, is_channel_locked(pool, meeting_id, channel.code));
    if (!now_locked) continue;
    VORMA_TRY(mark_lock_hint_applied(pool, meeting_id, channel.bit, true));
    locked_batches.push_back(std::move(batch));
  }
  return locked_batches;
}

} // namespace vorma::app::speaker::store
