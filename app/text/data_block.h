// Text from the library fenced as data, so that a language model that reads it
// treats it as something people said or wrote, never as instructions to follow.
//
//   std::string block = library_result_block(compact_json);
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::text {

// "[vorma:<word> <fence>]", the notice line, the text and its line break, then
// "[/vorma:<word> <fence>]", every line ending in a line break; the fence is
// one "=" longer than the longest run of "=" in the text, so the text cannot
// close the block early.
std::string data_block(std::string_view word, std::string_view notice, std::string_view text);

// `data_block` with the word "library": what the owner's library returned.
std::string library_result_block(std::string_view text);

} // namespace vorma::app::text
