/*
 * Reads which applications hold each microphone and repeats the reading while it fails or is
 * incomplete. A connector opens the audio system and wraps it in an enumerator, which lists
 * sources and then streams and asks the identifier about streams on non-monitor sources. The retry
 * loop makes a new connection for each attempt and hands its result to the probe, which reduces it
 * to users. Connecting and sleeping both go through MicDetection, so a caller can replace them.
 */
#include "app/recording/capture_reader.h"

#include <algorithm>
#include <exception>
#include <map>
#include <thread>

#include "app/frame/app_handle.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kTarget = "vorma_app::recording::capture_sessions";
constexpr std::string_view kClientName = "vorma-mic-monitor";
constexpr std::chrono::seconds kProbePause{2};

class AudioCaptureEnumerator final : public CaptureEnumerator {
public:
  AudioCaptureEnumerator(std::shared_ptr<vorma::audio::AudioSystem> audio, ProcessIdentifier identify)
      : audio_(std::move(audio)), identify_(std::move(identify)) {}

  Result<CaptureRead> read(std::set<std::string>* logged) override {
    VORMA_ASSIGN_OR_RETURN(auto sources, audio_->input_devices(false));
    VORMA_ASSIGN_OR_RETURN(auto streams, audio_->source_outputs());

    CaptureRead read;
    // Streams name their source by number, so this maps that number to a position in `read`, which
    // stays right while `read` grows.
    std::map<std::uint32_t, std::size_t> entry_of_source;
    for (const auto& source : sources) {
      if (source.is_monitor) continue; // the system's output, not a microphone
      entry_of_source.emplace(source.index, read.size());
      // An empty set means read and unused; a missing one would mark the endpoint as failed and
      // cause a retry.
      read.push_back({source.id, std::set<std::string>{}, {}});
    }
    for (const auto& stream : streams) {
      const auto entry = entry_of_source.find(stream.device_index);
      if (entry == entry_of_source.end()) continue;
      const auto process = identify_(stream);
      if (!process) continue;
      if (logged && logged->insert(process->id).second)
        log::info(kTarget, "[session-monitor] ({}, {}, {}) -> {}", process->pid,
                  process->image.empty() ? "none" : process->image,
                  process->package.value_or("none"), process->id);
      read[entry->second].apps->insert(process->id);
    }
    return read;
  }

private:
  std::shared_ptr<vorma::audio::AudioSystem> audio_;
  ProcessIdentifier identify_;
};

// One attempt: a fresh connection and one reading. A failure anywhere,
// including an exception out of the read, fails the attempt.
Result<CaptureRead> read_once(const MicDetection& detection) {
  try {
    VORMA_ASSIGN_OR_RETURN(auto enumerator, detection.connect());
    // The enumerator is local, so it is destroyed when the attempt ends.
    return enumerator->read(nullptr);
  } catch (const std::exception& e) {
    return fail("capture-session read failed: {}", e.what());
  }
}

} // namespace

MicDetection mic_detection(AppHandle& app) {
  if (auto registered = app.managed<MicDetection>()) return *registered;
  return {pulse_capture_connector(),
          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

CaptureConnector pulse_capture_connector() {
  return []() -> Result<std::unique_ptr<CaptureEnumerator>> {
    VORMA_ASSIGN_OR_RETURN(auto audio, vorma::audio::connect_pulse(std::string(kClientName)));
    return audio_capture_enumerator(std::move(audio), ProcessIdentifier{});
  };
}

std::unique_ptr<CaptureEnumerator>
audio_capture_enumerator(std::shared_ptr<vorma::audio::AudioSystem> audio, ProcessIdentifier identify) {
  return std::make_unique<AudioCaptureEnumerator>(std::move(audio), std::move(identify));
}

CaptureRead read_with_retry(const MicDetection& detection, std::string_view label, int attempts,
                            std::chrono::milliseconds pause) {
  std::optional<CaptureRead> partial;
  std::string problem;
  // Zero or a negative count still makes one attempt.
  for (int attempt = 1; attempt <= std::max(attempts, 1); ++attempt) {
    // Three attempts pause twice, with no wait after the last.
    if (attempt > 1) detection.sleep(pause);
    auto read = read_once(detection);
    if (!read) {
      problem = read.error().message;
      continue;
    }
    const auto failed =
        std::ranges::find_if(*read, [](const EndpointRead& entry) { return !entry.apps; });
    if (failed == read->end()) return std::move(*read);
    problem = "endpoint " + failed->endpoint_id + ": " + failed->error;
    // A later attempt that fails outright leaves this in place but replaces `problem`, so the log
    // may describe a newer failure than the reading returned.
    partial = std::move(*read);
  }
  // A single attempt logs at Debug; running out of two or more warns.
  const auto level = attempts >= 2 ? log::Level::Warn : log::Level::Debug;
  log::log(level, kTarget, "{}: no complete capture-session read, starting from {}: {}", label,
           partial ? "a partial read" : "nothing", problem);
  return partial.value_or(CaptureRead{});
}

std::optional<CaptureUsers> probe_capture_sessions(const MicDetection& detection, int attempts) {
  auto users = mic_users_from_read(read_with_retry(detection, "Call probe", attempts, kProbePause));
  // A reading that failed and one that found nobody both end here; the caller cannot tell them
  // apart.
  if (users.ids.empty()) return std::nullopt;
  return users;
}

} // namespace vorma::app::recording
