#include "app/export/brace_tokens.h"

namespace vorma::app::exports {

std::string
replace_brace_tokens(std::string_view text,
                     const std::function<std::optional<std::string>(std::string_view)>& replace) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos || text.find('{', open + 1) < close) {
      out.push_back('{');
      at = open + 1;
      continue;
    }
    if (auto replaced = replace(text.substr(open + 1, close - open - 1)))
      out.append(*replaced);
    else
      out.append(text.substr(open, close - open + 1));
    at = close + 1;
  }
  return out;
}

} // namespace vorma::app::exports
