// The bits of URL text the loopback server and its routes read and write:
// percent-encoding and the values of a query string.
//
//   std::optional<std::string> dir = query_value("dir=%2Fhome%2Fana&x=1", "dir");  // "/home/ana"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorma::shell {

// `text` with its %XX escapes decoded (and '+' as a space when asked); a
// malformed escape stands for itself.
std::string percent_decode(std::string_view text, bool plus_is_space);

// `text` with every byte but the unreserved ones (letters, digits, "-_.~") escaped.
std::string url_encode(std::string_view text);

// The first value of `key` in a query string ("a=1&b=2"), decoded; nothing
// when the key is absent.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

} // namespace vorma::shell
