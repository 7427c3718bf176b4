// The asset table: a path index over the generated entries and a per-entry
// cache of inflated bodies, filled on first use.
#include "platform/shell/assets.h"

#include <mutex>
#include <unordered_map>

#include <brotli/decode.h>

#include "vorma-core/log.h"

namespace vorma::shell {
namespace {

constexpr std::string_view kTarget = "vorma_platform::shell";

// Each entry inflates at most once; finds of other entries never wait on it.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<const std::string> body;
};

std::shared_ptr<const std::string> inflate(const AssetEntry& entry) {
  auto out = std::make_shared<std::string>();
  if (entry.size == 0) return out;
  out->resize(entry.size);
  std::size_t decoded = entry.size;
  const auto result =
      BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(out->data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    log::error(kTarget, "[shell] Embedded asset {} is damaged (inflated {} of {} bytes)",
               entry.path, decoded, entry.size);
    return nullptr;
  }
  return out;
}

// The request path without its query string or fragment; "/" names the page.
std::string_view normalize(std::string_view path) {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (path == "/") return "/index.html";
  return path;
}

} // namespace

struct AssetTable::Impl {
  std::span<const AssetEntry> entries;
  std::unordered_map<std::string_view, std::size_t> index;
  std::unique_ptr<Slot[]> slots;
};

AssetTable::AssetTable(std::span<const AssetEntry> entries) : impl_(std::make_unique<Impl>()) {
  impl_->entries = entries;
  impl_->slots = std::make_unique<Slot[]>(entries.size());
  impl_->index.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    impl_->index.emplace(entries[i].path, i);
}

AssetTable::~AssetTable() = default;

std::optional<Asset> AssetTable::find(std::string_view path) const {
  const auto it = impl_->index.find(normalize(path));
  if (it == impl_->index.end()) return std::nullopt;
  const AssetEntry& entry = impl_->entries[it->second];
  Slot& slot = impl_->slots[it->second];
  std::lock_guard lock(slot.mutex);
  if (!slot.body) slot.body = inflate(entry);
  if (!slot.body) return std::nullopt;
  return Asset{entry.mime, slot.body};
}

std::vector<std::string_view> AssetTable::paths() const {
  std::vector<std::string_view> out;
  out.reserve(impl_->entries.size());
  for (const auto& entry : impl_->entries)
    out.push_back(entry.path);
  return out;
}

} // namespace vorma::shell
