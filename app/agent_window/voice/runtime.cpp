#include "app/agent_window/voice/runtime.h"

namespace vorma::app::agent_window {

VoiceRuntime::VoiceRuntime(SpeechSynthesizerFactory factory, VoiceOpener opener)
    : factory_(std::move(factory)), opener_(std::move(opener)) {}

void VoiceRuntime::configure(SpeechSynthesizerFactory factory, VoiceOpener opener) {
  factory_ = std::move(factory);
  opener_ = std::move(opener);
}

bool VoiceRuntime::voice_usable() const { return false; }

std::optional<VoiceRuntime::Clock::time_point> VoiceRuntime::idle_since() const {
  if (speaking_.load() > 0) return Clock::now();
  std::lock_guard lock(last_end_mutex_);
  return last_end_;
}

bool VoiceRuntime::spoke_within(Clock::duration limit) const {
  const auto since = idle_since();
  if (!since) return false;
  return Clock::now() - *since <= limit;
}

} // namespace vorma::app::agent_window
