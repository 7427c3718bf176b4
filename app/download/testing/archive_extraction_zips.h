// Zip archives made on the spot for tests of the model downloads, with
// libarchive's writer: files (with a mode), folders and symbolic links;
// and a download state that records what it is told.
//
//   std::string zip = make_zip({{.name = "a/"}, {.name = "a/b.txt", .data = "hi"}});
//   EXPECT_EQ(sha256_hex(zip).size(), 64u);
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/download/archive_extraction.h"

namespace vorma::app::testing {

struct ZipEntry {
  enum class Type { File, Folder, Symlink };
  std::string name{};
  std::string data{};     // a file's bytes
  Type type = Type::File; // a name ending in "/" is a folder anyway
  int mode = 0644;        // permission bits
  std::string link{};     // a link's target
};

inline std::string make_zip(const std::vector<ZipEntry>& entries, bool deflate = true) {
  std::vector<char> buffer(4 * 1024 * 1024 + 65536);
  for (const auto& entry : entries)
    if (entry.data.size() + 65536 > buffer.size()) buffer.resize(buffer.size() + entry.data.size());
  size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_set_options(writer, deflate ? "zip:compression=deflate" : "zip:compression=store");
  if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(writer));
  for (const auto& item : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    const bool folder =
        item.type == ZipEntry::Type::Folder || (!item.name.empty() && item.name.back() == '/');
    switch (item.type) {
    case ZipEntry::Type::Symlink:
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, item.link.c_str());
      break;
    default:
      archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
      if (!folder) archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
    }
    archive_entry_set_perm(entry, folder ? 0755 : item.mode);
    if (archive_write_header(writer, entry) < ARCHIVE_WARN)
      throw std::runtime_error(archive_error_string(writer));
    if (item.type == ZipEntry::Type::File && !folder && !item.data.empty())
      archive_write_data(writer, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// The zip format's smallest archive: an end record and nothing else.
inline std::string empty_zip() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

inline std::string sha256_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 0xf]);
  }
  return out;
}

// Records what a batch and its worker tell the state, in order.
class RecordingStatus : public BatchStatus {
public:
  void begin_batch(const std::vector<ModelKind>& kinds) override { add("begin", kinds.size()); }
  void publish() override { add("publish", 0); }
  ProgressReport pack_progress(ModelKind, std::shared_ptr<std::atomic<std::uint8_t>>) override {
    return {};
  }
  void mark_failed(ModelKind kind) override {
    add("failed " + std::string(model_kind_name(kind)), 0);
  }
  void mark_unreachable(ModelKind kind, bool unreachable) override {
    add((unreachable ? "unreachable " : "reached ") + std::string(model_kind_name(kind)), 0);
  }
  void mark_extracting(ModelKind kind) override {
    add("extracting " + std::string(model_kind_name(kind)), 0);
    if (on_extracting) on_extracting(kind);
  }
  void mark_complete(ModelKind kind, std::uint64_t received) override {
    add("complete " + std::string(model_kind_name(kind)), received);
  }

  std::vector<std::pair<std::string, std::uint64_t>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool called(const std::string& what) const {
    std::lock_guard lock(mutex_);
    for (const auto& call : calls_)
      if (call.first == what) return true;
    return false;
  }
  // Runs on the worker's thread as a pack starts extracting.
  std::function<void(ModelKind)> on_extracting;

private:
  void add(std::string what, std::uint64_t n) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(std::move(what), n);
  }
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::uint64_t>> calls_;
};

} // namespace vorma::app::testing
