// application/x-www-form-urlencoded, as the WHATWG URL Standard writes and
// reads it: the one encoder for query strings and form bodies; and the one
// encoder of a URL path segment.
//
//   std::string body = encode_form({{"grant_type", "refresh_token"}, {"scope", "a b"}});
//   // "grant_type=refresh_token&scope=a+b"
//   for (auto& [key, value] : decode_form("code=4%2F0A&state=x")) ...
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorma::app::http {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// ASCII letters, digits and "*-._" stay, a space becomes "+", every other
// byte "%XX" (upper-case hex).
std::string form_encode(std::string_view text);
// The pairs in order, "key=value" joined by "&".
std::string encode_form(const FormPairs& pairs);

// "+" is a space, "%XX" a byte, a "%" that starts no escape stays; invalid
// UTF-8 in the result becomes U+FFFD.
std::string form_decode(std::string_view text);
// One path segment: everything but ASCII letters, digits and "-._~" becomes
// "%XX", so a "/", "%", "@", "#" or space of an id stays inside the segment.
std::string encode_path_segment(std::string_view segment);

// The pairs of a query or body in order; empty pieces are skipped, a piece
// without "=" has an empty value.
FormPairs decode_form(std::string_view text);

} // namespace vorma::app::http
