// The token reading both template languages share: a "{" opens a token only
// when a "}" follows before any other "{"; otherwise it is a literal brace.
//
//   std::string out = replace_brace_tokens(rule, [&](std::string_view name) { return lookup(name);
//   });
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::exports {

// `text` with every token replaced by what `replace` answers for the text
// between its braces; a token it answers nothing for stays as written.
std::string
replace_brace_tokens(std::string_view text,
                     const std::function<std::optional<std::string>(std::string_view)>& replace);

} // namespace vorma::app::exports
