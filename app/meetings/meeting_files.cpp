#include "app/meetings/meeting_files.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "app/audio/storage.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/screenshot/screenshots.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vorma_app::database";

// The shard numbers n of "{id}.{n}.mixed.data" files in the folder, ascending.
std::vector<std::uint64_t> shard_numbers(const fs::path& folder, std::string_view meeting_id,
                                         std::error_code& ec) {
  std::vector<std::uint64_t> numbers;
  const std::string prefix = std::string(meeting_id) + ".";
  constexpr std::string_view suffix = ".mixed.data";
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
      continue;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::uint64_t n = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (err == std::errc() && end == digits.data() + digits.size() && std::to_string(n) == digits)
      numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

Status remove_file(const fs::path& path, std::string_view what) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("Failed to remove {} {}: {}", what, path.string(), ec.message());
  return {};
}

} // namespace

Result<std::vector<std::string>> fetch_screenshot_ids(database::DbPool& pool,
                                                      std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  auto stmt = reader.connection().prepare_cached(
      "SELECT id FROM screenshot WHERE meetingId = ?1 ORDER BY startTime, createdAt");
  if (!stmt) return fail("Failed to prepare fetch_screenshots: {}", stmt.error().message);
  auto failed = [&](const std::string& error) {
    return fail("Failed to query screenshots of {}: {}", meeting_id, error);
  };
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error().message);
  std::vector<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    if (!more) return failed(more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return failed(id.error().message);
    ids.push_back(std::move(*id));
  }
  return ids;
}

Status remove_meeting_files(const fs::path& media_dir, const fs::path& audio_dir,
                            const fs::path& voicerefs_dir, std::string_view meeting_id,
                            std::span<const std::string> screenshot_ids) {
  // The id names files in three folders: check it before any of them is touched.
  if (!is_uuid_v4(meeting_id)) return fail("Refusing to delete audio for unsafe id {}", meeting_id);

  for (const std::string& shot : screenshot_ids) {
    if (!is_uuid_v4(shot)) {
      log::warn(kTarget, "Skipping screenshot with unsafe id {} of meeting {}", shot, meeting_id);
      continue;
    }
    if (auto removed =
            remove_file(screenshot::screenshot_png_path(media_dir, shot), "screenshot PNG");
        !removed)
      return removed;
  }

  const std::string id(meeting_id);
  std::error_code ec;
  std::vector<std::uint64_t> shards = shard_numbers(voicerefs_dir, id, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("Failed to remove voiceref shard {}: {}", voicerefs_dir.string(), ec.message());
  std::vector<fs::path> voicerefs;
  for (std::uint64_t n : shards)
    voicerefs.push_back(voicerefs_dir / fmt::format("{}.{}.mixed.data", id, n));
  for (std::string_view lane : {"mic", "system"})
    voicerefs.push_back(voicerefs_dir / fmt::format("{}.{}.data", id, lane));
  for (const fs::path& path : voicerefs)
    if (auto removed = remove_file(path, "voiceref shard"); !removed) return removed;

  return audio::delete_meeting_audio(audio_dir, id);
}

} // namespace vorma::app::meetings
