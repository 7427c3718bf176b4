/*
 * Fetches the messages waiting in the mailbox and stores the ones that open in the local inbox,
 * acknowledging them afterwards. collect_inbox() refreshes the roster when it is due, lists the
 * mailbox and passes the entries one by one to collect_entry(), which skips known or held ones and
 * sends phone recordings down their own path. The rest go through collect_message(), which opens,
 * holds, rejects or stores them. The bool results mean "go on with the next entry"; false ends the
 * run without an error. Holds and retry times are shared through engine.collector and read under
 * its mutex.
 */
#include "app/sync/engine/collect/collect_inbox.h"

#include "app/database/pool.h"
#include "app/sync/apply/run_in_pieces.h"
#include "app/sync/engine/collect/inbox_store.h"
#include "app/sync/engine/collect/recording_collect.h"
#include "app/sync/engine/collect/reject.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/open.h"
#include "vorma-sync-core/roster/queries.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
constexpr const char* kTarget = "vorma_app::sync";
// Ten minutes, in milliseconds.
constexpr std::uint64_t kRosterCheckEveryMs = 600'000;
// 2 MiB of a body at least per thread that opens its chunks.
constexpr std::size_t kChunksPerThread = 32;

std::expected<bool, std::string> is_known(SyncEngine& engine, const MessageId& message_id) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  // The ledger and the inbox are asked in one statement, so a message counts as known whether it
  // is still waiting in the inbox or already noted in the ledger.
  auto known = database::query_value<std::int64_t>(
      writer->connection(),
      "SELECT EXISTS(SELECT 1 FROM sync_ledger WHERE message_id = ?1) "
      "OR EXISTS(SELECT 1 FROM sync_inbox WHERE message_id = ?1)",
      vs::to_hex(message_id));
  if (!known) return sync_db_failure("read inbox", known.error());
  return known->value_or(0) != 0;
}

std::expected<void, std::string> forget_group(SyncEngine& engine, const std::string& code) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  // Forgetting the data and noting the code share one transaction: any failure returns before the
  // commit, so the note is never committed without the forgetting.
  auto tx = writer->connection().begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());
  if (const auto& forget = engine.collector.hooks.forget_sync_data) {
    if (auto forgotten = forget(writer->connection(), vs::to_string(engine.device_id)); !forgotten)
      return forgotten;
  }
  // Written after the hook, so a hook that clears this table can't take the note with it. If a
  // code is already noted, that first one stays.
  auto noted = database::run_statement(
      writer->connection(),
      "INSERT INTO sync_state (k, v) VALUES ('group_gone', ?1) ON CONFLICT(k) DO NOTHING", code);
  if (!noted) return sync_db_failure("note group gone", noted.error());
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return {};
}

// The listing failed: only a server that no longer knows the group (or
// this device) ends it here; anything else is a problem of this tick.
std::expected<void, std::string> check_group_gone(SyncEngine& engine, const MailboxError& error,
                                                  TickReport& report) {
  // First of two conditions: the listing itself must have failed with a gone code. A network fault
  // or another server code is reported and changes nothing.
  if (error.kind != MailboxError::Kind::Server || !is_gone_code(error.code)) {
    report.problems.push_back(sync_error_text(error));
    return {};
  }
  VORMA_ASSIGN_OR_RETURN(const auto stored, load_roster(*engine.db, engine.roster_memo));
  if (!stored) {
    report.problems.push_back(sync_error_text(error));
    return {};
  }
  const vs::Roster& roster = *stored;
  // Second condition: the server is asked for the roster as well. If that succeeds, or fails for
  // another reason, the group is kept, because one bad listing is not enough to erase local data.
  auto fetched =
      engine.mailbox->fetch_roster(roster.group_id, engine.keys(), roster.records.back().epoch);
  if (fetched || fetched.error().kind != MailboxError::Kind::Server ||
      !is_gone_code(fetched.error().code)) {
    report.problems.push_back(sync_error_text(error));
    return {};
  }
  const std::string code = fetched.error().code;

  // Runs before forget_group() so the hook still finds the group's data. Its failure is only
  // logged and doesn't keep the group from being forgotten.
  if (const auto& retire = engine.collector.hooks.retire_groups) {
    auto retired = retire(engine);
    if (!retired) {
      log::warn(kTarget, "sync: gone_retire_failed err={}", retired.error());
    } else if (!*retired) {
      log::warn(kTarget, "sync: gone_retire_owed_dropped");
    }
  }
  // The database goes first: if this fails, the incoming and outgoing files are left in place and
  // the error is returned.
  if (auto forgotten = forget_group(engine, code); !forgotten) return forgotten;
  clear_incoming(engine);
  std::error_code failed;
  // A folder that can't be opened sets `failed` and the loop ends at once, without an exception.
  for (std::filesystem::directory_iterator entries(engine.outgoing_dir, failed), end;
       !failed && entries != end; entries.increment(failed))
    remove_outgoing_file(entries->path());
  log::info(kTarget, "sync: group_gone code={}", code);
  return {};
}

