// The application a dictation types into: its id (the lower-cased file name
// of its executable), the name shown for it, its icon once known and the
// executable's path.
//
//   if (same_app(*target, *frontmost)) ...
#pragma once

#include <optional>
#include <string>

namespace vorma::app::dictation {

struct DictationTarget {
  std::string app_id;                // "code", "firefox-esr"
  std::string name;                  // the file name as written, ".exe" dropped
  std::optional<std::string> icon{}; // "data:image/png;base64,..." once fetched
  std::optional<std::string> path{}; // the executable's full path
  bool operator==(const DictationTarget&) const = default;
};

// The same application: equal app ids, a trailing ".exe" ignored on both sides.
bool same_app(const DictationTarget& a, const DictationTarget& b);
bool same_app_id(std::string_view a, std::string_view b);

} // namespace vorma::app::dictation
