// Undoing the last change of a recording's calendar link: the stash entry of
// the meeting is taken and reversed in one transaction, unless the meeting's
// binding changed since; then everything that depends on the link is
// refreshed.
//
//   VORMA_TRY(undo_link_change(app, meeting_id));   // "nothing to undo for this meeting"
#pragma once

#include <string>

#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::calendar_link {

inline constexpr std::string_view kNothingToUndo = "nothing to undo for this meeting";

// Reverses the meeting's last link change. A refusal (the meeting is gone,
// its binding changed, the event is taken) drops the entry; any other
// failure puts it back unless a newer change stored its own.
Status undo_link_change(AppHandle& app, const std::string& meeting_id);

} // namespace vorma::app::calendar_link
