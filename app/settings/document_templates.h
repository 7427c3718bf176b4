// The document templates every installation starts with, and the rule by which
// an export picks one template from the user's list.
//
//   DocumentTemplate t = resolve_document_template(s.document_templates, payload.template_id,
//                                                  s.default_template_id);
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/settings/settings_export.h"

namespace vorma::app::settings {

// A new list of the three built-ins, in order: "builtin-default",
// "builtin-frontmatter", "builtin-transcript". Never empty.
std::vector<DocumentTemplate> builtin_document_templates();

// The first template with the requested id; else the first with the default
// id; else the list's first; for an empty list the first built-in. Ids compare
// exactly. Always a copy; never fails.
DocumentTemplate resolve_document_template(const std::vector<DocumentTemplate>& templates,
                                           std::optional<std::string_view> requested_id,
                                           std::string_view default_id);

} // namespace vorma::app::settings
