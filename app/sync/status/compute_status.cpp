#include "app/sync/status/compute_status.h"

#include <charconv>
#include <limits>
#include <map>
#include <set>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/desktop_secret.h"
#include "app/sync/engine/oversize.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/joining.h"
#include "app/sync/mailbox/hide_internal_problem.h"
#include "app/sync/naming/device_name.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/status/notices.h"
#include "app/sync/status/status_devices.h"
#include "app/sync/status/status_view.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

constexpr const char* kTarget = "vorma_app::sync::status";
constexpr std::string_view kSomeComputer = "another computer";
constexpr std::string_view kForkText = "Sync stopped because your computers disagree about which "
                                       "ones belong. Start again from this computer to fix it.";
constexpr std::uint64_t kStagedRecordingKind = 5;
constexpr double kJustReceivedSeconds = 30;

template <class T> using Step = std::expected<T, std::string>;

// A pending message held for a reason that no later tick clears by itself:
// not an import under way or waiting for the importer, a live meeting, an
// import retry or a newer schema (that one has its own problem line).
constexpr std::string_view kStuckCondition =
    "hold_reason IS NOT NULL AND hold_reason NOT IN ('importing', 'importer_unavailable') "
    "AND substr(hold_reason, 1, 13) NOT IN ('live_meeting:', 'import_retry:', 'newer_schema:')";

// What collection holds in memory: how many deliveries, whether one waits
// for a newer version of this program, and their senders in id order.
struct HeldDeliveries {
  std::uint64_t count = 0;
  bool needs_update = false;
  std::set<vs::DeviceId> senders;
};

HeldDeliveries held_deliveries(SyncEngine& engine) {
  HeldDeliveries held;
  std::lock_guard lock(engine.collector.mutex);
  held.count = engine.collector.holds.size();
  for (const auto& [id, hold] : engine.collector.holds) {
    if (hold.kind == HoldKind::ForUpdate) held.needs_update = true;
    held.senders.insert(hold.sender);
  }
  return held;
}

SyncStatus error_status() {
  return {.state = StatusState::Error,
          .problem = std::string(kStatusFailedText),
          .problems = {std::string(kStatusFailedText)}};
}

// The first column of the first row as text; none without a row.
template <class... Args>
Step<std::optional<std::string>> text_row(database::Connection& conn, std::string_view step,
                                          std::string_view sql, const Args&... args) {
  auto value = database::query_value<std::string>(conn, sql, args...);
  if (!value) return sync_db_failure(step, value.error());
  return std::move(*value);
}

template <class... Args>
Step<std::int64_t> count_row(database::Connection& conn, std::string_view step,
                             std::string_view sql, const Args&... args) {
  auto value = database::query_value<std::int64_t>(conn, sql, args...);
  if (!value) return sync_db_failure(step, value.error());
  return value->value_or(0);
}

using Profiles = std::map<vs::DeviceId, Profile>;

// The display name of a device id stored as text by the exchange.
Step<std::string> stored_device_name(const Profiles& profiles, std::string_view text,
                                     std::string_view fallback) {
  auto device = vs::parse_device_id(text);
  if (!device)
    return std::unexpected("sync: bad stored device id " + std::string(text) + ": " +
                           device.error().text());
  return profile_name(profiles, *device, fallback);
}

// The name of the sender a query gives, when it gives one.
template <class... Args>
Step<std::optional<std::string>> named_sender(database::Connection& conn, const Profiles& profiles,
                                              std::string_view sql, std::string_view fallback,
                                              const Args&... args) {
  VORMA_ASSIGN_OR_RETURN(auto sender, text_row(conn, "read status", sql, args...));
  if (!sender) return std::optional<std::string>();
  VORMA_ASSIGN_OR_RETURN(auto name, stored_device_name(profiles, *sender, fallback));
  return std::optional(std::move(name));
}

// A whole unsigned decimal number; none for anything else.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Without a roster: sync is off, and says why when the server dropped this computer.
Step<SyncStatus> off_status(database::Connection& conn) {
  VORMA_ASSIGN_OR_RETURN(auto gone,
                         text_row(conn, "read group gone", "SELECT v FROM sync_state WHERE k = ?1",
                                  std::string_view("group_gone")));
  SyncStatus status{.state = StatusState::Off};
  if (gone) {
    status.problem = *gone == "revoked" ? "You removed this computer from sync."
                                        : "Sync stopped on this computer.";
    status.problems = {*status.problem};
  }
  return status;
}

