// Reading the optional text members of a JSON object that came from a
// provider: absent and null are the same, any other type is an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::auth::internal {

// The member's text; none when it is absent or null. The error names the
// member, never its value (it may be a token).
Result<std::optional<std::string>> optional_text_member(const Json& object, std::string_view name);

// The parser's explanation without the text it had read when it stopped,
// which may be part of a token.
std::string without_echoed_input(std::string explanation);

} // namespace vorma::app::auth::internal
