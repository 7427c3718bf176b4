#include "app/mcp_bridge/host/live_context.h"

#include "app/engine/persistence/prompt_candidates.h"
#include "app/frame/state.h"
#include "app/session/session.h"

namespace vorma::app::mcp_bridge {

mcp_server::LiveContext capture_live_context(const AppState& state) {
  mcp_server::LiveContext live;
  live.viewed_meeting_id = engine::viewed_meeting_id(state);
  if (state.session) live.active_meeting_id = session::active_meeting_id(*state.session);
  if (state.live_preview) live.live_lines = engine::live_preview_snapshot(*state.live_preview);
  return live;
}

} // namespace vorma::app::mcp_bridge
