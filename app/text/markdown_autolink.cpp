/*
 * Recognises an autolink by finding its closing bracket and testing what lies between against two
 * grammars, address and e-mail. No content fits both: an address needs a colon, which neither part
 * of an e-mail may hold. The returned content is a view into the caller's text and must not
 * outlive it.
 */
#include "app/text/markdown_autolink.h"

namespace vorma::app::text {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

// A scheme of 2 to 32 characters, a colon, then anything but ASCII controls,
// space, "<" and ">".
bool is_address(std::string_view content) {
  std::size_t colon = 0;
  while (colon < content.size() && content[colon] != ':')
    ++colon;
  // The colon's index equals the scheme's length, so "c:/x" fails with 1 and "https:" passes with
  // 5.
  if (colon < 2 || colon > 32 || colon == content.size() || !is_alpha(content[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = content[i];
    if (!is_alnum(c) && c != '+' && c != '.' && c != '-') return false;
  }
  for (std::size_t i = colon + 1; i < content.size(); ++i) {
    // Without the cast, bytes of multi-byte characters could be negative where char is signed, and
    // would be refused as controls.
    const auto c = static_cast<unsigned char>(content[i]);
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

// The local part's characters, "@", then labels of letters, digits and
// hyphens (1 to 63, no hyphen at either end) joined by dots.
bool is_email(std::string_view content) {
  constexpr std::string_view kLocalPunctuation = ".!#$%&'*+/=?^_`{|}~-";
  const std::size_t at = content.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  for (std::size_t i = 0; i < at; ++i)
    if (!is_alnum(content[i]) && kLocalPunctuation.find(content[i]) == std::string_view::npos)
      return false;
  // A second "@" lands in the domain, where the label check refuses it.
  std::string_view domain = content.substr(at + 1);
  for (;;) {
    const std::size_t dot = domain.find('.');
    const std::string_view label = domain.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label)
      if (!is_alnum(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    // After a final dot the domain is empty, so "a@b." fails on an empty label in the next round.
    domain.remove_prefix(dot + 1);
  }
}

} // namespace

bool is_autolink_content(std::string_view content) {
  return is_address(content) || is_email(content);
}

Autolink markdown_autolink_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '<') return {};
  // Stopping at either bracket means a second "<" before any ">" rules the autolink out.
  const std::size_t close = text.find_first_of("<>", at + 1);
  if (close == std::string_view::npos || text[close] != '>') return {};
  const std::string_view content = text.substr(at + 1, close - at - 1);
  if (is_address(content)) return {AutolinkKind::Address, close + 1 - at, content};
  // For "<a@b>" at 0 the ">" is at 4, so the length is 5 and the content "a@b".
  if (is_email(content)) return {AutolinkKind::Email, close + 1 - at, content};
  return {};
}

} // namespace vorma::app::text
