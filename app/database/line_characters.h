// The character index of transcript lines: scripts written without spaces
// between words (Han, Hiragana, Katakana, Thai, Lao, Khmer, Myanmar) have no
// word boundaries the standard tokenizer can see, so it takes a whole run of
// them as one token and a word inside the run is never found. The lines that
// hold such characters are therefore also indexed with every one of those
// characters standing alone as a token, so that a run of them matches as a
// phrase anywhere inside a line, from one character up.
//
// The index is filled by plain SQL triggers (no function or tokenizer of the
// program's own), so any connection — Python's sqlite3, the sqlite3 shell —
// can still write lines and keeps the index right. The query side splits a
// query word with `spaced_characters`, which gives the same text as the SQL.
//
//   spaced_characters("测试版")   // " 测  试  版 "
//   spaced_characters("用户iPhone") // " 用  户 \uE000 iPhone"
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::database {

// The full-text table of the character index (own content: the spaced text).
inline constexpr std::string_view kLineCharacterIndex = "segment_char_fts";

// The break mark (U+E000, a private-use character the tokenizer keeps as a
// token) and the GLOB character class of those scripts ("[...]"), as the
// index's SQL writes them.
inline constexpr std::string_view kLineCharacterBreak = "\uE000";
const std::string& unspaced_characters_glob();

// Whether `code_point` belongs to one of the scripts written without spaces.
bool written_without_spaces(char32_t code_point);

// Whether `text` holds at least one such character.
bool holds_unspaced_characters(std::string_view text);

// `text` as the character index holds it: every character of those scripts
// with a space on each side, and a break mark (U+E000, a token of its own)
// wherever such a character meets any other character, white space
// included, so that a phrase never joins two runs across a space or a mark
// of punctuation. Other characters are kept as they are. Characters are
// split as SQLite's substr() counts them (per code point).
std::string spaced_characters(std::string_view text);

// The SQL expression of `spaced_characters` over the SQL text expression
// `text` (for example "NEW.text"), and the SQL condition of
// `holds_unspaced_characters` (cheap for text of only ASCII characters).
// Both cost time in proportion to the text's length.
std::string spaced_characters_sql(std::string_view text);
std::string holds_unspaced_characters_sql(std::string_view text);

// The statement that indexes, in rowid order, the lines above rowid ?1 that
// hold such characters (used after lines were written with the index
// deferred).
std::string index_line_characters_after_sql();

} // namespace vorma::app::database
