/*
 * Takes a staged phone recording one step further per call: it is submitted to the importer, held
 * while the import runs, retried after a failure, and finally applied or quarantined.
 * apply_staged_recording checks the message, the marker in sync_state and the meeting table in
 * that order, and asks the importer for its state when those leave the matter open; RecordingTurn
 * then turns the state into an outcome. Database writes go through the connection at once, while
 * file and importer work is noted in PostCommit for after the commit. Between passes the stored
 * hold reason and the attempts column carry the progress.
 */
#include "app/sync/engine/applier/recording_apply.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "app/database/connection.h"
#include "app/engine/import/companion_imports.h"
#include "app/sync/engine/applier/hold_reasons.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/real/sync_listener.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/recording_meta.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kTarget = "vorma_app::sync::recording_apply";
constexpr std::string_view kDonePrefix = "done:";
// What `recording_state` answers for a meeting the importer does not know.
constexpr std::uint8_t kNoImportState = 255;
// Compared with > after counting, so four failures are retried and the fifth quarantines.
constexpr std::int64_t kQuarantineAfterFailures = 4;

constexpr std::uint64_t kRetryBaseMs = 60'000;
constexpr std::uint64_t kRetryCapMs = 1'800'000;

// Tests against the room left above b, because a + b itself would wrap before it could be
// compared.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Quarantined recordings keep their audio: the server has dropped it once
// staged, so this may be the only copy left.
ApplyOutcome quarantine_recording(PostCommit& post, const std::filesystem::path& staged,
                                  std::string_view reason) {
  post.keep_file = staged;
  return Quarantine{std::string(reason)};
}

// A path whose status cannot be read counts as missing, and the error_code forms keep either call
// from throwing for it.
bool staged_audio_exists(const std::filesystem::path& path) {
  std::error_code failed;
  (void)std::filesystem::status(path, failed);
  return !failed && std::filesystem::exists(path, failed);
}

// Adds one and returns the new value in a single statement, so the count the caller tests already
// includes this failure. No returned row means that the message is not in the inbox, which is an
// error.
std::expected<std::int64_t, std::string> count_import_failure(database::Connection& conn,
                                                              std::string_view message_id) {
  auto count = database::query_value<std::int64_t>(
      conn,
      "UPDATE sync_inbox SET attempts = attempts + 1 WHERE message_id = ?1 RETURNING attempts",
      message_id);
  if (!count) return sync_db_failure("count import failure", count.error());
  if (!*count) return std::unexpected(sync_db_error("count import failure", "no such message"));
  return **count;
}

// Turns the failure count and the message's arrival, stored in seconds, into a retry hold. A count
// of zero is valid and gives the shortest wait, as an interrupted import needs.
std::expected<ApplyOutcome, std::string> import_retry_hold(database::Connection& conn,
                                                           std::string_view message_id,
                                                           std::int64_t failures,
                                                           std::uint64_t now_ms) {
  auto arrival = database::query_value<double>(
      conn, "SELECT received_at FROM sync_inbox WHERE message_id = ?1", message_id);
  if (!arrival) return sync_db_failure("read inbox arrival", arrival.error());
  if (!*arrival) return std::unexpected(sync_db_error("read inbox arrival", "no such message"));
  const std::uint64_t at = next_import_attempt_ms(failures, **arrival, now_ms);
  log::info(kTarget, "sync: recording_retry_later id={} failures={} at={}", message_id, failures,
            at);
  return Hold{std::string(kImportRetryPrefix) + std::to_string(at)};
}

enum class MeetingHere { None, Ended, NotEnded };

// A phone import still in progress does not count as a meeting here.
std::expected<MeetingHere, std::string> read_meeting_here(database::Connection& conn,
                                                          std::string_view meeting_id) {
  // The excluded rows are imports that are unfinished or were ended by recovery and whose marker
  // is not yet "done:"; for them the importer's state decides instead. stopCause is compared with
  // IS because = would yield null for a missing cause, and NOT null would then drop a normally
  // ended import as well.
  auto ended = database::query_value<bool>(
      conn,
      "SELECT state = 'ended' FROM meeting WHERE id = ?1 AND NOT (source = 'imported' AND "
      "contentKind = 'import' AND (state <> 'ended' OR stopCause IS 'recovered') AND EXISTS "
      "(SELECT 1 FROM sync_state WHERE k = 'phone_meeting:' || id AND substr(v, 1, 5) <> 'done:'))",
      meeting_id);
  if (!ended) return sync_db_failure("read meeting", ended.error());
  if (!*ended) return MeetingHere::None;
  return **ended ? MeetingHere::Ended : MeetingHere::NotEnded;
}

