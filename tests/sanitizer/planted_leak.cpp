// A run of the gtk shell whose one UI task, posted from a worker thread as the
// application posts them, loses a block of its own. Run under the leak
// checker with the project's suppressions, its report must name that block,
// and nothing else: check-planted-leak.sh reads it.
#include <cstdlib>
#include <cstring>
#include <span>
#include <thread>
#include <utility>

#include "platform/shell/assets.h"
#include "platform/shell/gtk/gtk_shell.h"

namespace {

constexpr std::size_t kPlantedBytes = 4242;

// The block's one pointer dies with this frame; the empty asm that takes it
// keeps the compiler from dropping the allocation.
[[gnu::noinline]] void plant_leak_in_ui_task() {
  void* block = std::malloc(kPlantedBytes);
  std::memset(block, 0x5a, kPlantedBytes);
  asm volatile("" : : "r"(block) : "memory");
}

} // namespace

int main() {
  (void)vorma::shell::prepare_gtk_environment();
  const vorma::shell::AssetTable assets(std::span<const vorma::shell::AssetEntry>{});
  vorma::shell::ShellConfig config;
  config.assets = &assets;
  auto shell = vorma::shell::make_gtk_shell(std::move(config));
  if (!shell) return 2;
  std::jthread poster;
  const int code = (*shell)->run([&] {
    poster = std::jthread([&] {
      auto posted = (*shell)->post_ui_task([&] {
        plant_leak_in_ui_task();
        (*shell)->exit(0);
      });
      if (!posted) (*shell)->exit(3);
    });
  });
  poster.join();
  return code;
}
