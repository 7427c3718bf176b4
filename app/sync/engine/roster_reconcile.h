// Bringing the stored roster up to the server's (a recipient the server says
// is no member, a sender the roster does not know yet): the group lifecycle
// does the work, set as the engine's hook; the exchange steps only need its
// verdict. Without a hook the roster counts as current.
//
//   auto checked = reconcile_roster(engine, now_ms);
//   if (checked && checked->kind == RosterReconcile::Kind::Updated) ... // seal again
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace vorma::app::sync {

struct SyncEngine;

struct RosterReconcile {
  enum class Kind : std::uint8_t {
    Current, // nothing newer on the server
    Updated, // newer records were applied; membership may have changed
    Stopped, // the roster flow stopped sync (a fork, this device removed)
    Problem, // `problem` is for the tick report
  };
  Kind kind = Kind::Current;
  std::string problem{};
};

// An error text, or the verdict.
using ReconcileRoster =
    std::function<std::expected<RosterReconcile, std::string>(SyncEngine&, std::uint64_t now_ms)>;

// The engine's hook (`collector.hooks.reconcile_roster`), or "current" without one.
std::expected<RosterReconcile, std::string> reconcile_roster(SyncEngine& engine,
                                                             std::uint64_t now_ms);

} // namespace vorma::app::sync
