/*
 * Adapts the page's boot commands to their bodies by taking from the call's context what each body
 * needs: the payload slot, the shell, or settings and session mode.
 */
#include "app/boot/boot_commands.h"

#include "app/boot/payload.h"
#include "app/boot/window.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::boot {

CommandResult boot_get_mode_row(CommandContext& call) { return boot_get_mode_command(call); }

CommandTextResult boot_payload_row(CommandContext& call) {
  return boot_payload_command(call, call.app().managed<BootPayloadSlot>());
}

CommandResult boot_show_window_row(CommandContext& call) {
  // A state lookup that fails ends the command here, before the window is touched.
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  const bool app_mode = state->session->app_mode_flag() == session::AppMode::App;
  return boot_show_window_body(call.app().shell(), frontend_ready_cell(), app_mode,
                               state->settings->snapshot()->start_hidden);
}

} // namespace vorma::app::boot
