#include "app/export/filename.h"

namespace vorma::app::exports {

RuleDateParts rule_date_parts(double) { return {}; }
std::string title_slug(std::string_view) { return {}; }
std::string expand_rule_tokens(std::string_view rule, const RuleDateParts&, std::string_view) {
  return std::string(rule);
}
std::string render_filename_rule(std::string_view, const std::optional<std::string>&, double) {
  return {};
}
std::string suggested_filename(std::string_view, const std::optional<std::string>&, double) {
  return "export";
}

} // namespace vorma::app::exports
