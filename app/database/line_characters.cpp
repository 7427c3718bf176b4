#include "app/database/line_characters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The block most text of those scripts is written in.
constexpr Range kCommonIdeographs = {0x4E00, 0x9FFF};
static_assert(std::is_sorted(std::begin(kUnspaced), std::end(kUnspaced),
                             [](const Range& a, const Range& b) { return a.last < b.first; }));
static_assert(std::any_of(std::begin(kUnspaced), std::end(kUnspaced), [](const Range& range) {
  return range.first == kCommonIdeographs.first && range.last == kCommonIdeographs.last;
}));

constexpr std::string_view kBreak = kLineCharacterBreak;

// The sizes of the pieces a line is cut into, level by level, before its
// characters; each size divides the one before it.
constexpr int kPieceSizes[] = {65536, 2048, 64};

// A table-valued json_each() whose keys run from 0 to the SQL integer
// expression `last` (one row when it is 0 or less).
std::string counter(std::string_view last) {
  return fmt::format("json_each('[' || replace(hex(zeroblob({})), '00', '0,') || '0]')", last);
}

// Whether the one character of the SQL text expression `character` is one
// of those scripts: the ideographs most text of them is written in, and
// everything below Thai, are settled by the code point (unicode() reads a
// character as GLOB does); the rest by the whole class.
std::string unspaced_character_sql(std::string_view character) {
  return fmt::format("(CASE WHEN unicode({0}) BETWEEN {1} AND {2} THEN 1 WHEN unicode({0}) < {3} "
                     "THEN 0 ELSE {0} GLOB '{4}' END)",
                     character, static_cast<std::uint32_t>(kCommonIdeographs.first),
                     static_cast<std::uint32_t>(kCommonIdeographs.last),
                     static_cast<std::uint32_t>(kUnspaced[0].first), unspaced_characters_glob());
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

const std::string& unspaced_characters_glob() {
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
  // SQLite's substr() on text walks from the start of its argument, so
  // cutting a long line character by character costs the square of its
  // length. The line is cut in levels instead: into pieces of 65,536
  // characters, those into 2,048, those into 64, and those into characters,
  // so that no substr() walks far. Each piece also carries the character
  // before it (`lead`, absent only at the start: substr() from position 0,
  // before the first character, gives one character fewer), which decides
  // the break mark of its first character, and its count of characters
  // after that one (`n`, counted from the line's length, not walked again).
  // Every level is MATERIALIZED: flattened into one query, SQLite would
  // evaluate the outer substr() again for every character. The last step
  // tells a character's script inside CASE, which tests each at most once.
  //
  // A 64-character piece of single-byte characters (ASCII, the bulk of an
  // English line with one Japanese word), the character before it
  // included, holds none of those scripts: it goes through as one row.
  //
  // The rows come in the order of the line: every join is a CROSS JOIN,
  // which keeps the pieces outside and their steps inside, and group_concat
  // joins its pieces in the order the rows come, as the materialized tables
  // give them back.

  // The tables of steps into a piece: 0 to 31 for the levels, 0 to 63 for
  // the characters of the finest pieces.
  std::vector<int> counts;
  for (std::size_t level = 1; level < std::size(kPieceSizes); ++level)
    counts.push_back(kPieceSizes[level - 1] / kPieceSizes[level]);
  counts.push_back(kPieceSizes[std::size(kPieceSizes) - 1]);
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  std::string steps;
  for (const int count : counts)
    steps += fmt::format("step_{0} AS MATERIALIZED (SELECT key AS k FROM {1}), ", count,
                         counter(std::to_string(count - 1)));
  std::string levels = fmt::format(
      "piece_0 AS MATERIALIZED (SELECT j.key > 0 AS lead, substr({0}, j.key * {1}, {1} + 1) AS "
      "piece, min({1}, length({0}) - j.key * {1}) AS n FROM {2} AS j)",
      text, kPieceSizes[0], counter(fmt::format("(length({}) - 1) / {}", text, kPieceSizes[0])));
  for (std::size_t level = 1; level < std::size(kPieceSizes); ++level) {
    const int size = kPieceSizes[level];
    levels += fmt::format(
        ", piece_{0} AS MATERIALIZED (SELECT p.lead OR j.k > 0 AS lead, substr(p.piece, p.lead + "
        "j.k * {1}, {1} + 1) AS piece, min({1}, p.n - j.k * {1}) AS n FROM piece_{2} AS p CROSS "
        "JOIN step_{3} AS j WHERE j.k * {1} < p.n)",
        level, size, level - 1, kPieceSizes[level - 1] / size);
  }
  const std::size_t finest = std::size(kPieceSizes) - 1;
  return fmt::format(
      "(WITH {0}{1}, "
      "finest AS MATERIALIZED (SELECT lead, piece, n, length(CAST(piece AS BLOB)) = n + lead AS "
      "plain FROM piece_{2}), "
      "split AS MATERIALIZED (SELECT CASE WHEN p.plain THEN substr(p.piece, p.lead + 1) ELSE "
      "substr(p.piece, p.lead + j.k + 1, 1) END AS ch, CASE WHEN p.lead + j.k > 0 THEN "
      "substr(p.piece, p.lead + j.k, 1) END AS before_ch, p.plain FROM finest AS p CROSS JOIN "
      "step_{3} AS j WHERE j.k < CASE WHEN p.plain THEN 1 ELSE p.n END) "
      "SELECT group_concat(CASE WHEN plain THEN ch WHEN {4} THEN (CASE WHEN before_ch IS NOT NULL "
      "AND NOT {5} THEN ' {6} ' ELSE ' ' END) || ch || ' ' WHEN before_ch IS NOT NULL AND {5} THEN "
      "' {6} ' || ch ELSE ch END, '') FROM split)",
      steps, levels, finest, kPieceSizes[finest], unspaced_character_sql("ch"),
      unspaced_character_sql("before_ch"), kBreak);
}

std::string holds_unspaced_characters_sql(std::string_view text) {
  // Text of only ASCII characters (as many bytes as characters) is settled
  // by its length; other text by one wide class before the exact one.
  return fmt::format(
      "(length(CAST({0} AS BLOB)) != length({0}) AND {0} GLOB '*[\u0E00-\U0010FFFF]*'"
      " AND {0} GLOB '*{1}*')",
      text, unspaced_characters_glob());
}

std::string index_line_characters_after_sql() {
  return fmt::format("INSERT INTO {0} (rowid, text) SELECT rowid, {1} FROM segment"
                     " WHERE rowid > ?1 AND {2} ORDER BY rowid",
                     kLineCharacterIndex, spaced_characters_sql("segment.text"),
                     holds_unspaced_characters_sql("segment.text"));
}

} // namespace vorma::app::database
