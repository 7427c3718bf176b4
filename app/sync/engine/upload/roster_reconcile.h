// Bringing the stored roster up to the server's when the server says a
// recipient is no member: the group lifecycle does the work; the upload only
// needs its verdict. Until it is wired, the null form finds the roster
// current, so the upload retries with what it has.
//
//   auto checked = reconcile(engine, now_ms);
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

// The null form: the roster is current.
inline std::expected<RosterReconcile, std::string> roster_is_current(SyncEngine&, std::uint64_t) {
  return RosterReconcile{};
}

} // namespace vorma::app::sync
