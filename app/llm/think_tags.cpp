#include "app/llm/think_tags.h"

#include "app/text/unicode.h"

namespace vorma::app::llm {

std::string strip_think_tags(std::string_view text) {
  if (text.find(kThinkOpen) == std::string_view::npos) return std::string(text);
  const auto close = text.find(kThinkClose);
  if (close == std::string_view::npos) return std::string(text);
  return std::string(text::unicode_trim(text.substr(close + kThinkClose.size())));
}

} // namespace vorma::app::llm
