// Files of the media folder (screenshots) served to the shell's pages from the
// shell's own origin at "/media-file/<absolute path, percent-encoded>". The
// folder is allowed once the application knows it; only images inside it are
// served, everything else on the route is "not found".
//
//   scope.allow(state.media_dir);                        // at start-up
//   if (is_media_route(path)) reply(serve_media_file(scope, path));  // per request
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::shell {

// The route's prefix; the rest of the decoded request path is the file's absolute path.
inline constexpr std::string_view kMediaRoute = "/media-file/";

// The folder whose files the route serves, shared by the thread that allows
// it and the threads that serve requests.
class MediaScope {
public:
  // Serves files of `folder` from now on. Fails for a folder that is not an absolute path.
  Status allow(const std::filesystem::path& folder);
  // The allowed folder; nothing before `allow`.
  std::optional<std::filesystem::path> folder() const;

private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
};

struct MediaFile {
  std::string_view mime;
  std::shared_ptr<const std::string> body;
};

// Whether the decoded request path is on the media route.
bool is_media_route(std::string_view path);

// The content type of an image file the route serves, by its extension (any
// case): PNG, JPEG, WebP, GIF, BMP; nothing for any other file.
std::optional<std::string_view> media_mime_type(const std::filesystem::path& file);

// The file a decoded request path on the route names, when it is an image
// inside the allowed folder (links and ".." resolved, `media_file_in_scope`)
// that can be read; nothing otherwise.
std::optional<MediaFile> serve_media_file(const MediaScope& scope, std::string_view path);

} // namespace vorma::shell
