// Export folders: the guarded path arithmetic from an export directory and
// subfolder names to one folder below it, and the writer of an exported file.
// The export directory itself is never created.
//
//   auto path = write_export_file(app, directory, folders, stem + ".md", markdown);
//   if (!path) return fail("{}", path.error().message);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/app_handle.h"
#include "vorma-core/error.h"

namespace vorma::app::exports {

// Refuses an empty value, "/", "\", ".." anywhere and NUL: "Invalid {label}: {value}".
Status validate_name_segment(std::string_view label, std::string_view value);

// The export folder; each name must be one ordinary path component. Creates
// nothing. Error: "Export subfolder escapes the export folder: {name}".
Result<std::filesystem::path> join_export_subfolder(std::string_view directory,
                                                    const std::vector<std::string>& folders);

// The same, created when there are names. Errors: "Export directory does not
// exist: {directory}", "Failed to create export subfolder {path}: {cause}".
Result<std::filesystem::path> resolve_export_folder(std::string_view directory,
                                                    const std::vector<std::string>& folders);

// Blocking: writes `contents` to the folder's `file_name` (created or
// truncated) and gives the path as text. Error: "Failed to write file: {cause}".
Result<std::string> write_export_file_now(std::string_view directory,
                                          const std::vector<std::string>& folders,
                                          std::string_view file_name, std::string_view contents);

// `write_export_file_now` on the blocking pool, after the name check.
Result<std::string> write_export_file(AppHandle& app, std::string_view directory,
                                      const std::vector<std::string>& folders,
                                      std::string_view file_name, std::string_view contents);

} // namespace vorma::app::exports
