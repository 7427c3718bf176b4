// Sync as the library's views reach it: the device a meeting or dictation
// came from, answered by the application's sync service once start-up has
// built it (nothing before, as with sync off).
//
//   register_sync_origin_views(app);   // at start-up
#pragma once

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::sync {

void register_sync_origin_views(AppHandle& app);

} // namespace vorma::app::sync
