#include "app/engine/import/recorded_at.h"

// Placeholder body until the recorded start is built.
namespace vorma::app::engine {

std::optional<double> recorded_at(const ImportRequest&, double, double) { return std::nullopt; }

} // namespace vorma::app::engine
