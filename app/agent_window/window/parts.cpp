/*
 * Finds the shared window parts on the application handle by their type.
 */
#include "app/agent_window/window/parts.h"

#include "app/frame/app_handle.h"

namespace vorma::app::agent_window {

std::shared_ptr<WindowParts> window_parts(const AppHandle& app) {
  return app.managed<WindowParts>();
}

} // namespace vorma::app::agent_window