// Looks at a hold of the listed message: true when it still holds.
std::expected<std::optional<bool>, std::string>
still_held(SyncEngine& engine, CollectContext& context, const Listed& entry, std::uint64_t now_ms,
           TickReport& report) {
  // Copied out under the lock, so that the mutex isn't held during the roster refresh and database
  // reads below.
  std::optional<CollectHold> hold;
  {
    std::lock_guard lock(engine.collector.mutex);
    if (auto found = engine.collector.holds.find(entry.message_id);
        found != engine.collector.holds.end())
      hold = found->second;
  }
  if (!hold) return std::optional<bool>(false);
  // A newer roster can't help a message that waits for an update of the app, so it is counted as
  // held without a refresh.
  if (hold->kind == HoldKind::ForUpdate) {
    ++report.held;
    return std::optional<bool>(true);
  }
  VORMA_ASSIGN_OR_RETURN(auto more, refresh_roster_once(engine, context, now_ms, report));
  if (!more) return std::optional<bool>{}; // stop collecting
  VORMA_ASSIGN_OR_RETURN(auto epoch,
                         vs::current_roster_epoch(load_roster(*engine.db, engine.roster_memo)));
  // The hold carries the roster epoch at which the message got stuck. Held at 5, it stays held
  // while the current epoch is 5 and is tried again at 6. The old epoch is passed on, so renewing
  // the hold doesn't move that mark.
  if (epoch <= hold->epoch) {
    VORMA_TRY(hold_for_roster(engine, context.group_id, entry.message_id, entry.sender, hold->epoch,
                              now_ms, report));
    return std::optional<bool>(true);
  }
  std::lock_guard lock(engine.collector.mutex);
  engine.collector.holds.erase(entry.message_id);
  return std::optional<bool>(false);
}

// One listed entry: true to go on.
std::expected<bool, std::string> collect_entry(SyncEngine& engine, CollectContext& context,
                                               const Listed& entry, std::uint64_t now_ms,
                                               TickReport& report) {
  VORMA_ASSIGN_OR_RETURN(auto known, is_known(engine, entry.message_id));
  // A known message that is still listed was stored earlier but not removed from the mailbox, so
  // it is acknowledged again instead of being downloaded twice.
  if (known) {
    VORMA_TRY(forget_hold(engine, entry.message_id));
    acknowledge(engine, context.group_id, entry.message_id, report);
    return true;
  }
  VORMA_ASSIGN_OR_RETURN(auto held, still_held(engine, context, entry, now_ms, report));
  if (!held) return false;
  if (*held) return true;
  {
    // A recording that failed earlier waits for its retry time: with retry_at 5000 it is skipped
    // at 4999 and tried at 5000. Skipping it doesn't stop the entries after it.
    std::lock_guard lock(engine.collector.mutex);
    auto failure = engine.collector.recording_failures.find(entry.message_id);
    if (failure != engine.collector.recording_failures.end() && failure->second.retry_at > now_ms)
      return true;
  }
  auto role = sender_role(*engine.db, entry.sender);
  VORMA_TRY(role);
  // The sender may have joined after our roster was last fetched, so an unknown one gets a refresh
  // and a second look. If it is still unknown, the entry goes on to collect_message(), where
  // opening decides.
  if (!*role) {
    auto more = refresh_roster_once(engine, context, now_ms, report);
    if (!more || !*more) return more;
    role = sender_role(*engine.db, entry.sender);
    VORMA_TRY(role);
  }
  // Nothing has been downloaded yet, hence the nullopt in place of an envelope.
  if (*role == vs::DeviceRole::Phone)
    return collect_recordings(engine, context, entry.message_id, entry.sender, std::nullopt, now_ms,
                              report);
  return collect_message(engine, context, entry.message_id, entry.sender, now_ms, report);
}

