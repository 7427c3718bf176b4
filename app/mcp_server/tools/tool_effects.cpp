/*
 * Carries out a list of tool effects on the app in two phases: one pass sorts them by kind, then
 * the calls go out. Invalidated domains are merged into a single notice, which goes first,
 * followed by export refreshes for renamed meetings and a notice per meeting that is gone.
 */
#include "app/mcp_server/tools/tool_effects.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/meetings/meeting_titles.h"

namespace vorma::app::mcp_server {

namespace {
void add_once(std::vector<database::DbDomain>& into, std::span<const database::DbDomain> domains) {
  for (const auto domain : domains)
    if (std::find(into.begin(), into.end(), domain) == into.end()) into.push_back(domain);
}
} // namespace

void apply_tool_effects(AppHandle& app, std::span<const ToolEffect> effects) {
  std::vector<database::DbDomain> domains;
  // These pointers look into the caller's effects, which must stay unchanged until the function
  // returns.
  std::vector<const effect::TitleChanged*> renamed;
  std::vector<const std::string*> gone;
  for (const auto& item : effects) {
    if (const auto* invalidate = std::get_if<effect::Invalidate>(&item)) {
      add_once(domains, invalidate->domains);
    } else if (const auto* title = std::get_if<effect::TitleChanged>(&item)) {
      renamed.push_back(title);
    } else if (const auto* left = std::get_if<effect::Gone>(&item)) {
      // A gone meeting also adds its domains to the shared invalidation.
      add_once(domains, left->domains);
      gone.push_back(&left->meeting_id);
    }
  }
  if (!domains.empty()) database::emit_db_invalidated(app, domains);
  if (!renamed.empty()) {
    // Without a state the export refreshes are skipped, but the gone notices below still go out.
    if (auto state = app.state()) {
      for (const auto* title : renamed)
        meetings::refresh_exports_after_rename(
            app, state, title->meeting_id, title->new_title,
            meetings::PreviousTitle{title->previous_title, title->started_at});
    }
  }
  for (const auto* id : gone)
    database::emit_meeting_gone(app, *id);
}

} // namespace vorma::app::mcp_server
