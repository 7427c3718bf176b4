// Throwing away the meeting of an import that failed or was cancelled after
// its meeting started: the session slot freed, the row and its audio folder
// deleted, the live roster forgotten, and the front end told.
//
//   discard_import_meeting(app, meeting_id);
#pragma once

#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Failures are logged; the events go out in any case.
void discard_import_meeting(AppHandle& app, std::string_view meeting_id);

} // namespace vorma::app::engine
