#include "app/llm/claude_cli/mcp/command_mask.h"

#include <algorithm>
#include <array>

#include "vorma-core/ascii.h"

namespace vorma::app::llm::claude_cli {

namespace {

// Parts of a name that say its value is a credential.
constexpr std::array<std::string_view, 8> kSecretWords{
    "key", "token", "secret", "passw", "pwd", "auth", "credential", "bearer"};

// Prefixes of keys that services hand out.
constexpr std::array<std::string_view, 10> kKeyPrefixes{
    "sk-", "sk_", "pk_", "rk_", "ghp_", "gho_", "github_pat_", "glpat-", "xox", "AKIA"};

bool is_secret_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return std::ranges::any_of(kSecretWords,
                             [&](std::string_view word) { return lower.find(word) != lower.npos; });
}

bool is_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// A word that is a key by its look: a known prefix, or a long run of key
// characters mixing letters and digits.
bool looks_like_key(std::string_view word) {
  if (word.size() < 8 || !std::ranges::all_of(word, is_key_character)) return false;
  if (std::ranges::any_of(kKeyPrefixes, [&](std::string_view p) { return word.starts_with(p); }))
    return true;
  const bool letters =
      std::ranges::any_of(word, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  const bool digits = std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
  return word.size() >= 32 && letters && digits;
}

// `name=value` pairs joined by `&`, secret values masked.
std::string masked_query(std::string_view query) {
  std::string out;
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    const std::size_t equals = pair.find('=');
    if (!out.empty() || at > 0) out += '&';
    if (equals != pair.npos &&
        (is_secret_name(pair.substr(0, equals)) || looks_like_key(pair.substr(equals + 1))))
      out += std::string(pair.substr(0, equals + 1)) + std::string(kKeyMask);
    else
      out += pair;
    at = end + 1;
  }
  return out;
}

// One word of a command line.
std::string masked_word(std::string_view word) {
  if (word.find("://") != word.npos) return masked_url(word);
  // --api-key=value, API_KEY=value
  if (const std::size_t equals = word.find('='); equals != word.npos && equals > 0) {
    const std::string_view name = word.substr(0, equals);
    if (is_secret_name(name)) return std::string(word.substr(0, equals + 1)) + std::string(kKeyMask);
  }
  // "Authorization: Bearer …", "X-Api-Key: …"
  if (const std::size_t colon = word.find(':'); colon != word.npos && colon > 0 &&
                                                 word.find(' ') > colon &&
                                                 is_secret_name(word.substr(0, colon)))
    return std::string(word.substr(0, colon + 1)) + " " + std::string(kKeyMask);
  if (looks_like_key(word)) return std::string(kKeyMask);
  return std::string(word);
}

bool is_secret_flag(std::string_view word) {
  return word.starts_with('-') && word.find('=') == word.npos && is_secret_name(word);
}

} // namespace

std::string masked_url(std::string_view url) {
  std::string out;
  std::string_view rest = url;
  const std::size_t scheme_end = rest.find("://");
  if (scheme_end != rest.npos) {
    out += rest.substr(0, scheme_end + 3);
    rest.remove_prefix(scheme_end + 3);
    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authority_end);
    if (const std::size_t at = authority.rfind('@'); at != authority.npos) {
      const std::string_view user_info = authority.substr(0, at);
      const std::size_t colon = user_info.find(':');
      if (colon == user_info.npos) {
        out += std::string(kKeyMask) + "@"; // a lone user part is often the token
      } else {
        out += std::string(user_info.substr(0, colon + 1)) + std::string(kKeyMask) + "@";
      }
      out += authority.substr(at + 1);
    } else {
      out += authority;
    }
    rest.remove_prefix(authority_end);
  }
  const std::size_t query_start = std::min(rest.find('?'), rest.size());
  // Path segments that are keys by their look (a key written into the path).
  std::string_view path = rest.substr(0, query_start);
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view segment = path.substr(at, slash - at);
    out += looks_like_key(segment) ? std::string(kKeyMask) : std::string(segment);
    if (slash < path.size()) out += '/';
    at = slash + 1;
  }
  if (query_start < rest.size()) {
    std::string_view query = rest.substr(query_start + 1);
    const std::size_t hash = std::min(query.find('#'), query.size());
    out += '?' + masked_query(query.substr(0, hash));
    if (hash < query.size()) out += query.substr(hash);
  }
  return out;
}

std::string masked_command(std::string_view program, const std::vector<std::string>& args) {
  std::string text(program);
  bool value_of_secret_flag = false;
  for (const std::string& arg : args) {
    text += ' ';
    text += value_of_secret_flag ? std::string(kKeyMask) : masked_word(arg);
    value_of_secret_flag = is_secret_flag(arg);
  }
  return text;
}

} // namespace vorma::app::llm::claude_cli
