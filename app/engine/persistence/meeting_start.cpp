/*
 * Turns an optional meeting id into a start request and hands it to `manual_start`, whose outcome
 * is returned unchanged.
 */
#include "app/engine/persistence/meeting_start.h"

#include <utility>

#include "app/engine/persistence/manual_start.h"
#include "app/frame/app_handle.h"

namespace vorma::app::engine {

StartOutcome start_recording_for_meeting(AppHandle& app, std::optional<std::string> meeting_id,
                                         StartOrigin origin) {
  if (!app.state()) return StartOutcome::NotStarted;
  // The id is moved out here, so `meeting_id` must not be read below.
  StartRequest request =
      meeting_id ? StartRequest::scheduled(std::move(*meeting_id)) : StartRequest::automatic();
  return manual_start(app, std::move(request), std::nullopt, std::nullopt, origin);
}

} // namespace vorma::app::engine
