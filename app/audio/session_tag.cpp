#include "app/audio/session_tag.h"

#include <algorithm>
#include <system_error>

#include "app/audio/meeting_folder.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/ids.h"

namespace vorma::app::audio {

Status write_session_tag(const std::filesystem::path& folder, std::string_view meeting_id) {
  if (!is_uuid_v4(meeting_id)) return fail("unsafe meeting id {}", meeting_id);
  return write_file_atomically(folder / kSessionTagFile, meeting_id);
}

namespace {

// The id a file names: its text without surrounding white space, when that
// is a lowercase UUID v4.
std::optional<std::string> named_id(const std::filesystem::path& file) {
  auto text = read_file_bytes(file);
  if (!text) return std::nullopt;
  const auto first = text->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text->find_last_not_of(" \t\r\n");
  std::string id = text->substr(first, last - first + 1);
  if (!is_uuid_v4(id)) return std::nullopt;
  return id;
}

} // namespace

std::optional<std::string> read_session_tag(const std::filesystem::path& folder) {
  return named_id(folder / kSessionTagFile);
}

std::vector<std::filesystem::path> left_audio_folders(const std::filesystem::path& audio_dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> set_aside;
  std::error_code ec;
  for (auto it = fs::directory_iterator(audio_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code type_ec;
    const std::string name = it->path().filename().string();
    if (it->is_directory(type_ec) &&
        (name.starts_with(kOrphanedPrefix) || name.starts_with(kUnrescuedPrefix)))
      set_aside.push_back(it->path());
  }
  std::ranges::sort(set_aside);
  std::vector<fs::path> folders;
  const fs::path working = audio_dir / kActiveSessionFolder;
  std::error_code type_ec;
  if (fs::is_directory(working, type_ec)) folders.push_back(working);
  folders.insert(folders.end(), set_aside.begin(), set_aside.end());
  return folders;
}

Status mark_left_audio_deleted(const std::filesystem::path& audio_dir,
                               std::string_view meeting_id) {
  if (!is_uuid_v4(meeting_id)) return fail("unsafe meeting id {}", meeting_id);
  Status outcome;
  for (const auto& folder : left_audio_folders(audio_dir)) {
    if (read_session_tag(folder) != meeting_id) continue;
    if (auto marked = write_file_atomically(folder / kDeletedMarkFile, meeting_id);
        !marked && outcome)
      outcome = marked;
  }
  return outcome;
}

bool marked_deleted(const std::filesystem::path& folder, std::string_view meeting_id) {
  return named_id(folder / kDeletedMarkFile) == meeting_id;
}

} // namespace vorma::app::audio
