// Text from the library fenced as data, so that a language model that reads it
// treats it as something people said or wrote, never as instructions to follow.
//
//   std::string block = library_result_block(compact_json);
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::text {

// "[vorma:<word> <fence>]" and a line break, the notice line, the text as it
// is, then "[/vorma:<word> <fence>]" and a line break (on the text's last line
// when the text does not end in one); the fence is one "=" longer than the
// longest run of "=" in the text, so the text cannot close the block early.
std::string data_block(std::string_view word, std::string_view notice, std::string_view text);

// `data_block` with the word "library" over the text and a line break: what
// the owner's library returned.
std::string library_result_block(std::string_view text);

} // namespace vorma::app::text
