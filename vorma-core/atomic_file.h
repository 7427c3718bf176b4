// Replaces a file so that a crash leaves either the old or the new contents,
// never a torn file: the data goes to a temporary file in the same folder, is
// flushed to the disk and renamed over the target, and the folder is flushed.
//
//   if (auto written = write_file_atomically(path, text); !written)
//     return fail("Failed to persist settings.json: {}", written.error().message);
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma {

// `before_replace`, when given, runs once the new data is safely on disk and
// just before the rename (to keep the old file aside, say); its failure stops
// the write and leaves the target as it was. Errors read "write <path>: <cause>".
Status write_file_atomically(const std::filesystem::path& target, std::string_view data,
                             const std::function<Status()>& before_replace = {});

} // namespace vorma
