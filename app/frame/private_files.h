// Folders and files only this process may read: a fresh folder with a random
// name that is deleted with everything in it when released, and a new file
// written with mode 0600 that never follows a link.
//
//   VORMA_ASSIGN_OR_RETURN(auto folder, create_private_folder(temp, "vorma-cli-"));
//   VORMA_TRY(write_private_file(folder.path() / "config.json", text));
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "vorma-core/error.h"

namespace vorma::app {

// A folder made for this process alone: created exclusively with mode 0700 and
// deleted with everything in it when the value is released. Move-only.
class PrivateFolder {
public:
  PrivateFolder() = default;
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Makes `prefix` followed by six random letters or digits directly inside `base`
// (relative to the working folder when relative), drawing again while the name
// is taken. Parents are not created; the new folder is never a link.
Result<PrivateFolder> create_private_folder(const std::filesystem::path& base,
                                            std::string_view prefix);

// Writes `bytes` to the new file `file` (mode 0600, created new, no link
// followed); an existing entry of that name is an error.
Status write_private_file(const std::filesystem::path& file, std::string_view bytes);

} // namespace vorma::app
