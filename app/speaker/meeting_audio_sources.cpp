#include "app/speaker/meeting_audio_sources.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

ClipExtractor meeting_audio_sources(std::optional<ClipExtractor>, const std::filesystem::path&,
                                    std::string_view) {
  return [](std::string_view, double, double) -> std::optional<Clip> { return std::nullopt; };
}

} // namespace vorma::app::speaker
