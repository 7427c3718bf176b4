#include "app/agent_window/look.h"

namespace vorma::app::agent_window {

std::optional<OrderedJson> ear_look(AppHandle&) { return std::nullopt; }
void refresh_ear_look(AppHandle&) {}

} // namespace vorma::app::agent_window