// Passes on the envelope already downloaded, as a view that is valid for the length of this call.
std::expected<bool, std::string> hand_to_recordings(SyncEngine& engine, CollectContext& context,
                                                    const MessageId& message_id,
                                                    const vs::DeviceId& sender,
                                                    const vs::Bytes& envelope, std::uint64_t now_ms,
                                                    TickReport& report) {
  return collect_recordings(engine, context, message_id, sender, vs::ByteView(envelope), now_ms,
                            report);
}

} // namespace

// An exact match on the two codes that can end the group here; check_group_gone() treats other
// codes as passing problems.
bool is_gone_code(std::string_view code) { return code == "revoked" || code == "not_found"; }

std::expected<bool, std::string> collect_message(SyncEngine& engine, CollectContext& context,
                                                 const MessageId& message_id,
                                                 const vs::DeviceId& sender, std::uint64_t now_ms,
                                                 TickReport& report) {
  // Nothing is stored until the envelope has been opened, so an early return leaves the inbox
  // table as it was.
  auto fetched = engine.mailbox->fetch_message(context.group_id, engine.keys(), message_id);
  // A failed download concerns this message alone: once it has been handled, the run goes on with
  // the next entry.
  if (!fetched) {
    VORMA_TRY(handle_download_error(engine, context.group_id, message_id, fetched.error(), report));
    return true;
  }
  const vs::Bytes& envelope = *fetched;
  // One read of the roster serves the phone check and the opening.
  vs::StoredRoster stored = load_roster(*engine.db, engine.roster_memo);
  // collect_entry() went by the sender in the listing; this looks at the envelope itself, so a
  // phone's message is caught even when the listing didn't show it as one.
  auto phone = sender_is_phone(stored, envelope);
  VORMA_TRY(phone);
  if (*phone)
    return hand_to_recordings(engine, context, message_id, sender, envelope, now_ms, report);

  const vs::ReceivingIdentity me{engine.keys(), engine.identity->age_secret};
  // Decryption is several times slower than sealing: a large body's chunks
  // are opened on a few threads.
  const vs::PartRunner run = [](std::size_t n, const auto& work) {
    run_in_pieces(n, kChunksPerThread, work);
  };
  auto outcome = vs::open_envelope(me, stored, envelope, run);
  VORMA_TRY(outcome);
  // Our roster is too old to open this one. After a refresh both steps are repeated, the phone
  // check included, since the new roster may name the sender as a phone.
  if (std::holds_alternative<vs::NeedsRoster>(*outcome)) {
    auto more = refresh_roster_once(engine, context, now_ms, report);
    if (!more || !*more) return more;
    stored = load_roster(*engine.db, engine.roster_memo);
    phone = sender_is_phone(stored, envelope);
    VORMA_TRY(phone);
    if (*phone)
      return hand_to_recordings(engine, context, message_id, sender, envelope, now_ms, report);
    outcome = vs::open_envelope(me, stored, envelope, run);
    VORMA_TRY(outcome);
  }

  // A refusal is final for this message but not for the run, so the next entry still gets its
  // turn.
  if (const auto* rejected = std::get_if<vs::Rejected>(&*outcome)) {
    VORMA_TRY(reject_message(engine, context.group_id, message_id, envelope, rejected->error,
                             now_ms, report));
    return true;
  }
  // The refresh didn't bring the needed roster. The log shows the epoch reported by the opening,
  // but the hold is set at our own current one: a message that needs 7 while we are at 5 is held
  // at 5, and still_held() tries it again as soon as we reach 6.
  if (const auto* behind = std::get_if<vs::NeedsRoster>(&*outcome)) {
    log::info(kTarget, "sync: held_for_roster id={} epoch={}", vs::to_hex(message_id),
              behind->epoch);
    VORMA_ASSIGN_OR_RETURN(auto epoch,
                           vs::current_roster_epoch(load_roster(*engine.db, engine.roster_memo)));
    VORMA_TRY(hold_for_roster(engine, context.group_id, message_id, sender, epoch, now_ms, report));
    return true;
  }
  if (const auto* newer = std::get_if<vs::NeedsUpdate>(&*outcome)) {
    hold_for_update(engine, message_id, sender, newer->what, newer->number, report);
    return true;
  }
  // The other outcomes have returned above, so this one must be Opened; std::get would throw on
  // anything else.
  vs::OpenedEnvelope& opened = std::get<vs::Opened>(*outcome).envelope;
  // The kind is known only after opening, so this is the last point where a recording can be sent
  // to its own path. It needs the envelope, which is emptied further down.
  if (opened.kind == vs::kKindStagedRecording)
    return hand_to_recordings(engine, context, message_id, sender, envelope, now_ms, report);
  VORMA_TRY(forget_hold(engine, message_id));
  // The download is done with once opened: it goes before the payload is
  // stored, so the message is not held twice while the library copies it.
  vs::Bytes().swap(*fetched);
  // A change set is parsed for the applier while its bytes are stored.
  const auto payload = std::make_shared<const vs::Bytes>(std::move(opened.payload));
  // Shares the payload with the early parser under the message id from the envelope's header. Both
  // sides hold the same bytes through the shared pointer, so neither depends on the other
  // finishing first.
  if (opened.kind == static_cast<std::uint8_t>(SyncMessageKind::Changeset) ||
      opened.kind == static_cast<std::uint8_t>(SyncMessageKind::Snapshot))
    engine.collected.offer(vs::to_hex(opened.header.message_id), payload);
  // Stored before it is acknowledged: the other way round, a failed write would lose a message the
  // server may already have dropped. If the acknowledgement doesn't get through, is_known() finds
  // the message on a later run.
  VORMA_TRY(store_inbox_message(engine, opened.header, opened.kind, *payload, now_ms));
  ++report.received;
  acknowledge(engine, context.group_id, message_id, report);
  return true;
}

