// Content-security-policy hash sources of the front end's scripts, computed at
// build time from the built files: one source per script file, and per page
// the sources of its inline scripts.
//
//   std::string source = hash_source(file_bytes);  // "'sha256-...='"
//   std::vector<std::string> inline_sources = inline_script_sources(page_html);
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorma::embed {

// "'sha256-" + Base64 (with padding) of the SHA-256 digest of `bytes` + "'":
// 53 characters.
std::string hash_source(std::string_view bytes);

// The hash sources of a page's inline scripts (<script> elements without a
// src attribute), in page order.
std::vector<std::string> inline_script_sources(std::string_view html);

// Sorts sources by their text in byte order and drops repeats.
void sort_sources(std::vector<std::string>& sources);

} // namespace vorma::embed
