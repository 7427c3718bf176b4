// Stand-in bodies; the icons are built next.
#include "app/dictation/app_icons.h"

namespace vorma::app::dictation {

void warm_app_icon(AppHandle&, const DictationTarget&) {}
std::optional<std::optional<std::string>> cached_app_icon(AppHandle&, const DictationTarget&) {
  return std::nullopt;
}

} // namespace vorma::app::dictation
