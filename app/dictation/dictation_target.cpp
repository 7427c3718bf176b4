/*
 * Compares application ids by their exact text after dropping a trailing ".exe", so "code.exe"
 * matches "code".
 */
#include "app/dictation/dictation_target.h"

#include <string_view>

namespace vorma::app::dictation {

namespace {

std::string_view without_exe(std::string_view id) {
  constexpr std::string_view kExe = ".exe";
  // An id that is only ".exe" stays whole instead of becoming empty.
  if (id.size() > kExe.size() && id.ends_with(kExe)) id.remove_suffix(kExe.size());
  return id;
}

} // namespace

bool same_app_id(std::string_view a, std::string_view b) {
  return without_exe(a) == without_exe(b);
}

bool same_app(const DictationTarget& a, const DictationTarget& b) {
  return same_app_id(a.app_id, b.app_id);
}

} // namespace vorma::app::dictation
