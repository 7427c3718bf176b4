// The copies placed beside an exported document, named after its stem (the
// base): the meeting's audio (base_N.ext per manifest entry, or base.ext for
// an older single file) and its screenshots (base_N.png, the names the
// document's transcript links).
//
//   auto copies = copy_screenshots(app, directory, folders, shots, state->media_dir, stem, false);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/screenshot/screenshots.h"
#include "vorma-core/error.h"

namespace vorma::app::exports {

// Blocking: copies the meeting's audio beside the document; gives the copies
// made (empty when the meeting has no playable audio). A manifest entry that
// is not a plain file name of the meeting's folder is passed over.
Result<std::vector<std::string>> copy_audio(std::string_view directory,
                                            const std::vector<std::string>& folders,
                                            const std::filesystem::path& audio_root,
                                            std::string_view meeting_id, std::string_view base);

// On the blocking pool: copies each screenshot's image as base_N.png, N its
// position in `screenshots`; unless `keep_stale_copies`, removes the numbered
// copies an earlier export left beyond the new count.
Result<std::vector<std::string>> copy_screenshots(
    AppHandle& app, std::string_view directory, const std::vector<std::string>& folders,
    const std::vector<screenshot::Screenshot>& screenshots, const std::filesystem::path& media_dir,
    std::string_view base, bool keep_stale_copies);

} // namespace vorma::app::exports
