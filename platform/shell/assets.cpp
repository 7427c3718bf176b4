// The asset table: a path index over the generated entries and a per-entry
// cache of inflated bodies, filled on first use; and how the shell serves one
// file with its content security policy.
#include "platform/shell/assets.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <brotli/decode.h>

#include "vorma-core/base64.h"
#include "vorma-core/log.h"

namespace vorma::shell {
namespace {

constexpr std::string_view kTarget = "vorma_platform::shell";

// Each entry inflates at most once; finds of other entries never wait on it.
struct Slot {
  // Held during the whole inflation, so a second caller for the same entry waits and then finds
  // the body filled in.
  std::mutex mutex;
  // Null until an inflation succeeds. A damaged entry leaves it null, so the next find tries again
  // and logs again.
  std::shared_ptr<const std::string> body;
};

std::shared_ptr<const std::string> inflate(const AssetEntry& entry) {
  auto out = std::make_shared<std::string>();
  // An empty file gets an empty body, not a null one, since find takes null to mean a damaged
  // entry.
  if (entry.size == 0) return out;
  out->resize(entry.size);
  // Goes in as the room in the buffer and comes back as the number of bytes written.
  std::size_t decoded = entry.size;
  const auto result =
      BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(out->data()));
  // A stream longer than the promised size fails in the decoder for want of room; a shorter one
  // decodes successfully and is caught only by comparing the sizes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    log::error(kTarget, "[shell] Embedded asset {} is damaged (inflated {} of {} bytes)",
               entry.path, decoded, entry.size);
    return nullptr;
  }
  return out;
}

// The request path without its query string or fragment; "/" names the page.
std::string_view normalize(std::string_view path) {
  // The cut comes before the test for "/", so that "/?token=abc" is first reduced to "/" and then
  // names the page.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (path == "/") return "/index.html";
  return path;
}

} // namespace

// The spans and the index keys are views of the caller's arrays, which must outlive the table.
// Position i means the same file in entries and in slots, and the index maps a path to that
// position.
struct AssetTable::Impl {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_hashes;
  std::unordered_map<std::string_view, std::size_t> index;
  // A plain array because a Slot holds a mutex and cannot be moved, as a growing vector would
  // require.
  std::unique_ptr<Slot[]> slots;
};

AssetTable::AssetTable(std::span<const AssetEntry> entries,
                       std::span<const std::string_view> script_hashes,
                       std::span<const PageScriptHashes> page_hashes)
    : impl_(std::make_unique<Impl>()) {
  impl_->entries = entries;
  impl_->script_hashes = script_hashes;
  impl_->page_hashes = page_hashes;
  impl_->slots = std::make_unique<Slot[]>(entries.size());
  impl_->index.reserve(entries.size());
  // emplace keeps the first of two entries with the same path; find would not reach the second,
  // though paths would still list it.
  for (std::size_t i = 0; i < entries.size(); ++i)
    impl_->index.emplace(entries[i].path, i);
}

AssetTable::~AssetTable() = default;

// The index and the entries do not change after construction, so the lookup needs no lock; only
// the slot's body does. The returned Asset shares ownership of the body, while its mime remains a
// view of the entry's text.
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

std::span<const std::string_view> AssetTable::script_hashes() const { return impl_->script_hashes; }

std::span<const std::string_view> AssetTable::page_script_hashes(std::string_view path) const {
  path = normalize(path);
  for (const auto& page : impl_->page_hashes)
    if (page.path == path) return page.sources;
  return {};
}

namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

} // namespace

// Splits the policy at its semicolons and rebuilds it, adding the sources to the first directive
// of that name. Rebuilding also evens out the spacing and drops empty parts: "a 1;; b 2;" comes
// out as "a 1; b 2" before any source is added. With no sources the policy is returned as it was.
std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               std::span<const std::string_view> sources) {
  if (sources.empty()) return std::string(policy);
  std::string extra;
  for (auto source : sources) {
    extra += ' ';
    extra += source;
  }
  std::string out;
  bool found = false;
  std::string_view rest = policy;
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    const std::string_view part = trim_spaces(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    if (part.empty()) continue;
    if (!out.empty()) out += "; ";
    out += part;
    // The name ends at the first space and is compared whole and case-sensitively, so "script-src"
    // does not match "script-src-elem".
    const std::string_view name = part.substr(0, part.find(' '));
    // Only the first match is extended, because browsers ignore later repeats of a directive.
    if (!found && name == directive) {
      out += extra;
      found = true;
    }
  }
  if (!found) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += extra;
  }
  return out;
}

std::string make_style_nonce() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for, so the loop goes on from where the last
    // call stopped.
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      // getrandom only fails this way before the kernel's pool is ready or on
      // a signal; both pass, and a nonce must never be predictable.
      if (errno == EINTR || errno == EAGAIN) continue;
      log::error(kTarget, "[shell] no randomness for a style nonce: {}", std::strerror(errno));
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  return base64_encode(bytes);
}

std::optional<std::filesystem::path> media_file_in_scope(const std::filesystem::path& folder,
                                                         std::string_view requested) {
  namespace fs = std::filesystem;
  const fs::path asked(requested);
  if (requested.empty() || !asked.is_absolute() || folder.empty()) return std::nullopt;
  std::error_code ec;
  // Both sides with links and ".." resolved, so neither a link inside the
  // folder nor a "../" in the request can point outside it.
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // canonical fails for a path that does not exist, so a missing file ends here too.
  const fs::path file = fs::canonical(asked, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  // Compares whole path components rather than characters, so a root of /data/media does not match
  // /data/media2/shot.png. The file is inside when the root's components are used up and the file
  // still has some left.
  auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (root_end != root.end() || file_at == file.end()) return std::nullopt;
  return file;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path,
                                       std::string_view base_policy) {
  auto asset = table.find(path);
  if (!asset) return std::nullopt;
  ServedAsset served{asset->mime, asset->body, {}};
  if (base_policy.empty()) return served;
  std::string policy = add_policy_sources(base_policy, "script-src", table.script_hashes());
  // Looked up by the raw request path, which page_script_hashes normalizes just as find does, so
  // the file and its hashes belong to the same page.
  policy = add_policy_sources(policy, "script-src", table.page_script_hashes(path));
  if (asset->mime == "text/html" &&
      asset->body->find(kStyleNoncePlaceholder) != std::string::npos) {
    const std::string nonce = make_style_nonce();
    // The table's body is shared with other callers and later serves, so the nonce goes into a
    // copy.
    auto body = std::make_shared<std::string>(*asset->body);
    // Each search resumes after the nonce just written, so inserted text is not scanned again.
    for (std::size_t at = body->find(kStyleNoncePlaceholder); at != std::string::npos;
         at = body->find(kStyleNoncePlaceholder, at + nonce.size()))
      body->replace(at, kStyleNoncePlaceholder.size(), nonce);
    served.body = std::move(body);
    const std::string source = "'nonce-" + nonce + "'";
    // A view of the local string above, which has to live until add_policy_sources has copied it.
    const std::string_view sources[] = {source};
    policy = add_policy_sources(policy, "style-src", sources);
  }
  served.content_security_policy = std::move(policy);
  return served;
}

} // namespace vorma::shell
