// Export folders: the guarded path arithmetic from an export directory and
// subfolder names to one folder below it, and the writer of an exported file.
// The export directory itself is never created. Every exported file replaces
// the previous one whole (a hidden temporary file renamed into place), so an
// interrupted export never leaves the user's earlier copy cut short.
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

// Blocking: replaces `target` with `contents`, first clearing from its folder
// the temporaries that a killed earlier export left. The error is the system's text.
Status replace_export_file(const std::filesystem::path& target, std::string_view contents);

// Blocking: replaces `target` with a copy of `source` the same way (without
// the clearing). The error is the system's text.
Status replace_with_copy(const std::filesystem::path& source, const std::filesystem::path& target);

// Blocking: writes `contents` to the folder's `file_name` (created or
// replaced) and gives the path as text. Error: "Failed to write file: {cause}".
Result<std::string> write_export_file_now(std::string_view directory,
                                          const std::vector<std::string>& folders,
                                          std::string_view file_name, std::string_view contents);

// `write_export_file_now` on the blocking pool, after the name check.
Result<std::string> write_export_file(AppHandle& app, std::string_view directory,
                                      const std::vector<std::string>& folders,
                                      std::string_view file_name, std::string_view contents);

} // namespace vorma::app::exports
