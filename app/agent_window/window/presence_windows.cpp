/*
 * Supplies the window steps used when the program runs: each PresenceWindows call is passed on to
 * the function that builds, shows, hides or places the real ear and bubble. The object holds no
 * state, since the app and the parts come in with every call that needs them.
 */
#include <utility>

#include "app/agent_window/window/bubble.h"
#include "app/agent_window/window/build.h"
#include "app/agent_window/window/ear.h"
#include "app/agent_window/window/presence_state.h"

namespace vorma::app::agent_window {

namespace {

class ProgramWindows final : public PresenceWindows {
public:
  Status start_build(AppHandle& app, std::shared_ptr<WindowParts> parts,
                     std::function<void(bool)> done) override {
    return start_window_build(app, std::move(parts), std::move(done));
  }
  void replace_ear(AppHandle& app, WindowParts& parts) override { queue_replace_ear(app, parts); }
  Status show_ear(AppHandle& app) override { return show_ear_window(app); }
  // The namespace has to be written out: a plain hide_ear(app) would find this member first and
  // call itself without end. The same goes for hide_bubble below.
  void hide_ear(AppHandle& app) override { agent_window::hide_ear(app); }
  void save_places(WindowParts& parts) override { save_ear_places(parts); }
  void show_bubble(AppHandle& app, WindowParts& parts, bool focus) override {
    queue_show_bubble(app, parts, focus);
  }
  void hide_bubble(AppHandle& app, WindowParts& parts) override {
    agent_window::hide_bubble(app, parts);
  }
  void second_hide(AppHandle& app, WindowParts& parts) override { start_second_hide(app, parts); }
  void apply_float(AppHandle& app, WindowParts& parts, bool on_top) override {
    apply_window_float(app, parts, on_top);
  }
};

} // namespace

std::shared_ptr<PresenceWindows> program_presence_windows() {
  return std::make_shared<ProgramWindows>();
}

} // namespace vorma::app::agent_window
