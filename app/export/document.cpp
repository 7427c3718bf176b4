#include "app/export/document.h"

namespace vorma::app::exports {

bool template_mentions(std::string_view, std::string_view) { return false; }
TemplateNeeds template_needs(std::string_view) { return {}; }
Result<LoadedSource> read_document_source(database::DbPool&, std::string_view, const TemplateNeeds&,
                                          const FileNaming&) {
  return fail("not built yet");
}
Result<LoadedSource> load_document_source(AppHandle&, std::string_view, const TemplateNeeds&,
                                          const FileNaming&, std::shared_ptr<database::DbPool>) {
  return fail("not built yet");
}
Result<ComposedDocument> compose_meeting_document(AppHandle&, std::string_view,
                                                  const settings::DocumentTemplate&,
                                                  const FileNaming&,
                                                  std::shared_ptr<database::DbPool>) {
  return fail("not built yet");
}
std::optional<ResolvedAction> resolve_action(const settings::Settings&,
                                             const settings::PostMeetingAction&) {
  return std::nullopt;
}
std::string export_filename_rule(const std::vector<settings::PostMeetingAction>&) {
  return "{date}-{time}-{title}";
}

} // namespace vorma::app::exports
