// The sync listener of the running application: events to the windows, the
// received meetings' speaker attribution, dictation retention and the import
// queue of phone recordings.
//
//   state->sync->start(sync::app_sync_listener(app));
#pragma once

#include <memory>

#include "app/sync/real/sync_listener.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::sync {

// `app` must outlive the listener (it lives for the whole process).
std::shared_ptr<SyncListener> app_sync_listener(AppHandle& app);

} // namespace vorma::app::sync
