/*
 * Rewrites the numbered shards of one meeting as shards of another, opening each with the old id
 * and writing it with the new id and a shifted offset. Each shard succeeds or fails by itself, so
 * an unreadable one does not stop those after it. A source is removed only once its copy has been
 * written.
 */
#include "app/speaker/voiceref_migration.h"

#include <system_error>

#include "app/speaker/voiceref_shards.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::voiceref_mixed";

// One shard of `from_id` rewritten as the next shard of `to_id`; whether it was.
bool migrate_shard(const std::filesystem::path& voicerefs, const std::filesystem::path& source,
                   std::string_view from_id, std::string_view to_id, double shift_seconds) {
  // Asked anew for each shard, since a written copy takes its number: with shard 3 present, two
  // copies become 4 and 5.
  const std::uint32_t number = next_shard_number(voicerefs, to_id);
  // The target path is filled in first so that the log can name it even when the source does not
  // open.
  ShardWrite write{shard_path(voicerefs, to_id, number), {}};
  if (auto shard = open_voiceref_file(source, from_id); !shard)
    write.status = std::unexpected(std::move(shard).error());
  else
    write =
        write_next_shard(voicerefs, to_id, number, shard->offset + shift_seconds, shard->payload);
  if (!write.status) {
    log::error(kTarget, "voiceref: shard migration {} \u2192 {} failed: {}", source.string(),
               write.path.string(), write.status.error().message);
    return false;
  }
  return true;
}

} // namespace

std::size_t migrate_voiceref_shards(const std::filesystem::path& voicerefs_dir,
                                    std::string_view from_id, std::string_view to_id,
                                    double shift_seconds, bool move) {
  // Both ids are checked before any path is built from them.
  if (!is_voiceref_meeting_id(from_id) || !is_voiceref_meeting_id(to_id)) return 0;
  std::size_t written = 0;
  for (const std::uint32_t number : list_numbered_shards(voicerefs_dir, from_id)) {
    const std::filesystem::path source = shard_path(voicerefs_dir, from_id, number);
    if (!migrate_shard(voicerefs_dir, source, from_id, to_id, shift_seconds)) continue;
    if (move) {
      std::error_code ignored;
      // A failed removal is passed over; the copy still counts as written.
      std::filesystem::remove(source, ignored);
    }
    ++written;
  }
  return written;
}

} // namespace vorma::app::speaker
