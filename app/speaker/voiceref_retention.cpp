#include "app/speaker/voiceref_retention.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

RetentionSweep sweep_voicerefs(const std::filesystem::path& voicerefs, database::DbPool& pool,
                               std::chrono::system_clock::time_point now) {
  return {};
}

void start_voiceref_retention(Runtime& runtime, std::filesystem::path voicerefs,
                              std::shared_ptr<database::DbPool> pool, RetentionClock clock) {}

} // namespace vorma::app::speaker