// The data of one message while it is being applied. conn, row and post are references to the
// caller's objects, so a turn must not outlive the call that made it.
struct RecordingTurn {
  database::Connection& conn;
  const InboxRow& row;
  std::uint64_t now_ms;
  PostCommit& post;
  vorma::sync::RecordingMeta meta;
  std::filesystem::path staged;
  std::string sender_hex;

  // Closes an import. The "done:" marker outlives the inbox message, so a second delivery is
  // recognised even after the meeting was deleted. It is written first: if that fails, neither the
  // audio's removal nor the importer's forgetting has been asked for.
  ApplyResult finish() {
    VORMA_TRY(mark_phone_meeting(conn, meta.meeting_id, std::string(kDonePrefix) + sender_hex));
    post.remove_file = staged;
    post.importer_forget = meta.meeting_id;
    return Applied{};
  }

  // Hands the recording to the importer, for the first time or again. The audio is checked before
  // the marker is written, so a first delivery without its file is quarantined and leaves no
  // marker behind.
  ApplyResult submit() {
    if (!staged_audio_exists(staged)) {
      log::warn(kTarget, "sync: recording_quarantined id={} why=audio_missing", row.message_id);
      return quarantine_recording(post, staged, "audio_missing");
    }
    VORMA_TRY(mark_phone_meeting(conn, meta.meeting_id, sender_hex));
    VORMA_ASSIGN_OR_RETURN(auto name, profile_name(conn, row.sender, "your phone"));
    post.submission = PhoneImportJob{
        .meeting_id = meta.meeting_id,
        .staged_path = staged,
        .filename = meta.filename,
        .device_name = std::move(name),
        .started_at_ms = meta.started_at_ms,
        .duration_ms = meta.duration_ms,
        .source = meta.source == vorma::sync::RecordingSource::Watch ? "watch" : "phone"};
    // hold_still_holds lifts this reason in the next pass, which brings the message back to
    // by_import_state.
    return Hold{"importing"};
  }

  // True when this turn follows a retry hold. The time is not compared again, since
  // hold_still_holds keeps the message back until it has come.
  bool waiting_for_retry() const {
    return row.hold_reason && parse_import_retry(*row.hold_reason).has_value();
  }

  // Maps the importer's answer to an outcome for a meeting that read_meeting_here did not report.
  // Waiting states keep the hold, finished ones close the message, and failed or interrupted ones
  // go through a timed hold before they are submitted again.
  ApplyResult by_import_state(std::uint8_t state) {
    switch (state) {
    case kNoImportState: return submit();
    case 2:
    case 3:
    case 4: return Hold{"importing"};
    case 5: return finish();
    // The message is done and the audio goes, but the marker stays without "done:", since no
    // meeting was finished.
    case 6: post.remove_file = staged; return Applied{};
    case 0:
      log::warn(kTarget, "sync: recording_quarantined id={} why=refused", row.message_id);
      return quarantine_recording(post, staged, "import_refused");
    case 8: {
      // The importer may still answer 8 when the wait is over. The retry hold shows that this
      // failure was counted already, so it is submitted instead of counted twice. submit puts the
      // hold back to "importing", and the next 8 is a new failure.
      if (waiting_for_retry()) return submit();
      VORMA_ASSIGN_OR_RETURN(auto failures, count_import_failure(conn, row.message_id));
      if (failures > kQuarantineAfterFailures) {
        log::warn(kTarget, "sync: recording_quarantined id={} why=failed", row.message_id);
        return quarantine_recording(post, staged, "import_failed");
      }
      return import_retry_hold(conn, row.message_id, failures, now_ms);
    }
    default: // interrupted: tried again later without counting
      // Any code without a case of its own lands here, unknown ones included, and can never lead
      // to quarantine by count.
      if (waiting_for_retry()) return submit();
      return import_retry_hold(conn, row.message_id, 0, now_ms);
    }
  }
};

} // namespace

