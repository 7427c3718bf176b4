// Stand-in body; the replacements are built next.
#include "app/dictation/replacements.h"

namespace vorma::app::dictation {

std::string apply_replacements(std::string_view text, std::span<const settings::TextReplacement>) {
  return std::string(text);
}

} // namespace vorma::app::dictation
