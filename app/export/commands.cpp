#include "app/export/commands.h"

#include <string>

#include "app/export/document.h"
#include "app/export/filename.h"
#include "app/export/subfolder.h"
#include "app/export/template.h"
#include "app/frame/state.h"
#include "app/settings/document_templates.h"
#include "app/settings/store.h"

namespace vorma::app::exports {

CommandResult export_compose_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto template_id, call.optional_arg<std::string>("templateId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->settings) return fail("settings store not available");
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  const auto snapshot = state->settings->snapshot();
  std::optional<std::string_view> wanted;
  if (template_id) wanted = *template_id;
  const auto tmpl = settings::resolve_document_template(snapshot->document_templates, wanted,
                                                        snapshot->default_template_id);
  const std::string rule = export_filename_rule(snapshot->post_meeting_actions);

  VORMA_ASSIGN_OR_RETURN(auto composed, compose_meeting_document(call.app(), meeting_id, tmpl,
                                                                 FileNaming::none(), pool));
  const auto& meeting = composed.source.meeting;
  OrderedJson out = OrderedJson::object();
  out["markdown"] = std::move(composed.markdown);
  out["suggestedFilename"] = suggested_filename(rule, meeting.title, meeting.started_at);
  return out;
}

CommandResult export_preview_template_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto body, call.arg<std::string>("body"));
  return OrderedJson(render_template(body, preview_template_vars()));
}

CommandResult export_preview_subfolder_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto rule, call.arg<std::string>("template"));
  VORMA_ASSIGN_OR_RETURN(auto started_at, call.arg<double>("startedAt"));
  VORMA_ASSIGN_OR_RETURN(auto folders, resolve_subfolder(rule, started_at));
  std::string path;
  for (const auto& folder : folders) {
    if (!path.empty()) path += '/';
    path += folder;
  }
  return OrderedJson(path);
}

CommandResult settings_get_default_template_body_command(CommandContext&) {
  return OrderedJson(std::string(default_template_body()));
}

} // namespace vorma::app::exports
