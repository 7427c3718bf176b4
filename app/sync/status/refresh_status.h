// The status refresh: recomputes the status and hands it to the listener
// only when it differs from the last one handed out, so the front end gets
// one "sync:status" per change. It also tells the listener when the stored
// group appeared, vanished or changed. Refreshes run one after another
// under the core's last-status lock, so their events leave in order.
//
//   refresh_status(core, true);    // after a state change, even a failed one
//   refresh_status(core, false);   // background: nothing until a forced one ran
#pragma once

namespace vorma::app::sync {

class SyncCore;

// Does nothing before the listener is attached, nor when not forced and no
// status was handed out yet.
void refresh_status(SyncCore& core, bool force);

} // namespace vorma::app::sync
