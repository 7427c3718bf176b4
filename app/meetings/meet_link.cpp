/*
 * Rewrites a Google Meet link to name an account, working on the text alone. with_meet_account has
 * split_url cut the URL into views, compares the host, rebuilds the query and sets it between the
 * head and the fragment, which are copied as they stand. Input it does not handle comes back as
 * given.
 */
#include "app/meetings/meet_link.h"

#include <optional>
#include <utility>
#include <vector>

#include "app/http/form_encoding.h"

namespace vorma::app::meetings {

namespace {

// The views point into the text given to split_url, which has to outlive them.
struct UrlParts {
  std::string_view scheme;
  std::string_view host;
  std::string_view head; // everything before the query: scheme, authority and path
  bool path_empty = false;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// An absolute URL with an authority ("scheme://host..."); nothing otherwise.
std::optional<UrlParts> split_url(std::string_view url) {
  // The cast keeps bytes above 0x7f from counting as negative, and so as control characters, where
  // char is signed.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
  for (char c : url.substr(0, colon))
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  if (url.substr(colon + 1, 2) != "//") return std::nullopt;

  UrlParts parts;
  parts.scheme = url.substr(0, colon);
  std::string_view rest = url;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  parts.head = rest;

  // Skips "://". rest still reaches this far, since the checks above allow no '#' or '?' before
  // it.
  const std::size_t authority_start = colon + 3;
  std::string_view authority = rest.substr(authority_start);
  const auto slash = authority.find('/');
  parts.path_empty = slash == std::string_view::npos;
  if (!parts.path_empty) authority = authority.substr(0, slash);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  // A bracketed IPv6 address contains colons itself, so its end is the bracket and not the first
  // colon.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = authority.substr(0, close + 1);
  } else {
    parts.host = authority.substr(0, authority.find(':'));
  }
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

} // namespace

std::string with_meet_account(std::string_view url, std::string_view account) {
  if (account.empty()) return std::string(url);
  const auto parts = split_url(url);
  if (!parts || !iequals(parts->host, kGoogleMeetHost)) return std::string(url);

  std::string query;
  // Decoding and encoding again can change a pair's spelling but not its meaning: "%7e" comes out
  // as "%7E".
  for (const auto& [name, value] : http::decode_form(parts->query.value_or(std::string_view()))) {
    if (name == "authuser") continue;
    if (!query.empty()) query += '&';
    query += http::encode_form({{name, value}});
  }
  if (!query.empty()) query += '&';
  query += http::encode_form({{"authuser", std::string(account)}});

  std::string out(parts->head);
  if (parts->path_empty) out += '/';
  out += '?';
  out += query;
  if (parts->fragment) {
    out += '#';
    out += *parts->fragment;
  }
  return out;
}

} // namespace vorma::app::meetings
