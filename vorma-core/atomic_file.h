// Replaces a file so that a crash leaves either the old or the new contents,
// never a torn file: the data goes to a temporary file in the same folder, is
// flushed to the disk and renamed over the target, and the folder is flushed.
//
//   if (auto written = write_file_atomically(path, text); !written)
//     return fail("Failed to persist settings.json: {}", written.error().message);
//
// A process killed mid-write leaves its hidden temporary file behind (never
// the target half-written); `is_replace_temporary` names such files for
// listings and `remove_abandoned_temporaries` clears them.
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

// The same, with the contents written by `fill` to the open temporary file
// (so that a large copy need not sit in memory) and the new file created with
// `mode` less the umask. A failure of `fill` leaves the target as it was and
// is returned unchanged; a system failure is the bare system text, so that
// callers word it themselves.
Status replace_file_atomically(const std::filesystem::path& target,
                               const std::function<Status(int fd)>& fill, unsigned mode);

// Whether `name` has the form of this writer's temporary files
// (".vorma-<pid>-<n>.tmp"); no other name counts.
bool is_replace_temporary(std::string_view name);

// Removes from `folder` itself (not the folders below it) the temporary files
// that can only be abandoned: a regular file of that form (a link of such a
// name stays, and what it points at), last written more than ten minutes ago
// (a write in progress stays, also another computer's in a shared folder), and
// not of a process running here.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

} // namespace vorma
