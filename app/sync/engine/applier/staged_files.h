// What becomes of a staged phone recording's audio once its message is done
// with: removed after an import (or a duplicate), or moved aside to the
// "kept" folder beside the incoming one when the recording was refused, since
// the server no longer holds it and the phone may not either.
#pragma once

#include <filesystem>

namespace vorma::app::sync {

// Deletes the file; a missing one is fine, other failures are logged.
void remove_staged_file(const std::filesystem::path& path);

// Moves the file into <incoming>/../kept under its own name and warns with
// the new path; a missing file is fine, other failures are logged and leave
// the file where it was.
void keep_staged_file(const std::filesystem::path& path);

} // namespace vorma::app::sync