// The lines of what went wrong, in the order the user should read them.
Step<std::vector<std::string>> read_problems(database::Connection& conn, const Profiles& profiles,
                                             bool held_for_update) {
  std::vector<std::string> problems;
  const auto quarantined = [&](std::string_view op, std::string_view fallback,
                               std::string_view lead) -> Step<void> {
    const std::string sql = "SELECT sender FROM sync_inbox WHERE state = 'quarantined' AND kind " +
                            std::string(op) + " ?1 ORDER BY received_at LIMIT 1";
    VORMA_ASSIGN_OR_RETURN(auto name,
                           named_sender(conn, profiles, sql, fallback, kStagedRecordingKind));
    if (name) problems.push_back(std::string(lead) + *name);
    return {};
  };
  VORMA_TRY(quarantined("<>", kSomeComputer, "Couldn't apply a change from "));
  VORMA_TRY(quarantined("=", "your phone", "Couldn't import a recording from "));

  for (std::string_view key :
       {"problem:rejected", "problem:unverified", "problem:unsendable", "problem:expired"}) {
    VORMA_ASSIGN_OR_RETURN(
        auto text, text_row(conn, "read problem", "SELECT v FROM sync_state WHERE k = ?1", key));
    if (text) problems.push_back(std::move(*text));
  }

  VORMA_ASSIGN_OR_RETURN(auto newer_schema,
                         text_row(conn, "read status",
                                  "SELECT 'held' FROM sync_inbox WHERE state = 'pending' AND "
                                  "substr(hold_reason, 1, 13) = 'newer_schema:' LIMIT 1"));
  if (newer_schema || held_for_update)
    problems.push_back("Update vorma on this computer to finish syncing");

  VORMA_ASSIGN_OR_RETURN(auto oversize, read_oversize(conn));
  if (oversize.size() == 1) problems.push_back("1 item is too large to sync");
  if (oversize.size() > 1)
    problems.push_back(std::to_string(oversize.size()) + " items are too large to sync");

  VORMA_ASSIGN_OR_RETURN(auto partial,
                         text_row(conn, "read problem", "SELECT v FROM sync_state WHERE k = ?1",
                                  std::string_view("problem:partial")));
  const std::uint64_t skipped = partial ? decimal(*partial).value_or(0) : 0;
  if (skipped == 1) problems.push_back("Skipped 1 change to an item this computer doesn't have");
  if (skipped > 1)
    problems.push_back("Skipped " + std::to_string(skipped) +
                       " changes to items this computer doesn't have");
  return problems;
}

// The peer owed the most meetings.
Step<std::optional<SendingInfo>> read_sending(database::Connection& conn,
                                              const Profiles& profiles) {
  auto stmt = conn.prepare_cached(
      "SELECT peer, COUNT(*) AS n FROM sync_owed GROUP BY peer ORDER BY n DESC LIMIT 1");
  if (!stmt) return sync_db_failure("read status", stmt.error());
  stmt->reset();
  auto row = stmt->step();
  if (!row) return sync_db_failure("read status", row.error());
  if (!*row) return std::optional<SendingInfo>();
  const std::string peer(stmt->column_text(0));
  const std::int64_t owed = stmt->column_int64(1);
  stmt->reset();
  VORMA_ASSIGN_OR_RETURN(auto name, stored_device_name(profiles, peer, kSomeComputer));
  const auto count = owed > std::int64_t{std::numeric_limits<std::uint32_t>::max()}
                         ? std::numeric_limits<std::uint32_t>::max()
                         : static_cast<std::uint32_t>(std::max<std::int64_t>(owed, 0));
  return std::optional(SendingInfo{.count = count, .to = std::move(name)});
}

// Steps that read what is moving and what is stuck, for a computer in a group.
Step<SyncStatus> group_status(database::Connection& conn, const SyncEngine& engine,
                              const vs::Roster& roster, const HeldDeliveries& held,
                              std::uint64_t now_ms) {
  // Read once: every name below comes from them.
  VORMA_ASSIGN_OR_RETURN(auto profiles, read_profiles(conn));
  auto devices = status_devices(profiles, roster, engine.device_id);

  VORMA_ASSIGN_OR_RETURN(auto stopped, read_sync_state(conn, "stopped"));
  if (stopped)
    return SyncStatus{.state = StatusState::Stopped,
                      .devices = std::move(devices),
                      .problem = std::string(kForkText),
                      .problems = {std::string(kForkText)}};

  SyncStatus status{.devices = std::move(devices)};
  VORMA_ASSIGN_OR_RETURN(auto problems, read_problems(conn, profiles, held.needs_update));
  status.problems = std::move(problems);

  const std::string stuck = std::string(kStuckCondition);
  VORMA_ASSIGN_OR_RETURN(
      auto stuck_count,
      count_row(conn, "read status",
                "SELECT COUNT(*) FROM sync_inbox WHERE state = 'pending' AND " + stuck));
  status.held = held.count + static_cast<std::uint64_t>(std::max<std::int64_t>(stuck_count, 0));

  VORMA_ASSIGN_OR_RETURN(auto waiting,
                         named_sender(conn, profiles,
                                      "SELECT sender FROM sync_inbox WHERE state = 'pending' AND " +
                                          stuck + " ORDER BY received_at LIMIT 1",
                                      kSomeComputer));
  status.waiting_on = std::move(waiting);
  if (!status.waiting_on && !held.senders.empty()) {
    status.waiting_on = profile_name(profiles, *held.senders.begin(), kSomeComputer);
  }

  VORMA_ASSIGN_OR_RETURN(
      auto busy,
      text_row(conn, "read status",
               "SELECT 'busy' WHERE EXISTS(SELECT 1 FROM sync_outbox WHERE state = "
               "'queued') OR EXISTS(SELECT 1 FROM sync_inbox WHERE state = 'pending' AND "
               "hold_reason IS NULL)"));
  VORMA_ASSIGN_OR_RETURN(
      auto quarantine, text_row(conn, "read status",
                                "SELECT 'q' FROM sync_inbox WHERE state = 'quarantined' LIMIT 1"));

  VORMA_ASSIGN_OR_RETURN(auto sending, read_sending(conn, profiles));
  status.sending = std::move(sending);

  VORMA_ASSIGN_OR_RETURN(
      auto receiving,
      named_sender(
          conn, profiles,
          "SELECT origin FROM sync_sent WHERE origin != ?1 AND at > ?2 ORDER BY at DESC LIMIT 1",
          kSomeComputer, vs::to_string(engine.device_id),
          static_cast<double>(now_ms) / 1000.0 - kJustReceivedSeconds));
  status.receiving_from = std::move(receiving);

  VORMA_ASSIGN_OR_RETURN(auto joining, read_join_state(conn));

  if (joining)
    status.state = StatusState::FinishingSetup;
  else if (quarantine)
    status.state = StatusState::Error;
  else if (busy)
    status.state = StatusState::Syncing;
  else if (status.waiting_on)
    status.state = StatusState::Waiting;
  else
    status.state = StatusState::Idle;

  VORMA_ASSIGN_OR_RETURN(auto notices, notice_texts(conn));
  status.notices = std::move(notices);
  if (!status.problems.empty()) status.problem = status.problems.front();
  return status;
}

