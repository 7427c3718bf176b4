// Front-end files for tests, held the way the embedded table holds them:
// brotli-compressed, with the table pointing into bytes this object owns.
//
//   CompressedAssets assets({{"/index.html", "text/html", "<!doctype html>"}});
//   config.assets = &assets.table();
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <brotli/encode.h>

#include "platform/shell/assets.h"

namespace vorma::shell::testing {

class CompressedAssets {
public:
  struct File {
    std::string path, mime, body;
  };

  explicit CompressedAssets(std::vector<File> files,
                            std::span<const std::string_view> script_hashes = {},
                            std::span<const PageScriptHashes> page_hashes = {})
      : files_(std::move(files)) {
    for (const auto& file : files_) {
      blobs_.push_back(compress(file.body));
      entries_.push_back(AssetEntry{file.path, file.mime, blobs_.back(), file.body.size()});
    }
    table_ = std::make_unique<AssetTable>(entries_, script_hashes, page_hashes);
  }

  // Whether every file compressed; each test checks it before serving the table.
  bool ok() const { return ok_; }
  const AssetTable& table() const { return *table_; }
  const std::vector<File>& files() const { return files_; }
  std::span<const AssetEntry> entries() const { return entries_; }

private:
  std::vector<unsigned char> compress(std::string_view text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                               &size, out.data()))
      ok_ = false;
    out.resize(ok_ ? size : 0);
    return out;
  }

  bool ok_ = true;
  // The entries point into the files and the blobs: neither moves once made.
  std::vector<File> files_;
  std::deque<std::vector<unsigned char>> blobs_;
  std::vector<AssetEntry> entries_;
  std::unique_ptr<AssetTable> table_;
};

} // namespace vorma::shell::testing
