// TEMPORARY: a link stand-in for segment dispatch, whose body has not landed
// yet. Removed once its branch is merged.
#include "app/engine/persistence/segment_dispatch.h"

namespace vorma::app::engine {
void handle_segment(AppHandle&, vorma::engine::EngineEvent) {}
} // namespace vorma::app::engine
