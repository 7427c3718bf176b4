/*
 * Reads optional text from provider JSON and cuts echoed input out of parser messages, so that
 * neither error text repeats a value.
 */
#include "app/auth/internal/json_members.h"

namespace vorma::app::auth::internal {

Result<std::optional<std::string>> optional_text_member(const Json& object, std::string_view name) {
  const auto member = object.find(name);
  if (member == object.end() || member->is_null()) return std::optional<std::string>{};
  if (!member->is_string()) return fail("invalid type of `{}`: expected a string", name);
  return std::optional<std::string>(member->get<std::string>());
}

std::string without_echoed_input(std::string explanation) {
  // nlohmann words a lexical error "…; last read: '<text>'; expected …".
  constexpr std::string_view kLastRead = "; last read: '";
  const std::size_t start = explanation.find(kLastRead);
  if (start == std::string::npos) return explanation;
  constexpr std::string_view kExpected = "'; expected ";
  // "bad; last read: 'ab'; expected x" is cut through the closing quote and becomes "bad; expected
  // x". Searching from the end keeps a copy of this marker inside the echoed text within the cut.
  const std::size_t expected = explanation.rfind(kExpected);
  if (expected != std::string::npos && expected >= start + kLastRead.size())
    return explanation.erase(start, expected + 1 - start);
  // Without a closing marker the end of the echoed text is unknown, so everything from the start
  // marker goes.
  return explanation.erase(start);
}

} // namespace vorma::app::auth::internal