std::expected<void, std::string> mark_phone_meeting(database::Connection& conn,
                                                    std::string_view meeting_id,
                                                    std::string_view value) {
  auto done =
      database::run_statement(conn,
                              "INSERT INTO sync_state (k, v) VALUES ('phone_meeting:' || ?1, ?2) "
                              "ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                              meeting_id, value);
  if (!done) return sync_db_failure("mark phone meeting", done.error());
  return {};
}

std::uint64_t next_import_attempt_ms(std::int64_t failures, double received_at_s,
                                     std::uint64_t now_ms) {
  const std::int64_t counted = std::max<std::int64_t>(failures, 0);
  const double arrival_ms = received_at_s * 1000.0;
  // Written as a negation so that NaN becomes 0 along with negative times. The upper test keeps
  // the cast within range, because converting a double too large for 64 bits is undefined.
  const std::uint64_t arrival = !(arrival_ms > 0) ? 0
                                : arrival_ms >= 18446744073709551615.0
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : static_cast<std::uint64_t>(arrival_ms);
  // An arrival later than now, as after a clock change, counts as age zero; the unsigned
  // subtraction would wrap otherwise.
  const std::uint64_t quarter = now_ms > arrival ? (now_ms - arrival) / 4 : 0;
  // Past 2^15 minutes the cap has long been reached; no shift overflows.
  const std::uint64_t base = counted >= 15 ? kRetryCapMs : kRetryBaseMs << counted;
  // The cap comes last and so binds both. One failure on a fresh message waits 2 minutes; no
  // failure on an hour-old one waits 15, a quarter of its age; five failures would give 32 and are
  // cut to 30.
  const std::uint64_t delay = std::min(std::max(base, quarter), kRetryCapMs);
  return saturating_add(now_ms, delay);
}

// The watch flag rests on the exact text "watch" that submit writes; any other source counts as a
// phone.
engine::StagedRecording staged_recording_for(const PhoneImportJob& job) {
  // The importer takes its length from the audio itself.
  return engine::StagedRecording{.meeting_id = job.meeting_id,
                                 .local_path = job.staged_path,
                                 .file_name = job.filename,
                                 .device_name = job.device_name,
                                 .recorded_start_ms = job.started_at_ms,
                                 .watch = job.source == "watch"};
}

ApplyResult apply_staged_recording(SyncEngine& engine, database::Connection& conn,
                                   const InboxRow& row, std::string_view payload,
                                   std::uint64_t now_ms, PostCommit& post) {
  const std::shared_ptr<SyncListener> host = engine.host.load();
  // Tested before the payload is read, so a missing importer holds the message instead of failing
  // it.
  if (!host) return Hold{"importer_unavailable"};
  auto staged = vorma::sync::decode_staged_recording(payload);
  if (!staged) return std::unexpected("sync: unreadable staged recording");
  // Message ids are parsed with the device id reader; the resulting bytes name the staged file.
  auto message_id = vorma::sync::parse_device_id(row.message_id);
  if (!message_id) return std::unexpected("sync: bad message id: " + message_id.error().text());

  RecordingTurn turn{.conn = conn,
                     .row = row,
                     .now_ms = now_ms,
                     .post = post,
                     .meta = std::move(staged->meta),
                     .staged = staged_recording_path(engine.incoming_dir, message_id->bytes),
                     .sender_hex = vorma::sync::to_string(row.sender)};
  // The id names the meeting and later its audio folder: only a v4 UUID is
  // handed over.
  if (!is_uuid_v4(turn.meta.meeting_id)) {
    log::warn(kTarget, "sync: recording_quarantined id={} why=bad_meeting_id", row.message_id);
    return quarantine_recording(post, turn.staged, "import_refused");
  }

  auto marker = database::query_value<std::string>(conn, "SELECT v FROM sync_state WHERE k = ?1",
                                                   "phone_meeting:" + turn.meta.meeting_id);
  if (!marker) return sync_db_failure("read phone meeting", marker.error());
  const std::string done_value = std::string(kDonePrefix) + turn.sender_hex;
  // Without a stored marker the optional is empty and equals no string, so both done and mine are
  // false.
  const bool done = *marker == done_value;
  const bool mine = done || *marker == turn.sender_hex;

  VORMA_ASSIGN_OR_RETURN(auto here, read_meeting_here(conn, turn.meta.meeting_id));
  if (here != MeetingHere::None) {
    // A meeting under this id that the sender's marker does not cover belongs to someone else and
    // must not be closed or replaced by this recording.
    if (!mine) {
      log::warn(kTarget, "sync: recording_refused id={} meeting={} why=id_in_use", row.message_id,
                turn.meta.meeting_id);
      return quarantine_recording(post, turn.staged, "id_in_use");
    }
    if (here == MeetingHere::NotEnded) return Hold{"importing"};
    return turn.finish();
  }
  // The import finished earlier and the meeting has been deleted since. Importing again would
  // bring it back, so just the audio is dropped.
  if (done) {
    log::info(kTarget, "sync: recording_duplicate id={} meeting={}", row.message_id,
              turn.meta.meeting_id);
    post.remove_file = turn.staged;
    return Applied{};
  }
  return turn.by_import_state(host->recording_state(turn.meta.meeting_id));
}

} // namespace vorma::app::sync
