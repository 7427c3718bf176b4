// Plain text placed into a Markdown document so that a CommonMark reader shows
// exactly that text: the characters that could open markup get a backslash,
// which CommonMark always reads as a literal before ASCII punctuation.
//
//   std::string line = "# " + escape_markdown_text(title);   // "Budget \& \<risks\>"
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::text {

// `text` with backslash escapes before "\", "`", "*", "_", "[", "]", "<",
// ">", "&", "#", "|", "~", "{" and "}" anywhere, and before what would start a block
// where a line can begin (the start of `text` and after each line feed, past
// spaces and tabs): "-", "+", "=" and the "." or ")" after a run of digits.
// Other characters, line feeds included, are written unchanged.
std::string escape_markdown_text(std::string_view text);

// True for the ASCII punctuation characters, the only ones a backslash escapes
// in CommonMark.
bool is_ascii_punctuation(char c);

} // namespace vorma::app::text
