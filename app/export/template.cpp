#include "app/export/template.h"

namespace vorma::app::exports {

bool TemplateValue::present() const { return !text.empty() || !items.empty(); }
std::string render_template(std::string_view, const ExportTemplateVars&) { return "\n"; }
ExportTemplateVars template_vars(const DocumentSource&) { return {}; }
std::string template_values(std::string_view, const DocumentSource&) { return "\n"; }
ExportTemplateVars preview_template_vars() { return {}; }
std::string_view default_template_body() { return ""; }
std::string quote_value(std::string_view text) { return std::string(text); }
std::string quote_list(const std::vector<std::string>&) { return "[]"; }
std::optional<std::string> wikilink(std::string_view) { return std::nullopt; }
std::vector<std::string> wikilink_list(const std::vector<std::string>&) { return {}; }
std::string action_point_line(const content::ActionPoint&,
                              const std::map<std::string, std::string>&) {
  return {};
}
std::string export_paragraphs(const std::optional<std::string>&) { return {}; }

} // namespace vorma::app::exports
