/*
 * Streams one recording into a part file and acts on the outcome: staged for the applier, held for
 * a roster or an update, passed to collect_message, noted for a later retry, or rejected. stage
 * renames the file, stores the inbox row, clears the message's marks and only then acknowledges,
 * so an earlier failure leaves the server's copy in place. On every other outcome the part file is
 * removed. Failure counts and retry times are shared through collector.recording_failures, under
 * the collector mutex.
 */
#include "app/sync/engine/collect/recording_collect.h"

#include <algorithm>
#include <memory>

#include "app/database/pool.h"
#include "app/sync/engine/collect/collect_inbox.h"
#include "app/sync/engine/collect/inbox_store.h"
#include "app/sync/engine/collect/recording_stream.h"
#include "app/sync/engine/collect/reject.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/roster/queries.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
constexpr const char* kTarget = "vorma_app::sync";

void forget_failure(SyncEngine& engine, const MessageId& message_id) {
  std::lock_guard lock(engine.collector.mutex);
  engine.collector.recording_failures.erase(message_id);
}

// Loads the roster anew on each call, so a call after a reconciliation gives the new epoch.
std::expected<std::uint64_t, std::string> roster_epoch(SyncEngine& engine) {
  return vs::current_roster_epoch(load_roster(*engine.db, engine.roster_memo));
}

// Gives the part file its final name and stores the staged recording.
std::expected<bool, std::string> stage(SyncEngine& engine, const vs::GroupId& group,
                                       const MessageId& message_id, StreamedRecording& streamed,
                                       std::uint64_t now_ms, TickReport& report) {
  const auto part = part_file_path(engine.incoming_dir, message_id);
  const auto staged = staged_recording_path(engine.incoming_dir, message_id);
  std::error_code failed;
  std::filesystem::rename(part, staged, failed);
  // Counts as a failed download: both names are cleared and the message is not acknowledged. True
  // lets the tick go on with the next one.
  if (failed) {
    remove_incoming_file(part);
    remove_incoming_file(staged);
    note_recording_failure(engine, message_id, failed.message(), now_ms, report);
    return true;
  }
  // The inbox row carries the metadata and the file's name, not the audio. Only `meta` is moved
  // out; the header is still needed below.
  const std::string payload =
      vs::encode_staged_recording({std::move(streamed.meta), vs::staged_file_name(message_id)});
  // The file has its final name before the row exists, so a stored row does not point at a file
  // still to be renamed.
  auto stored = store_inbox_message(
      engine, streamed.header, vs::kKindStagedRecording,
      vs::ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), now_ms);
  if (!stored) {
    // Without a row nothing refers to the staged file, so it would be left behind.
    remove_incoming_file(staged);
    return std::unexpected(std::move(stored.error()));
  }
  forget_failure(engine, message_id);
  // If this fails, the row is stored but the message not acknowledged. Collecting it again is
  // harmless to the row, since store_inbox_message keeps an id it already has.
  VORMA_TRY(forget_hold(engine, message_id));
  ++report.received;
  acknowledge(engine, group, message_id, report);
  return true;
}

} // namespace

