// Voice-reference shards follow their audio when meetings are split or merged:
// each shard of one meeting is rewritten for another with its start time
// shifted, and with `move` the source shard goes after a successful copy.
//
//   const std::size_t copied = migrate_voiceref_shards(voicerefs, source, target, -cut, false);
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vorma::app::speaker {

// The number of shards written for `to_id`, each as its next shard (offset +
// `shift_seconds`, scrambled anew with `to_id`). A shard that fails is logged,
// its partial copy removed, and skipped; it stays in place even with `move`.
// Ids that are not lowercase UUID v4 migrate nothing.
std::size_t migrate_voiceref_shards(const std::filesystem::path& voicerefs_dir,
                                    std::string_view from_id, std::string_view to_id,
                                    double shift_seconds, bool move);

} // namespace vorma::app::speaker
