#include "app/agent_window/press.h"

namespace vorma::app::agent_window {

bool begin_press(AppHandle&, WindowParts&) { return false; }
std::optional<PressQuestion> end_press(AppHandle&, WindowParts&) { return std::nullopt; }
void start_listening(AppHandle&, std::shared_ptr<WindowParts>) {}

} // namespace vorma::app::agent_window
