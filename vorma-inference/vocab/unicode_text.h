// The few Unicode operations vocabulary text handling needs: UTF-8 decoding and
// encoding by scalar value, full lower-case mapping, NFKC and character
// properties. ICU stays behind this header.
//
//   std::string lowered = unicode::to_lower_full("ΟΔΟΣ");  // "οδος" with a final sigma
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::inference::vocab::unicode {

// Scalar values of a UTF-8 text; std::nullopt when the text is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text);

// Scalar values of a UTF-8 text, invalid sequences read as U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// Each scalar value of a text as its own UTF-8 string.
std::vector<std::string> split_scalars(std::string_view text);

// Number of scalar values of a UTF-8 text.
std::size_t scalar_count(std::string_view text);

// Lower-cases a whole text with the full mapping, including the final-sigma rule.
std::string to_lower_full(std::string_view text);

// The full lower-case mapping of one character on its own (no context rules), which
// may be several characters.
std::u32string to_lower_char(char32_t c);

std::string nfkc(std::string_view text);

bool is_white_space(char32_t c);
// The text without leading and trailing White_Space characters; invalid
// sequences read as U+FFFD.
std::string trim_white_space(std::string_view text);
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

} // namespace vorma::inference::vocab::unicode
