#include "app/agent_window/voice/output.h"

#include <string>

namespace vorma::app::agent_window {

VoiceOpener default_output_opener(std::shared_ptr<audio::AudioSystem>) {
  return [](std::uint32_t,
            std::shared_ptr<std::atomic<bool>>) -> Result<std::unique_ptr<VoiceOutput>> {
    return fail("no audio output yet");
  };
}

void HeardCheck::set(std::function<bool()> check) {
  std::lock_guard lock(mutex_);
  check_ = std::move(check);
}

bool HeardCheck::recogniser_would_hear() const {
  std::lock_guard lock(mutex_);
  return check_ ? check_() : true;
}

} // namespace vorma::app::agent_window
