// The front end's files, embedded into the program at build time.
//
// The table is generated from frontend/dist; each file is stored compressed
// and inflated on first use.
//
//   const auto* table = vorma::shell::embedded_assets();
//   if (auto asset = table->find("/index.html")) serve(asset->mime, *asset->body);
#pragma once

#include <cstddef>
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

class AssetTable {
public:
  explicit AssetTable(std::span<const AssetEntry> entries);
  ~AssetTable();
  AssetTable(const AssetTable&) = delete;
  AssetTable& operator=(const AssetTable&) = delete;

  // The file at `path` (with a leading "/"; "/" means "/index.html"), or
  // nothing. Safe from any thread.
  std::optional<Asset> find(std::string_view path) const;
  std::vector<std::string_view> paths() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The table generated from frontend/dist and linked into the program.
const AssetTable* embedded_assets();

} // namespace vorma::shell
