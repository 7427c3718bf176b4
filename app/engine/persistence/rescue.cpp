// Placeholder until the rescue lands.
#include "app/engine/persistence/rescue.h"

namespace vorma::app::engine {
void rescue_orphans(std::string_view, AppHandle&) {}
std::optional<double> raw_seconds(const std::filesystem::path&) { return std::nullopt; }
} // namespace vorma::app::engine
