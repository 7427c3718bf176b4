// CommonMark's autolinks: "<" + an absolute address or an e-mail address + ">",
// whose content every CommonMark reader takes literally (no backslash escapes,
// no emphasis) and links to itself.
//
//   markdown_autolink_length("see <https://x.test/a_b>.", 4);   // 20
#pragma once

#include <cstddef>
#include <string_view>

namespace vorma::app::text {

enum class AutolinkKind { None, Address, Email };

struct Autolink {
  AutolinkKind kind = AutolinkKind::None;
  // From the "<" to just past the ">"; 0 when there is no autolink.
  std::size_t length = 0;
  // The address between the brackets.
  std::string_view content;
};

// The autolink that starts with the "<" at byte `at` of `text`, if one does.
Autolink markdown_autolink_at(std::string_view text, std::size_t at);

// True when `content` written between "<" and ">" is an autolink.
bool is_autolink_content(std::string_view content);

} // namespace vorma::app::text
