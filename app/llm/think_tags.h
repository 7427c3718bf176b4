// A model's reply as people read it: without the reasoning some models write
// first, between "<think>" and "</think>".
//
//   std::string summary = strip_think_tags(reply.text);
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::llm {

inline constexpr std::string_view kThinkOpen = "<think>";
inline constexpr std::string_view kThinkClose = "</think>";

// With both marks present: what follows the first "</think>", trimmed of
// Unicode white space (what stood before it goes, the mark too). Otherwise
// the text unchanged, untrimmed.
std::string strip_think_tags(std::string_view text);

} // namespace vorma::app::llm