// Waits for 0, 1, 2, 3, 4 and 5 earlier failures are 0, 1, 2, 4, 8 and 16 minutes. From 6 on,
// 60,000 << 5 is 1,920,000 ms, cut to 1,800,000, or 30 minutes. Capping the doublings at 5 also
// keeps the shift in range for huge counts.
std::uint64_t recording_retry_wait_ms(std::uint32_t failures_before) {
  if (failures_before == 0) return 0;
  const std::uint32_t doublings = std::min<std::uint32_t>(failures_before - 1, 5);
  return std::min<std::uint64_t>(60'000ull << doublings, 1'800'000);
}

void note_recording_failure(SyncEngine& engine, const MessageId& message_id, std::string_view error,
                            std::uint64_t now_ms, TickReport& report) {
  std::uint32_t failures = 0;
  {
    std::lock_guard lock(engine.collector.mutex);
    RecordingFailure& record = engine.collector.recording_failures[message_id];
    // Uses the count before this failure: the first one sets retry_at to now, the second to a
    // minute from now.
    const std::uint64_t wait = recording_retry_wait_ms(record.failures);
    // Stops at the largest value; a wrapped sum would put the retry in the past.
    record.retry_at = now_ms > UINT64_MAX - wait ? UINT64_MAX : now_ms + wait;
    if (record.failures < UINT32_MAX) ++record.failures;
    failures = record.failures;
  }
  log::warn(kTarget, "sync: recording_io id={} failures={} err={}", vs::to_hex(message_id),
            failures, error);
  report.problems.push_back(fmt::format("sync: recording download failed: {}", error));
}

// False ends the tick's collection, true goes on with the next message. `downloaded` is set when
// the caller already has the bytes; they must stay valid for both rounds.
std::expected<bool, std::string> collect_recordings(SyncEngine& engine, CollectContext& context,
                                                    const MessageId& message_id,
                                                    const vs::DeviceId& sender,
                                                    std::optional<vs::ByteView> downloaded,
                                                    std::uint64_t now_ms, TickReport& report) {
  const std::string id_hex = vs::to_hex(message_id);
  // Two rounds at most: the only `continue` needs attempt 1. Each round opens its own stream, as
  // the one before has been read from.
  for (int attempt = 1;; ++attempt) {
    std::unique_ptr<vs::ByteReader> stream;
    if (downloaded) {
      stream = std::make_unique<vs::MemoryReader>(*downloaded);
    } else {
      auto opened = engine.mailbox->open_message(context.group_id, engine.keys(), message_id);
      if (!opened) {
        VORMA_TRY(
            handle_download_error(engine, context.group_id, message_id, opened.error(), report));
        return true;
      }
      stream = std::move(*opened);
    }
    // Outlives the stream it reads from: after the reset below, only the bytes it kept may be
    // used.
    StagingReader download(*stream);
    const vs::StoredRoster stored = load_roster(*engine.db, engine.roster_memo);
    VORMA_ASSIGN_OR_RETURN(auto roster, vs::require_roster(stored));
    const auto part = part_file_path(engine.incoming_dir, message_id);
    vs::ReceivingIdentity me{engine.keys(), engine.identity->age_secret};
    StreamAttempt outcome = stream_recording(download, me, *roster, part, now_ms);
    stream.reset(); // the download ends before any other call to the server

    if (auto* streamed = std::get_if<StreamedRecording>(&outcome))
      return stage(engine, context.group_id, message_id, *streamed, now_ms, report);
    remove_incoming_file(part);

    if (const auto* behind = std::get_if<vs::NeedsRoster>(&outcome)) {
      log::info(kTarget, "sync: recording_needs_roster id={} epoch={}", id_hex, behind->epoch);
      if (attempt == 1) {
        auto more = refresh_roster_once(engine, context, now_ms, report);
        // Passes on both an error and the false that says the roster flow stopped sync.
        if (!more || !*more) return more;
        VORMA_ASSIGN_OR_RETURN(auto epoch, roster_epoch(engine));
        // A second download pays off only if the roster now reaches the epoch asked for: with 3
        // needed, a stored 3 tries again and a stored 2 falls through to the hold.
        if (epoch >= behind->epoch) continue;
      }
      log::info(kTarget, "sync: held_for_roster id={}", id_hex);
      // Read again because the refresh may have moved it. The hold gets the stored epoch, not the
      // one needed.
      VORMA_ASSIGN_OR_RETURN(auto epoch, roster_epoch(engine));
      VORMA_TRY(
          hold_for_roster(engine, context.group_id, message_id, sender, epoch, now_ms, report));
      return true;
    }
    if (const auto* newer = std::get_if<vs::NeedsUpdate>(&outcome)) {
      hold_for_update(engine, message_id, sender, newer->what, newer->number, report);
      return true;
    }
    const auto& refused = std::get<StreamRefused>(outcome);
    if (refused.not_a_recording) {
      // collect_message gets only the id, not this stream, whose download has already ended.
      if (!downloaded) return collect_message(engine, context, message_id, sender, now_ms, report);
      log::warn(kTarget, "sync: recording_kind_mismatch id={}", id_hex);
      return true;
    }
    // A broken read or write says nothing about the message itself, so it is kept for a retry; the
    // remaining errors are final.
    if (refused.error.kind == vs::SyncErrorKind::Io) {
      note_recording_failure(engine, message_id, refused.error.text(), now_ms, report);
      return true;
    }
    forget_failure(engine, message_id);
    VORMA_TRY(reject_message(engine, context.group_id, message_id, download.kept(), refused.error,
                             now_ms, report));
    return true;
  }
}

} // namespace vorma::app::sync
