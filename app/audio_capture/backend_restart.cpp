/*
 * Replaces the backend of a running capture session while holding its backend mutex. Stopped or
 * outdated requests are refused first; then the old backend is torn down, one or more microphones
 * are tried in order, and the result is committed to the session before the generation goes up.
 * Since the old backend goes first, a failure after that point leaves none to return to. An output
 * change travels through a shared slot, which must be filled before the restart is requested. The
 * stopped flag is reread between slow steps, because a stop can be signalled without the mutex.
 */
#include "app/audio_capture/backend_restart.h"

#include <chrono>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "vorma-core/log.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::capture::restart";

using Clock = std::chrono::steady_clock;
using Rung = std::optional<std::string>; // none: the system default input

std::uint64_t ms_since(Clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::string rung_display(const Rung& rung) {
  return rung ? fmt::format("Some(\"{}\")", *rung) : std::string("None");
}

// Lists the microphones in the order they are tried. With "builtin-mic" in use, a switch to
// "usb-mic" gives [usb-mic, builtin-mic]; a switch to the one already in use gives a single rung,
// so a failing device is not opened twice. An empty rung is a real choice, not an end marker. The
// list always has an entry, which lets the caller read front().
std::vector<Rung> rungs_for(const RestartRequest& request, const Rung& current) {
  switch (request.kind) {
  case RestartRequest::Kind::SwitchMic: {
    std::vector<Rung> rungs{request.device_id};
    if (current != rungs.front()) rungs.push_back(current);
    return rungs;
  }
  case RestartRequest::Kind::Rebuild: return {request.to_default || !current ? Rung{} : current};
  case RestartRequest::Kind::Output: return {current};
  }
  return {current};
}

std::unexpected<RestartError> failed(std::string message) {
  return std::unexpected(RestartError{RestartError::Kind::Failed, 0, 0, std::move(message)});
}

void set_text(const SharedText& slot, std::optional<std::string> value) {
  std::lock_guard lock(slot->mutex);
  slot->value = std::move(value);
}

constexpr std::string_view kStoppedDuring = "capture stopped during restart";

} // namespace

std::string RestartError::display() const {
  if (kind == Kind::Stale)
    return fmt::format("decided on generation {}, capture is now on {}", decided_on, now_on);
  return message;
}

