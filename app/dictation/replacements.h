// The user's replacement rules, applied to every delivered and refined text:
// each rule's words match any run of as many words whose letters and digits
// are close enough (case, spacing and punctuation ignored).
//
//   std::string out = apply_replacements(text, settings.dictation_replacements);
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/settings/settings_dictation.h"

namespace vorma::app::dictation {

std::string apply_replacements(std::string_view text,
                               std::span<const settings::TextReplacement> rules);

} // namespace vorma::app::dictation
