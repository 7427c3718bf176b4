/*
 * Derives an import's file name and default title from its request, taking them from the companion
 * data when there is any and from the path otherwise.
 */
#include <string>

#include "app/engine/import/session.h"

namespace vorma::app::engine {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Words separated by single spaces, '-' and '_' counting as spaces.
std::string collapse_words(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == '-' || c == '_' || is_space(c)) {
      // A separator is only remembered here and written before the next kept character, so runs
      // shrink to one space and the ends stay bare: "__team--call_" gives "team call".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

} // namespace

std::optional<std::string> import_source_name(const ImportRequest& request) {
  std::string name =
      request.companion ? request.companion->file_name : request.path.filename().string();
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> default_import_title(const ImportRequest& request) {
  if (request.companion)
    return std::string(request.companion->watch ? "Apple Watch" : "Phone") + " recording";
  std::string title = collapse_words(request.path.stem().string());
  // A stem made only of separators, as in "___.wav", collapses to nothing and yields no title.
  if (title.empty()) return std::nullopt;
  return title;
}

} // namespace vorma::app::engine
