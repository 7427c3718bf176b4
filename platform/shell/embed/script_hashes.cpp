#include "platform/shell/embed/script_hashes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <stdexcept>

#include <openssl/evp.h>

#include "vorma-core/base64.h"

namespace vorma::embed {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether the attributes of a start tag name a src attribute.
bool has_src_attribute(std::string_view attributes) {
  const std::string text = lower(attributes);
  for (std::size_t at = text.find("src"); at != std::string::npos; at = text.find("src", at + 1)) {
    const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1])) != 0;
    std::size_t after = at + 3;
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])) != 0)
      ++after;
    // "src" alone, "src=...", or "src" before the next attribute.
    const bool ends =
        after >= text.size() || after > at + 3 || text[after] == '=' || text[after] == '/';
    if (starts && ends) return true;
  }
  return false;
}

} // namespace

std::string hash_source(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return "'sha256-" + base64_encode(std::span(digest.data(), size)) + "'";
}

std::vector<std::string> inline_script_sources(std::string_view html) {
  std::vector<std::string> sources;
  const std::string text = lower(html);
  std::size_t at = 0;
  while ((at = text.find("<script", at)) != std::string::npos) {
    const std::size_t name_end = at + 7;
    if (name_end < text.size() && text[name_end] != '>' &&
        std::isspace(static_cast<unsigned char>(text[name_end])) == 0) {
      at = name_end; // <scripts>, <script-x>: not a script element
      continue;
    }
    const std::size_t tag_end = text.find('>', name_end);
    if (tag_end == std::string::npos) break;
    const std::size_t close = text.find("</script", tag_end + 1);
    const std::size_t content_end = close == std::string::npos ? text.size() : close;
    if (!has_src_attribute(html.substr(name_end, tag_end - name_end)))
      sources.push_back(hash_source(html.substr(tag_end + 1, content_end - tag_end - 1)));
    at = content_end;
  }
  return sources;
}

void sort_sources(std::vector<std::string>& sources) {
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
}

} // namespace vorma::embed
