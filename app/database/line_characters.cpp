#include "app/database/line_characters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "vorma-core/utf8.h"

namespace vorma::app::database {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// The blocks of the scripts written without spaces between words, in code
// point order. Han: radicals, the ideographic iteration and number marks,
// the unified ideographs with every extension, the compatibility
// ideographs; Hiragana and Katakana with their extensions and the half-width
// forms; Thai, Lao, Myanmar and Khmer with their extensions. Marks inside
// these blocks (vowel signs, tone marks, voicing marks) count as characters
// of their own.
constexpr Range kUnspaced[] = {
    {0x0E00, 0x0EFF},   // Thai, Lao
    {0x1000, 0x109F},   // Myanmar
    {0x1780, 0x17FF},   // Khmer
    {0x19E0, 0x19FF},   // Khmer symbols
    {0x2E80, 0x2FDF},   // CJK radicals supplement, Kangxi radicals
    {0x3005, 0x3007},   // 々 〆 〇
    {0x3021, 0x3029},   // Hangzhou numerals
    {0x3038, 0x303B},   // more Hangzhou numerals, 〻
    {0x3040, 0x30FF},   // Hiragana, Katakana
    {0x31F0, 0x31FF},   // Katakana phonetic extensions
    {0x3400, 0x4DBF},   // CJK extension A
    {0x4E00, 0x9FFF},   // CJK unified ideographs
    {0xA9E0, 0xA9FF},   // Myanmar extended B
    {0xAA60, 0xAA7F},   // Myanmar extended A
    {0xF900, 0xFAFF},   // CJK compatibility ideographs
    {0xFF66, 0xFF9F},   // half-width Katakana
    {0x1B000, 0x1B16F}, // Kana supplement and extensions
    {0x20000, 0x323AF}, // CJK extensions B to H, compatibility supplement
};

// The break mark, a private-use character: the tokenizer keeps it as a token.
constexpr std::string_view kBreak = "\uE000";

// The GLOB character class of every range, built once.
const std::string& unspaced_class() {
  static const std::string glob_class = [] {
    std::string out = "[";
    for (const Range& range : kUnspaced) {
      append_utf8(out, range.first);
      out += '-';
      append_utf8(out, range.last);
    }
    return out + "]";
  }();
  return glob_class;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character that starts at `at` as SQLite's substr() and GLOB see it: a
// byte of 0xC0 or more with the continuation bytes after it, or any other
// byte alone. Returns its length and sets `code_point`.
std::size_t character_at(std::string_view text, std::size_t at, char32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t end = at + 1;
  if (lead < 0xC0) {
    code_point = lead;
    return 1;
  }
  char32_t value = lead >= 0xF0 ? (lead & 0x07) : lead >= 0xE0 ? (lead & 0x0F) : (lead & 0x1F);
  while (end < text.size() && is_continuation(static_cast<unsigned char>(text[end])))
    value = (value << 6) | (static_cast<unsigned char>(text[end++]) & 0x3F);
  code_point = value;
  return end - at;
}

} // namespace

bool written_without_spaces(char32_t code_point) {
  return std::any_of(std::begin(kUnspaced), std::end(kUnspaced), [&](const Range& range) {
    return code_point >= range.first && code_point <= range.last;
  });
}

bool holds_unspaced_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += character_at(text, i, c);
    if (written_without_spaces(c)) return true;
  }
  return false;
}

std::string spaced_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  bool had_previous = false;
  bool previous_unspaced = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = character_at(text, i, c);
    const std::string_view character = text.substr(i, length);
    const bool unspaced = written_without_spaces(c);
    if (unspaced) {
      if (had_previous && !previous_unspaced) {
        out += ' ';
        out += kBreak;
      }
      out += ' ';
      out += character;
      out += ' ';
    } else {
      if (previous_unspaced) {
        out += ' ';
        out += kBreak;
        out += ' ';
      }
      out += character;
    }
    had_previous = true;
    previous_unspaced = unspaced;
    i += length;
  }
  return out;
}

std::string spaced_characters_sql(std::string_view text) {
  // One row per character (json_each over an array as long as the text),
  // with the character before it; group_concat joins the pieces in the
  // order the rows come, which is the array's.
  return fmt::format(
      "(SELECT group_concat(CASE WHEN ch GLOB '{0}' THEN (CASE WHEN before_ch != '' AND "
      "before_ch NOT GLOB '{0}' THEN ' {1} ' ELSE ' ' END) || ch || ' ' WHEN before_ch GLOB "
      "'{0}' THEN ' {1} ' || ch ELSE ch END, '') FROM (SELECT substr({2}, j.key + 1, 1) AS ch, "
      "substr({2}, j.key, 1) AS before_ch FROM json_each('[' || "
      "replace(hex(zeroblob(length({2}))), '00', '0,') || '0]') AS j) WHERE ch != '')",
      unspaced_class(), kBreak, text);
}

std::string holds_unspaced_characters_sql(std::string_view text) {
  // Text of only ASCII characters (as many bytes as characters) is settled
  // by its length; other text by one wide class before the exact one.
  return fmt::format(
      "(length(CAST({0} AS BLOB)) != length({0}) AND {0} GLOB '*[\u0E00-\U0010FFFF]*'"
      " AND {0} GLOB '*{1}*')",
      text, unspaced_class());
}

std::string index_line_characters_after_sql() {
  return fmt::format("INSERT INTO {0} (rowid, text) SELECT rowid, {1} FROM segment"
                     " WHERE rowid > ?1 AND {2} ORDER BY rowid",
                     kLineCharacterIndex, spaced_characters_sql("segment.text"),
                     holds_unspaced_characters_sql("segment.text"));
}

} // namespace vorma::app::database
