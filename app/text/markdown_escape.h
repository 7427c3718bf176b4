// Plain text placed into a Markdown document so that a CommonMark reader, and
// GitHub's with its extensions, shows exactly that text: the characters that
// could open markup get a backslash, which CommonMark always reads as a
// literal before ASCII punctuation, and web and e-mail addresses are written
// so that every reader links them to themselves or not at all.
//
//   std::string line = "# " + escape_markdown_text(title);   // "Budget \& \<risks\>"
//   escape_markdown_text("see https://x.test/a_b.");          // "see <https://x.test/a_b>."
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::text {

// `text` with backslash escapes before "\", "`", "*", "_", "[", "]", "<",
// ">", "&", "#", "|", "~", "{" and "}" anywhere, and before what would start a block
// where a line can begin (the start of `text` and after each line break, past
// spaces, tabs, vertical tabs and form feeds): "-", "+", "=", a ":" before "-",
// and the "." or ")" after a run of digits.
// CR and CRLF are written as line feeds, and the spaces and tabs that begin a
// line after the first are left out (four would open a code block).
// Addresses, where GFM's readers find them:
// - an http or https address as an autolink, "<" + address + ">", when it
//   holds no control character, "<", ">", "|" or character reference;
// - an e-mail address as an autolink when it fits CommonMark's e-mail form;
// - a "www." address bare when nothing up to the next space, tab or line
//   break (where GFM's readers end it) needs a backslash, otherwise with its
//   dot escaped ("www\.");
// - the ":" of any other "://" escaped, so that no reader links it.
std::string escape_markdown_text(std::string_view text);

// Where a line that begins with `line` gets the backslash that keeps it from
// starting a list item, a thematic break, a setext underline or a table's
// delimiter row: before a leading "-", "+", "=" or ":" and "-", or before the
// "." or ")" after leading digits.
std::optional<std::size_t> line_start_backslash(std::string_view line);

// True for the ASCII punctuation characters, the only ones a backslash escapes
// in CommonMark.
bool is_ascii_punctuation(char c);

} // namespace vorma::app::text
