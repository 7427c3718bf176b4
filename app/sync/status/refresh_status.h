// The status refresh: recomputes the status and hands it to the listener
// only when it differs from the last one handed out, so the front end gets
// one "sync:status" per change. It also tells the listener when the stored
// group appeared, vanished or changed. Refreshes run one after another
// under the core's last-status lock, so their events leave in order.
//
// The refresh takes the writer, so only the core may run it: after a change
// (`change_then_refresh`) or between the scheduler's steps.
#pragma once

namespace vorma::app::sync {

class SyncCore;

class StatusRefresh {
  friend class SyncCore;
  friend struct StatusRefreshTesting; // the refresh's own tests
  // Does nothing before the listener is attached, nor when not forced and no
  // status was handed out yet.
  static void run(SyncCore& core, bool force);
};

} // namespace vorma::app::sync
