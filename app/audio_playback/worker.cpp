#include "app/audio_playback/worker.h"

#include <string>
#include <utility>

namespace vorma::app::audio_playback {

std::string fault_text(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "playback operation failed with an unknown fault";
  }
}

Result<std::shared_ptr<PlaybackHandle>>
spawn_playback_executor(std::shared_ptr<PlaybackController> controller) {
  auto [sender, receiver] = channel::make_unbounded<PlaybackJob>();
  auto thread = NamedThread::spawn(
      "vorma-playback", [controller, receiver = std::make_shared<channel::Receiver<PlaybackJob>>(
                                         std::move(receiver))] {
        // Each job guards its own operation, so a fault never ends the loop.
        while (auto job = receiver->recv())
          (*job)(*controller);
      });
  if (!thread) return fail("spawn playback executor thread: {}", thread.error().message);
  auto handle = std::make_shared<PlaybackHandle>();
  handle->controller = std::move(controller);
  handle->executor = std::move(*thread);
  handle->queue = std::move(sender);
  return handle;
}

} // namespace vorma::app::audio_playback
