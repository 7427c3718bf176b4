#include "app/audio/session_tag.h"

#include "vorma-core/atomic_file.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/ids.h"

namespace vorma::app::audio {

Status write_session_tag(const std::filesystem::path& folder, std::string_view meeting_id) {
  if (!is_uuid_v4(meeting_id)) return fail("unsafe meeting id {}", meeting_id);
  return write_file_atomically(folder / kSessionTagFile, meeting_id);
}

std::optional<std::string> read_session_tag(const std::filesystem::path& folder) {
  auto text = read_file_bytes(folder / kSessionTagFile);
  if (!text) return std::nullopt;
  const auto first = text->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text->find_last_not_of(" \t\r\n");
  std::string id = text->substr(first, last - first + 1);
  if (!is_uuid_v4(id)) return std::nullopt;
  return id;
}

} // namespace vorma::app::audio
