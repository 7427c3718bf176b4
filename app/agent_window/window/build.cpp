#include "app/agent_window/window/build.h"

namespace vorma::app::agent_window {

WorkArea primary_work_area(AppHandle&) { return {}; }
bool agent_windows_on_top(AppHandle&) { return true; }
void build_agent_windows(AppHandle&, WindowParts&) {}
Status start_window_build(AppHandle&, std::shared_ptr<WindowParts>, std::function<void(bool)>) {
  return fail("the assistant's windows are not built yet");
}

} // namespace vorma::app::agent_window
