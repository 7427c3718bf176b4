#include "platform/shell/media_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/shell/assets.h"

namespace vorma::shell {

Status MediaScope::allow(const std::filesystem::path& folder) {
  if (!folder.is_absolute())
    return fail("the media folder is not an absolute path: {}", folder.string());
  std::lock_guard lock(mutex_);
  folder_ = folder;
  return {};
}

std::optional<std::filesystem::path> MediaScope::folder() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

bool is_media_route(std::string_view path) { return path.starts_with(kMediaRoute); }

std::optional<std::string_view> media_mime_type(const std::filesystem::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".bmp", "image/bmp"},
  }};
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, mime] : kTypes)
    if (ext == suffix) return mime;
  return std::nullopt;
}

std::optional<MediaFile> serve_media_file(const MediaScope& scope, std::string_view path) {
  if (!is_media_route(path)) return std::nullopt;
  const auto folder = scope.folder();
  if (!folder) return std::nullopt;
  const auto file = media_file_in_scope(*folder, path.substr(kMediaRoute.size()));
  if (!file) return std::nullopt;
  // The type comes from the resolved file, so a link named ".png" cannot serve other content.
  const auto mime = media_mime_type(*file);
  if (!mime) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  auto body = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return MediaFile{*mime, std::move(body)};
}

} // namespace vorma::shell
