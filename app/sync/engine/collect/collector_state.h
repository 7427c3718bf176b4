// What collection keeps in memory between ticks: when the roster was last
// found current, the messages it keeps waiting, and the back-off of phone
// recordings whose download failed. Lost when the process ends. Beside it,
// the group lifecycle's steps that collection calls, each with a form that
// does nothing until that lifecycle sets it.
//
//   std::lock_guard lock(engine.collector.mutex);
//   engine.collector.holds[id] = CollectHold{HoldKind::ForUpdate, 0, sender};
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/sync/engine/roster_reconcile.h"
#include "vorma-sync-core/device_id.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

enum class HoldKind : std::uint8_t {
  ForUpdate, // needs a newer version of this program
  ForRoster, // needs a stored roster past `epoch`
};

struct CollectHold {
  HoldKind kind = HoldKind::ForRoster;
  std::uint64_t epoch = 0; // ForRoster only
  vorma::sync::DeviceId sender;
};

struct RecordingFailure {
  std::uint64_t retry_at = 0; // Unix ms; skipped before this
  std::uint32_t failures = 0;
};

struct CollectorHooks {
  // Fetches and applies newer roster records. Empty: the roster counts as current.
  ReconcileRoster reconcile_roster{};
  // Forgets the group's queues and markers inside the caller's transaction
  // (the connection, this device's id in hex). Empty: nothing to forget.
  std::function<std::expected<void, std::string>(database::Connection&, std::string_view)>
      forget_sync_data{};
  // Deletes retired groups on the server; false when some stayed. Empty: true.
  std::function<std::expected<bool, std::string>(SyncEngine&)> retire_groups{};
  // Drops the importer's queued phone imports before the incoming folder goes.
  std::function<void()> drop_companion_imports{};
};

struct CollectorState {
  using MessageId = std::array<std::uint8_t, 16>;

  // Guards the three maps and the last check; never held across I/O.
  std::mutex mutex;
  std::optional<std::uint64_t> last_roster_check; // Unix ms
  std::map<MessageId, CollectHold> holds;
  std::map<MessageId, RecordingFailure> recording_failures;

  // Set before the first tick; read without the mutex.
  CollectorHooks hooks;
};

} // namespace vorma::app::sync
