// The local language model's folder under the models folder. Older builds kept
// the same model file under other folder names; at start-up such a folder is
// renamed to the current name so the multi-gigabyte file is not fetched again.
//
//   reuse_local_model_folder(state.downloads->models_root());  // on the UI thread
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vorma::app {

inline constexpr std::string_view kLocalModelFolder = "qwen3.5-4b-gguf";
// Tried in this order.
inline constexpr std::array<std::string_view, 2> kOlderLocalModelFolders{"qwen3.5-4b-win",
                                                                         "qwen3.5-4b"};
inline constexpr std::string_view kLocalModelFile = "Qwen3.5-4B-Q4_K_M.gguf";

enum class LocalModelFolderReuse : std::uint8_t {
  // The current folder exists; nothing was looked at.
  AlreadyPresent,
  // No older folder holds the model file.
  NothingToReuse,
  Reused,
  // An older folder holds the file but could not be renamed; it stays as it was.
  RenameFailed,
};

// When `models_root` has no entry of the current name, renames the first older
// folder that holds the model file to it, logging the outcome of that rename.
// At most one rename is tried. Never fails towards the caller.
LocalModelFolderReuse reuse_local_model_folder(const std::filesystem::path& models_root);

} // namespace vorma::app
