#include "app/speaker/voiceref_migration.h"

namespace vorma::app::speaker {

std::size_t migrate_voiceref_shards(const std::filesystem::path& /*voicerefs_dir*/,
                                    std::string_view /*from_id*/, std::string_view /*to_id*/,
                                    double /*shift_seconds*/, bool /*move*/) {
  return 0;
}

} // namespace vorma::app::speaker
