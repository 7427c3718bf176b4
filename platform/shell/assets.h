// The front end's files, embedded into the program at build time.
//
// The table is generated from frontend/dist; each file is stored compressed
// and inflated on first use. Beside the files it carries the hash sources of
// every script, computed from the built bytes, which each page's content
// security policy allows.
//
//   const auto* table = vorma::shell::embedded_assets();
//   if (auto page = serve_asset(*table, "/index.html", base_policy)) send(*page);
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::shell {

struct AssetEntry {
  std::string_view path; // "/index.html", "/assets/index-3f2a.js"
  std::string_view mime;
  std::span<const unsigned char> compressed; // brotli
  std::size_t size = 0;                      // inflated size
};

struct Asset {
  std::string_view mime;
  std::shared_ptr<const std::string> body;
};

// The hash sources of the inline scripts of one page ("'sha256-...'").
struct PageScriptHashes {
  std::string_view path; // "/index.html"
  std::span<const std::string_view> sources;
};

class AssetTable {
public:
  // `script_hashes` is the one sorted list of every script's hash source;
  // `page_hashes` the per-page lists of inline-script hash sources.
  explicit AssetTable(std::span<const AssetEntry> entries,
                      std::span<const std::string_view> script_hashes = {},
                      std::span<const PageScriptHashes> page_hashes = {});
  ~AssetTable();
  AssetTable(const AssetTable&) = delete;
  AssetTable& operator=(const AssetTable&) = delete;

  // The file at `path` (with a leading "/"; "/" means "/index.html"), or
  // nothing. Safe from any thread.
  std::optional<Asset> find(std::string_view path) const;
  std::vector<std::string_view> paths() const;

  std::span<const std::string_view> script_hashes() const;
  // The inline-script hash sources of the page at `path` (empty when it has none).
  std::span<const std::string_view> page_script_hashes(std::string_view path) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What a page's inline style block carries in place of its nonce; each serve
// of the page replaces it by a fresh one.
inline constexpr std::string_view kStyleNoncePlaceholder = "__VORMA_STYLE_NONCE__";

// One response of the shell: the file and the content security policy it goes with.
struct ServedAsset {
  std::string_view mime;
  std::shared_ptr<const std::string> body;
  std::string content_security_policy;
};

// `policy` with `sources` appended to `directive` (the directive is added at
// the end when the policy lacks it).
std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               std::span<const std::string_view> sources);

// The file at `path` as the shell serves it: `base_policy` plus the table's
// script hash sources and the page's own; a page carrying the style-nonce
// placeholder gets a fresh nonce in its text and in style-src. An empty base
// policy stays empty. Nothing when the table has no such file.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path,
                                       std::string_view base_policy);

// A fresh style nonce: 16 random bytes in Base64.
std::string make_style_nonce();

// The asset protocol's scope check: the regular file that the absolute path
// `requested` names, with links resolved, when it lies inside `folder` (the
// media folder); nothing otherwise, also for a missing file or a relative path.
std::optional<std::filesystem::path> media_file_in_scope(const std::filesystem::path& folder,
                                                         std::string_view requested);

// The table generated from frontend/dist and linked into the program.
const AssetTable* embedded_assets();

} // namespace vorma::shell