std::expected<RestartReport, RestartError> restart_backend(CaptureSession& session,
                                                           const RestartRequest& request) {
  std::unique_lock lock(session.backend_mutex);
  if (session.stopped.load()) return failed("capture has been stopped");
  // Output requests carry no generation: their target is read from the shared slot under the lock,
  // so even a late one applies the newest choice.
  const bool checks_generation = request.kind != RestartRequest::Kind::Output;
  const std::uint64_t generation = session.generation.load();
  // If two switches were both decided on generation 0, the first commits and raises it to 1; the
  // second then compares 0 with 1 and is refused before teardown, so the working backend stays.
  if (checks_generation && request.generation != generation) {
    RestartError stale{RestartError::Kind::Stale, request.generation, generation, {}};
    log::info(kTarget, "[restart_backend] refused: {}", stale.display());
    return std::unexpected(stale);
  }
  const EngineEventEmitter emit = session.host->event_emitter();

  const auto total_stamp = Clock::now();
  const auto teardown_stamp = total_stamp;
  internal::tear_down(session.holder);
  const std::uint64_t teardown_ms = ms_since(teardown_stamp);

  const Rung current = shared_text_get(session.current_mic);
  const std::optional<std::string> output = shared_text_get(session.output_to_capture);
  if (session.stopped.load()) return failed(std::string(kStoppedDuring));
  const auto start_stamp = Clock::now();

  std::optional<CaptureBackend> backend;
  std::optional<BackendStart> started;
  std::size_t started_rung = 0;
  const std::vector<Rung> rungs = rungs_for(request, current);

  // A rebuild has exactly one rung, so a failed start ends it at once instead of moving to another
  // microphone.
  if (request.kind == RestartRequest::Kind::Rebuild) {
    backend.emplace(new_backend(session.host, session.metrics, session.device_errors, output));
    auto attempt = start_real_backend(*backend, rungs.front());
    if (!attempt) {
      // The recording goes on without audio: say so rather than stay silent.
      emit_capture_error(emit, kMicSwitchStoppedText);
      return failed(fmt::format("capture rebuild failed: {}", capture_error_text(attempt.error())));
    }
    started.emplace(std::move(*attempt));
  } else {
    std::vector<std::string> errors;
    bool stopped = false;
    for (std::size_t i = 0; i < rungs.size(); ++i) {
      if (session.stopped.load()) {
        stopped = true;
        break;
      }
      backend.emplace(new_backend(session.host, session.metrics, session.device_errors, output));
      auto attempt = start_real_backend(*backend, rungs[i]);
      if (!attempt) {
        const std::string text = capture_error_text(attempt.error());
        log::warn(kTarget, "Capture restart with mic {} failed: {}", rung_display(rungs[i]), text);
        errors.push_back(fmt::format("{}: {}", rung_display(rungs[i]), text));
        // The argument of the next emplace is built before the old value is destroyed, so without
        // this reset the failed backend would still exist while its successor is created.
        backend.reset();
        continue;
      }
      started.emplace(std::move(*attempt));
      started_rung = i;
      break;
    }
    // Checked before the empty result below, so that a stop is not reported to the user as a
    // device failure.
    if (stopped) return failed(std::string(kStoppedDuring));
    if (!started) {
      const std::string_view message = request.kind == RestartRequest::Kind::Output
                                           ? kSystemAudioLostText
                                           : kMicSwitchStoppedText;
      emit_capture_error(emit, message);
      std::string joined;
      for (const auto& e : errors)
        joined += (joined.empty() ? "" : "; ") + e;
      log::error(kTarget,
                 "[restart_backend] switch: all rungs failed ({}) after {} ms (teardown {} ms)",
                 joined, ms_since(total_stamp), teardown_ms);
      return failed(std::string(message));
    }
  }

  // A stop can arrive while the device is opening. The flags, texts and generation have not been
  // touched yet, so dropping the new backend is enough.
  if (session.stopped.load()) {
    started.reset();
    backend->reset();
    return failed(std::string(kStoppedDuring));
  }

  // Commit the new backend.
  const bool had_microphone = session.has_microphone.load();
  session.has_microphone.store(!started->no_microphone);
  // Warns only on the change from true to false; a second restart without a microphone stays
  // quiet.
  if (started->no_microphone && had_microphone) emit_mic_unavailable(emit);

  const bool previous_hearing = session.hears_own_audio->load();
  session.hears_own_audio->store(started->hears_own_audio);
  log_capture_hearing(previous_hearing, started->hears_own_audio);

  install_output_hook(*session.host, started->output_hook);
  session.set_output_in_use(started->output_in_use);

  const BackendDescription description = started->description;
  // After "usb-mic" is unplugged, a rebuild on it may open some microphone without reporting an
  // id, and that counts as a fallback. A rebuild to the default has an empty rung and does not
  // warn.
  if (request.kind == RestartRequest::Kind::Rebuild && rungs.front() && !started->no_microphone &&
      !description.opened_mic_id)
    emit_mic_fell_back(emit);

  // The holder must own the backend before the feeds start, so that one tear_down call can undo
  // both if they fail.
  session.holder.backend.emplace(std::move(*backend));
  if (Status fed = internal::start_backend_feeds(session, *started, session.holder); !fed) {
    internal::tear_down(session.holder);
    emit_capture_error(emit, fed.error().message);
    return failed(fed.error().message);
  }

  // Records what was really opened, not what was asked for; the next restart builds its rungs from
  // this value.
  set_text(session.current_mic, description.opened_mic_id);
  session.set_description(description);

  // A rollback from "usb-mic" to "builtin-mic" starts on rung 1, so the pin and the switch counter
  // stay as they were.
  const bool landed_on_request =
      request.kind == RestartRequest::Kind::SwitchMic && started_rung == 0;
  if (landed_on_request) {
    set_text(session.pinned_mic, request.device_id);
    session.switches_to_requested.fetch_add(1);
  }
  if (request.kind == RestartRequest::Kind::Rebuild && request.to_default)
    session.rebuilds_to_default.fetch_add(1);
  // Raised for every kind of restart, output moves included, so microphone requests decided before
  // any of them become stale. It is still under the lock, so a waiting request compares against
  // the finished state.
  session.generation.fetch_add(1);
  // The host callback below runs without the lock, so it may wait for work that needs the session.
  lock.unlock();

  session.host->refresh_session_status();
  RestartReport report;
  report.description = description;
  report.teardown_ms = teardown_ms;
  report.start_ms = ms_since(start_stamp);
  report.total_ms = ms_since(total_stamp);
  report.rolled_back = request.kind == RestartRequest::Kind::SwitchMic && !landed_on_request;
  return report;
}

Status switch_capture_device(CaptureSession& session,
                             const std::optional<std::string>& explicit_output,
                             const std::optional<std::string>& fallback_output) {
  const std::optional<std::string> label = explicit_output ? explicit_output : fallback_output;
  // Keeps the explicit choice alone and is cleared when there is none, while the slot below gets
  // the output to use in effect.
  set_text(session.requested_output, explicit_output);
  std::optional<std::string> previous;
  {
    std::lock_guard lock(session.output_to_capture->mutex);
    // Reading and replacing under one lock makes `previous` exactly the value this call displaced,
    // even when two switches overlap.
    previous = std::exchange(session.output_to_capture->value, label);
  }
  if (!previous && !label) return {};
  // An unchanged label is not enough to skip the restart: if the slot says "speakers" but no
  // output is in use after an earlier failure, the restart runs as a retry.
  if (previous && label && *previous == *label && session.output_in_use()) return {};

  auto restarted = restart_backend(session, RestartRequest::output());
  if (!restarted) {
    if (restarted.error().kind == RestartError::Kind::Stale)
      return fail("stale: {}", restarted.error().display());
    return fail("{}", restarted.error().message);
  }
  if (!explicit_output && label && session.output_in_use() != label)
    emit_source_fallback(session.host->event_emitter(), CaptureChannel::System, *label);
  log::info(kTarget, "[switch_output] → {}; total {} ms", label ? *label : "default output",
            restarted->total_ms);
  return {};
}

} // namespace vorma::app::audio_capture
