/*
 * Decodes UTF-8 one scalar value at a time to trim, cut and split text, and lower-cases it.
 * Trimming and splitting go through white_space_at, which steps with next_scalar, as
 * unicode_prefix does directly. The functions that return a string_view point into the caller's
 * text, so that text must outlive their results.
 */
#include "app/text/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace vorma::app::text {

namespace {

bool white_space_at(std::string_view s, std::size_t i, std::size_t& next) {
  next = i;
  UChar32 c = next_scalar(s, next);
  return c >= 0 && u_isUWhiteSpace(c);
}
} // namespace

std::string_view unicode_trim_end(std::string_view text) {
  // Walk forward, remembering where the last run of white space began.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next;
    bool space = white_space_at(text, i, next);
    if (!space) end = next;
    i = next;
  }
  return text.substr(0, end);
}

std::string_view unicode_trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next;
    if (!white_space_at(text, start, next)) break;
    start = next;
  }
  return unicode_trim_end(text.substr(start));
}

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(text.size() * 3 + 4, '\0');
  int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                        text.data(), static_cast<int32_t>(text.size()), &status);
  // If the first buffer was too small, ICU has reported the full length, and the second run gets
  // exactly that many bytes. The missing room for a terminating zero is then only a warning, which
  // U_FAILURE lets pass.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(length), '\0');
    length = ucasemap_utf8ToLower(map.get(), out.data(), length, text.data(),
                                  static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::size_t unicode_length(std::string_view text) {
  std::size_t count = 0;
  // For "é" (bytes C3 A9) the lead byte C3 counts and A9, whose top two bits are 10, does not,
  // which gives 1.
  for (char c : text)
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string_view unicode_prefix(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n)
    next_scalar(text, i);
  return text.substr(0, i);
}

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next;
    if (white_space_at(text, i, next)) {
      // In "a  b" the second blank finds i equal to start, so no empty word comes out between the
      // two.
      if (i > start) words.push_back(text.substr(start, i - start));
      start = next;
    }
    i = next;
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

std::int32_t next_scalar(std::string_view s, std::size_t& i) {
  auto offset = static_cast<std::int32_t>(i);
  UChar32 c;
  // `i` must be below the size on entry. U8_NEXT moves at least one byte even on malformed input,
  // so the loops built on this function end.
  U8_NEXT(s.data(), offset, static_cast<std::int32_t>(s.size()), c);
  i = static_cast<std::size_t>(offset);
  return c;
}

} // namespace vorma::app::text