std::expected<void, std::string> collect_inbox(SyncEngine& engine, std::uint64_t now_ms,
                                               TickReport& report) {
  VORMA_ASSIGN_OR_RETURN(auto group, load_roster_opt(*engine.db));
  if (!group) return std::unexpected(std::string(vs::kNoRosterText));
  // Made afresh on each call, so what it remembers about a roster refresh lasts for one run.
  CollectContext context{.group_id = *group};

  bool recent = false;
  {
    std::lock_guard lock(engine.collector.mutex);
    const auto& last = engine.collector.last_roster_check;
    // With the last check at 1,000,000, the roster is still recent at 1,599,999 and due at
    // 1,600,000. A clock that went backwards gives 0 instead of wrapping round to a huge number,
    // so it counts as recent.
    recent = last && (now_ms > *last ? now_ms - *last : 0) < kRosterCheckEveryMs;
  }
  // Done before the listing so that the entries are judged against a fresh roster. A false result
  // ends the run here, before the mailbox is listed.
  if (!recent) {
    VORMA_ASSIGN_OR_RETURN(auto more, refresh_roster_once(engine, context, now_ms, report));
    if (!more) return {};
  }

  auto listing = engine.mailbox->list_inbox(context.group_id, engine.keys());
  if (!listing) return check_group_gone(engine, listing.error(), report);
  report.companion_active = listing->companion_active;
  for (const Listed& entry : listing->entries) {
    VORMA_ASSIGN_OR_RETURN(auto more, collect_entry(engine, context, entry, now_ms, report));
    // Entries not reached stay unacknowledged in the mailbox and can be collected by a later run.
    if (!more) return {};
  }
  return {};
}

} // namespace vorma::app::sync
