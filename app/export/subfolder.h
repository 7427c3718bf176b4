// Subfolder rules ("Meetings/{year}/{month}") that file exported documents in
// dated folders below the export folder, checked strictly with a sentence for
// every problem.
//
//   auto folders = resolve_subfolder(destination.subfolder_template, meeting.started_at);
//   if (!folders) return fail("{}", folders.error().message);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::exports {

// Nothing when the rule is valid, else the first problem as a sentence.
std::optional<std::string> validate_subfolder_rule(std::string_view rule);

// Trims white space at both ends, then every trailing "." or white space.
std::string clean_folder_segment(std::string_view segment);

// The folder names of the rule at `started_at` (empty for a blank or missing
// rule), or the validation sentence as the error.
Result<std::vector<std::string>> resolve_subfolder(const std::optional<std::string>& rule,
                                                   double started_at);

// The folder names the rule gives before its tokens are filled in ("Meetings",
// "{year}"), each cleaned and the empty ones left out, or the validation
// sentence: the shapes of the folders the rule makes at any date.
Result<std::vector<std::string>> subfolder_rule_segments(const std::optional<std::string>& rule);

} // namespace vorma::app::exports
