/*
 * Keeps the speaking state that utterances share, with a separate mutex for the wiring, the
 * synthesizer, the one-off slot and the last end. The wired functions are copied under the wiring
 * lock and called after its release, so they may use the wiring themselves. An utterance reports
 * its beginning and its end, and idle_since and spoke_within answer from that count and end time.
 */
#include "app/agent_window/voice/runtime.h"

#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kLazilyTarget = "agent_window::voice::lazily";
}

VoiceRuntime::VoiceRuntime(SpeechSynthesizerFactory factory, VoiceOpener opener)
    : factory_(std::move(factory)), opener_(std::move(opener)) {}

void VoiceRuntime::configure(SpeechSynthesizerFactory factory, VoiceOpener opener) {
  std::lock_guard lock(wiring_mutex_);
  factory_ = std::move(factory);
  opener_ = std::move(opener);
}

void VoiceRuntime::set_pack_finder(std::function<std::optional<std::filesystem::path>()> find) {
  std::lock_guard lock(wiring_mutex_);
  find_pack_ = std::move(find);
}

std::optional<std::filesystem::path> VoiceRuntime::pack_dir() const {
  std::function<std::optional<std::filesystem::path>()> find;
  {
    std::lock_guard lock(wiring_mutex_);
    find = find_pack_;
  }
  return find ? find() : std::nullopt;
}

std::shared_ptr<inference::tts::SpeechSynthesizer> VoiceRuntime::synthesizer() {
  SpeechSynthesizerFactory factory;
  {
    std::lock_guard lock(wiring_mutex_);
    factory = factory_;
  }
  // Held while the factory runs, so two first callers can't both build; the second waits and gets
  // the kept one. The factory must not call synthesizer() or voice_usable(), which take this same
  // mutex.
  std::lock_guard lock(synthesizer_mutex_);
  if (synthesizer_) return synthesizer_;
  auto built = factory ? factory()
                       : Result<std::shared_ptr<inference::tts::SpeechSynthesizer>>(
                             fail("no voice pack is installed"));
  if (built && *built) {
    synthesizer_ = std::move(*built);
    return synthesizer_;
  }
  const std::string error = built ? "no voice pack is installed" : built.error().message;
  std::lock_guard errors(build_error_mutex_);
  // Only a repeat of the latest text is silenced: failures A, A, B, A log three lines.
  if (last_build_error_ != error) {
    log::info(kLazilyTarget, "agent voice: {}", error);
    last_build_error_ = error;
  }
  return nullptr;
}

Result<std::unique_ptr<VoiceOutput>> VoiceRuntime::open_output(std::uint32_t sample_rate,
                                                               CancelFlag cancel) {
  VoiceOpener opener;
  {
    std::lock_guard lock(wiring_mutex_);
    opener = opener_;
  }
  if (!opener) return fail("no audio output");
  auto output = opener(sample_rate, std::move(cancel));
  // A success holding a null pointer becomes an error, so callers may use a successful result
  // without a null check.
  if (output && !*output) return fail("no audio output");
  return output;
}

std::optional<CancelFlag> VoiceRuntime::claim_one_off() {
  std::lock_guard lock(one_off_mutex_);
  if (one_off_) return std::nullopt;
  one_off_ = fresh_cancel_flag();
  return one_off_;
}

void VoiceRuntime::release_one_off(const CancelFlag& flag) {
  std::lock_guard lock(one_off_mutex_);
  // Compares the pointers, so a late release leaves a newer utterance's slot alone.
  if (one_off_ == flag) one_off_.reset();
}

void VoiceRuntime::cancel_one_off(const CancelFlag& except) {
  std::lock_guard lock(one_off_mutex_);
  // Only raises the flag; the slot stays taken, and claims are refused, until release_one_off.
  if (one_off_ && one_off_ != except) one_off_->store(true);
}

bool VoiceRuntime::one_off_in_progress() const {
  std::lock_guard lock(one_off_mutex_);
  return one_off_ != nullptr;
}

void VoiceRuntime::utterance_began() { speaking_.fetch_add(1); }

void VoiceRuntime::utterance_ended() {
  // Stamped before the count drops; otherwise idle_since could see zero speaking and still return
  // an older end.
  stamp_last_end();
  // Never below zero, whatever the order of two endings.
  std::uint32_t count = speaking_.load();
  // A failed exchange reloads `count`. A plain subtraction at zero would wrap the unsigned count
  // and make the voice seem to speak on.
  while (count > 0 && !speaking_.compare_exchange_weak(count, count - 1)) {
  }
}

void VoiceRuntime::stamp_last_end() {
  std::lock_guard lock(last_end_mutex_);
  last_end_ = Clock::now();
}

bool VoiceRuntime::voice_usable() const {
  {
    std::lock_guard lock(synthesizer_mutex_);
    if (synthesizer_) return true;
  }
  return pack_dir().has_value();
}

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
