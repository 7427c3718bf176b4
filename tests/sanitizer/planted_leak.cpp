// A run of the gtk shell in which the project's code loses three blocks of its
// own: one in a UI task posted from a worker thread, as the application posts
// them, and two in the work a loaded page causes, its load callback and the
// listener of the message it posts. WebKit delivers that page's load events
// and messages under frames of its JavaScriptCore library, which the
// suppressions match whole: the shell hands that work to its UI queue, and the
// page's blocks are reported only while it does. Run under the leak checker
// with the project's suppressions, its report must name these blocks, and
// nothing else: check-planted-leak.sh reads it.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/testing/compressed_assets.h"

namespace {

constexpr std::string_view kPage = R"(<!doctype html>
<html><body><script>
window.webkit.messageHandlers.vorma.postMessage(
  JSON.stringify({t: "emit", event: "planted:message", payload: null, target: null}));
</script></body></html>
)";

// Fills a block and drops its one pointer; the empty asm that takes it keeps
// the compiler from dropping the allocation. Each planter calls malloc itself,
// so that the report names the place.
inline void lose(void* block, std::size_t bytes) {
  std::memset(block, 0x5a, bytes);
  asm volatile("" : : "r"(block) : "memory");
}

[[gnu::noinline]] void plant_leak_in_ui_task() { lose(std::malloc(4242), 4242); }
[[gnu::noinline]] void plant_leak_in_page_load() { lose(std::malloc(2121), 2121); }
[[gnu::noinline]] void plant_leak_in_page_message() { lose(std::malloc(1313), 1313); }

} // namespace

int main() {
  namespace shell = vorma::shell;
  (void)shell::prepare_gtk_environment();
  const shell::testing::CompressedAssets assets({{"/index.html", "text/html", std::string(kPage)}});
  if (!assets.ok()) return 4;
  shell::ShellConfig config;
  config.assets = &assets.table();
  auto made = shell::make_gtk_shell(std::move(config));
  if (!made) return 2;
  shell::Shell& gtk = **made;

  // The run ends once the UI task, the page's load and its message have each
  // lost their block, in whatever order they come.
  int pending = 3;
  auto done = [&] {
    if (--pending == 0) gtk.exit(0);
  };
  gtk.listen("planted:message", [&](const auto&, const auto&) {
    plant_leak_in_page_message();
    done();
  });
  shell::WindowOptions window;
  window.label = "main";
  window.visible = false;
  window.on_page_load = [&](shell::PageLoad load) {
    if (load != shell::PageLoad::Finished) return;
    plant_leak_in_page_load();
    done();
  };

  std::jthread poster;
  const int code = gtk.run([&] {
    if (!gtk.create_window(window)) return gtk.exit(5);
    poster = std::jthread([&] {
      auto posted = gtk.post_ui_task([&] {
        plant_leak_in_ui_task();
        done();
      });
      if (!posted) gtk.exit(3);
    });
  });
  poster.join();
  return code;
}
