/*
 * Connects the remote-access service to windows, settings and credentials by filling one
 * attachment and handing it over. The flow also runs back: the service reports use through a hook,
 * which updates the setting that decides whether the link starts at the next launch.
 */
#include "app/remote_mcp/remote_attach.h"

#include "app/database/invalidation.h"
#include "app/frame/state.h"
#include "app/remote_mcp/remote_mcp.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"

namespace vorma::app::remote_mcp {

void attach_remote_mcp(AppHandle& app, AppState& state) {
  if (!state.remote) return;
  RemoteAttachment attachment;
  // Both hooks hold the application handle by reference, so it must outlive the service.
  attachment.hooks.publish = [&app](const RemoteStatus& status) {
    (void)database::emit_to_windows(app, kRemoteStatusEvent, remote_status_json(status));
  };
  attachment.hooks.on_remote_access = [&app](bool in_use) { record_remote_access(app, in_use); };
  if (state.secrets) attachment.credentials = state.secrets->shared_credentials();
  attachment.library_folder = state.data_dir;
  const bool in_use = state.settings && state.settings->snapshot()->remote_access;
  state.remote->attach(std::move(attachment), in_use);
}

void record_remote_access(AppHandle& app, bool in_use) {
  auto state = app.state();
  if (!state || !state->settings) return;
  // Returning on an equal value avoids a needless settings broadcast.
  if (state->settings->snapshot()->remote_access == in_use) return;
  (void)settings::update_and_broadcast(app, *state->settings, Json{{"remoteAccess", in_use}});
}

} // namespace vorma::app::remote_mcp