// Everything that needs the engine, under the writer from the roster on.
Step<SyncStatus> engine_status(SyncEngine& engine, std::uint64_t now_ms) {
  const HeldDeliveries held = held_deliveries(engine);
  if (!engine.db) return std::unexpected(std::string("sync: status has no library"));
  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure("read status", writer.error());
  database::Connection& conn = writer->connection();
  VORMA_ASSIGN_OR_RETURN(auto roster, read_stored_roster(conn, engine.roster_memo));
  if (!roster) return off_status(conn);
  return group_status(conn, engine, *roster, held, now_ms);
}

// No engine: sync was never on here, or it is off and its key is out of
// reach. A group that dropped this computer still says so.
SyncStatus status_without_engine(SyncCore& core) {
  if (!core.db) return SyncStatus{.state = StatusState::Off};
  auto reader = core.db->checkout_reader();
  if (!reader) {
    log::warn(kTarget, "sync: status_failed err={}", reader.error().message);
    return SyncStatus{.state = StatusState::Off};
  }
  auto status = off_status(reader->connection());
  if (!status) {
    log::warn(kTarget, "sync: status_failed err={}", status.error());
    return SyncStatus{.state = StatusState::Off};
  }
  return std::move(*status);
}

SyncStatus status_without_pairing(SyncCore& core, std::uint64_t now_ms) {
  auto engine = core.open_engine(false);
  if (!engine && is_keyring_failure(engine.error())) {
    // Sync was on here and the key is out of reach: say where the fault is.
    // The scheduler's failed tick has logged it already.
    return SyncStatus{.state = StatusState::Error,
                      .problem = std::string(kKeyringUnreachableText),
                      .problems = {std::string(kKeyringUnreachableText)}};
  }
  if (!engine) {
    log::warn(kTarget, "sync: status_failed err={}", engine.error());
    return error_status();
  }
  if (!*engine) return status_without_engine(core);
  auto status = engine_status(**engine, now_ms);
  if (!status) {
    log::warn(kTarget, "sync: status_failed err={}", status.error());
    return error_status();
  }
  return std::move(*status);
}

PairingView shown_pairing(const PairingSlot* slot) {
  PairingView view = slot ? slot->view() : PairingView{};
  if (view.phase == PairingPhase::Offering) {
    view.label = group_text(view.label, 4);
    view.code = group_text(view.code, 3);
  }
  return view;
}

} // namespace

SyncStatus compute_status(SyncCore& core) { return compute_status(core, now_ms()); }

SyncStatus compute_status(SyncCore& core, std::uint64_t now_ms) {
  SyncStatus status = status_without_pairing(core, now_ms);
  status.pairing = shown_pairing(core.pairing.get());
  for (const DeviceEntry& device : status.devices) {
    if (!device.is_this_device) continue;
    status.device_name = device.name;
    break;
  }
  // A missing or empty profile of this computer still shows its own name.
  if (status.device_name.empty()) status.device_name = device_name();
  // The one problem is always a copy of the first line: hidden once, logged once.
  for (std::string& problem : status.problems)
    problem = hide_internal_problem(problem);
  if (status.problem) status.problem = status.problems.front();
  return status;
}

} // namespace vorma::app::sync
