/*
 * Strict and lossy decoding, splitting and counting all step through text with decode_one, which
 * either consumes a whole sequence or skips a single byte, so a walk over bad input still ends.
 * Code points go back to bytes through append_utf8. Lower-casing, normalisation and character
 * properties come from ICU, and whole texts pass through its UTF-16 strings on the way. The
 * functions share no mutable state and need no order of calls.
 */
#include "vorma-inference/vocab/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vorma::inference::vocab::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at `pos`; returns false on an invalid sequence, leaving
// `pos` after its first byte.
bool decode_one(std::string_view text, std::size_t& pos, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The caller must keep `pos` below the size of the text, since this first byte is read without a
  // check.
  const unsigned char b0 = byte(pos);
  std::size_t length = 0;
  char32_t c = 0;
  // Smallest value that needs this many bytes. The bytes C0 80 decode to 0, below 0x80, and are
  // refused as an overlong form.
  char32_t minimum = 0;
  if (b0 < 0x80) {
    out = b0;
    ++pos;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return false;
  }
  // A sequence cut off by the end of the text fails before its missing bytes are read. Only one
  // byte is skipped, so a lone E2 96 counts as two invalid sequences.
  if (pos + length > text.size()) {
    ++pos;
    return false;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return false;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Surrogates have no place in UTF-8: ED A0 80 is well formed by its bit pattern but gives
  // 0xD800.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return false;
  }
  pos += length;
  out = c;
  return true;
}

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

} // namespace

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  // Each scalar value takes at least one byte, so the byte count is an upper bound and the loop
  // never reallocates.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    if (!decode_one(text, pos, c)) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    out.push_back(decode_one(text, pos, c) ? c : kReplacement);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits go in the lead byte, then two groups of 6 bits. The
    // range of `c` is not checked here.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text)
    append_utf8(out, c);
  return out;
}

std::vector<std::string> split_scalars(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    char32_t c = 0;
    if (decode_one(text, pos, c)) {
      out.emplace_back(text.substr(start, pos - start));
    } else {
      // The replacement is stored as its own three bytes rather than the bad byte, so the result
      // has as many entries as scalar_count reports.
      out.emplace_back();
      append_utf8(out.back(), kReplacement);
    }
  }
  return out;
}

std::size_t scalar_count(std::string_view text) { return decode_utf8_lossy(text).size(); }

std::string to_lower_full(std::string_view text) {
  icu::UnicodeString s = to_icu(text);
  // The root locale keeps the result independent of the machine's settings; under Turkish rules
  // "I" would become a dotless "ı".
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

std::u32string to_lower_char(char32_t c) {
  // ASCII maps one to one, so the common case needs no ICU string.
  if (c < 0x80) return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
  icu::UnicodeString s(static_cast<UChar32>(c));
  s.toLower(icu::Locale::getRoot());
  std::u32string out;
  // ICU indexes UTF-16 units, so moveIndex32 steps over both halves of a surrogate pair and
  // char32At joins them.
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
    out.push_back(s.char32At(i));
  return out;
}

std::string nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  // Without a normaliser the text comes back byte for byte, so callers get no sign that
  // normalisation did not happen.
  if (U_FAILURE(status) || normalizer == nullptr) return std::string(text);
  icu::UnicodeString normalized = normalizer->normalize(to_icu(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return from_icu(normalized);
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string trim_white_space(std::string_view text) {
  const std::u32string chars = decode_utf8_lossy(text);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && is_white_space(chars[begin]))
    ++begin;
  // Stopping at `begin` keeps a text of nothing but white space from running below zero; it ends
  // with both indexes equal and gives an empty string.
  while (end > begin && is_white_space(chars[end - 1]))
    --end;
  return encode_utf8(std::u32string_view(chars).substr(begin, end - begin));
}

} // namespace vorma::inference::vocab::unicode
