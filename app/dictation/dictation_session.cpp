/*
 * Runs one dictation from the start request to the finished or discarded text.
 * `run_dictation_session` packs the driver's context into `SessionParts`, and `Listening::run`
 * then checks the start, shows the panel, opens the audio source and starts a worker. `listen`
 * polls on the driver's side, passing samples to the worker and handling commands until `end_` is
 * set. The worker shares `progress_` and `marks_` with the loop and must be finished before the
 * recognizer's text is read. The kind of end decides whether the panel is simply hidden or the
 * text goes on to `finish_dictation`.
 */
#include "app/dictation/dictation_session.h"

#include <cctype>
#include <cmath>

#include "app/dictation/dictation_finish.h"
#include "app/dictation/internal/app_session_host.h"
#include "app/dictation/internal/escape_machine.h"
#include "app/dictation/internal/session_run.h"
#include "app/dictation/internal/session_scope.h"
#include "app/dictation/internal/utterance_recognizer.h"
#include "app/dictation/target_app.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace internal {

namespace {

using namespace std::chrono_literals;
using Mark = TimingMarks::Mark;

constexpr std::string_view kTarget = "vorma_app::dictation";
constexpr std::size_t kReadBlock = 1024;
constexpr auto kTargetCheck = 100ms;
// Caps level events at about 30 a second, however small the blocks are.
constexpr auto kLevelEvery = 33ms;
constexpr auto kSilenceLimit = 5s;
constexpr auto kIdleSleep = 10ms;
constexpr auto kMicFailureHold = 5s;
constexpr auto kCancelledHold = 750ms;
// Compared with the RMS of a block, and used for the timing mark alone: quieter audio still goes
// to the worker.
constexpr float kSpeechLevel = 0.01f;

// True for empty text as well. The cast is needed because `isspace` is undefined for negative
// values, which the bytes of UTF-8 text can be where `char` is signed.
bool is_blank(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// The block must not be empty, or this divides zero by zero; `listen` calls `on_samples` only with
// samples in hand. Example: {0.3, -0.4} gives sqrt((0.09 + 0.16) / 2), about 0.354.
float rms_of(const std::vector<float>& block) {
  double sum = 0;
  for (float s : block)
    sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(block.size())));
}

// The clean-up this target would use runs on the built-in model server.
bool cleanup_uses_builtin(const settings::Settings& settings, const EffectiveDictationSettings& e) {
  // The first profile with the wanted id decides. An id that matches no profile counts as not
  // built-in.
  if (!e.cleanup_enabled || !e.cleanup_profile_id) return false;
  for (const auto& profile : settings.llm.profiles)
    if (profile.id == *e.cleanup_profile_id)
      return profile.provider == settings::LlmProviderKind::Local;
  return false;
}

// One session's listening state and the steps of its loop.
class Listening {
public:
  // `parts` is kept by reference and must outlive the session. The settings are one shared,
  // constant snapshot, so a change made while the user speaks does not reach this dictation.
  Listening(SessionParts& parts, std::shared_ptr<const settings::Settings> settings)
      : parts_(parts), host_(parts.host), manager_(*parts.manager), settings_(std::move(settings)) {
  }

  void run(StartDictation start);

private:
  ActiveControls controls() const;
  void track_target();
  void on_samples(Clock::time_point now);
  void on_command(vorma::engine::DictationCommand& command, Clock::time_point now);
  void on_escape(Clock::time_point now);
  void end_with(SessionEnd::Kind kind, std::optional<DictationTarget> target = std::nullopt);
  void end_discarding_or(SessionEnd::Kind kind, std::optional<DictationTarget> target = {});
  void listen();

  SessionParts& parts_;
  SessionHost& host_;
  DictationManager& manager_;
  std::shared_ptr<const settings::Settings> settings_;

  // The last app seen in front. It is kept when no app is in front; `focused_` then turns false.
  std::optional<DictationTarget> target_;
  bool focused_ = true;
  // Set once the icon lookup has answered for this target, even if the answer was that there is no
  // icon.
  bool icon_known_ = false;
  // Empty until the user picks one during the session; `choose` gets it along with the resolved
  // settings.
  std::optional<DictationVariant> variant_choice_;
  std::optional<DictationDestination> destination_choice_;
  // The showing this session owns. Events and hides that carry it have no effect once another
  // showing is current.
  std::uint64_t epoch_ = 0;

  TimingMarks marks_;
  DictationProgress progress_;
  EscapeMachine escape_;
  std::optional<SourceHold> source_;
  // Declared after `progress_` and `marks_`, which it uses, so that it is destroyed before them.
  std::optional<WorkerScope> worker_;
  std::vector<float> block_;
  Clock::time_point last_target_check_{};
  Clock::time_point last_level_{};
  Clock::time_point last_samples_{};
  // Empty while listening; setting it is what ends the loop.
  std::optional<SessionEnd> end_;
};

ActiveControls Listening::controls() const {
  // Settings are resolved afresh on each call because they can differ by app. Without a target a
  // null app id is passed.
  const auto effective = host_.resolve_settings(*settings_, target_ ? &target_->app_id : nullptr);
  const auto choices = host_.choose(effective, variant_choice_, destination_choice_,
                                    settings_->dictation_panel_mode);
  std::optional<TargetView> view;
  if (target_) view = target_view(*target_, focused_);
  return controls_of(choices, std::move(view));
}

void Listening::track_target() {
  auto front = host_.frontmost_target();
  bool changed = false;
  // Three cases: another app came to the front, the known one came back, or none is in front.
  // Going from A to nothing and back to A changes only `focused_`, so the icon and the target
  // stay.
  if (front && (!target_ || !same_app(*target_, *front))) {
    host_.warm_app_icon(*front);
    target_ = std::move(front);
    focused_ = true;
    icon_known_ = false;
    changed = true;
  } else if (front && !focused_) {
    focused_ = true;
    changed = true;
  } else if (!front && focused_) {
    focused_ = false;
    changed = true;
  }
  if (target_ && !icon_known_)
    if (auto cached = host_.cached_app_icon(*target_)) {
      icon_known_ = true;
      if (*cached) {
        target_->icon = **cached;
        changed = true;
      }
    }
  if (changed) host_.emit(DictationEvent::target_changed(controls()));
}

void Listening::end_with(SessionEnd::Kind kind, std::optional<DictationTarget> target) {
  end_ = SessionEnd{kind, std::move(target)};
}

// A pending discard turns every other end into a discard.
void Listening::end_discarding_or(SessionEnd::Kind kind, std::optional<DictationTarget> target) {
  if (escape_.pending())
    end_with(SessionEnd::Kind::DiscardPending);
  else
    end_with(kind, std::move(target));
}

void Listening::on_samples(Clock::time_point now) {
  // Noted even for audio that is dropped below; otherwise a long pending discard would look like a
  // dead microphone to the silence limit.
  last_samples_ = now;
  if (escape_.pending()) return; // what is said during a pending discard is dropped
  const float level = rms_of(block_);
  mark_timing(marks_, Mark::FirstMicSamples, now);
  if (level >= kSpeechLevel) mark_timing(marks_, Mark::SpeechDetected, now);
  // After an event at 100 ms, a block at 130 ms sends none and one at 134 ms does.
  if (now - last_level_ > kLevelEvery) {
    last_level_ = now;
    host_.emit(DictationEvent::level(level));
  }
  if (!worker_->send(WorkerMessage::audio(block_))) {
    // A worker that is gone cannot give the text back: keep what there is.
    manager_.active.store(false);
    end_with(SessionEnd::Kind::Ended);
  }
}

void Listening::on_escape(Clock::time_point now) {
  std::size_t words = 0;
  {
    // The worker shares this count, so it is copied under the lock, which is released before the
    // escape machine runs.
    std::lock_guard lock(progress_.mutex);
    words = progress_.words;
  }
  switch (escape_.press(now, words)) {
  case EscapeMachine::Action::Ignore: return;
  case EscapeMachine::Action::DiscardNow:
    log::info(kTarget, "[dictation] esc below floor — discarding");
    manager_.active.store(false);
    end_with(SessionEnd::Kind::DiscardNow);
    return;
  case EscapeMachine::Action::StartPending:
    log::info(kTarget, "[dictation] esc — pending discard");
    {
      // The flag is set before the flush is sent, so the worker finds it in place when the message
      // arrives. `active` stays true, because the user can still resume.
      std::lock_guard lock(progress_.mutex);
      progress_.paused = true;
    }
    // True marks a discard that can still be undone; `run` sends false for a final one.
    host_.emit_if_current(epoch_, DictationEvent::cancelled(true));
    (void)worker_->send(WorkerMessage::flush());
    return;
  case EscapeMachine::Action::DiscardPending:
    manager_.active.store(false);
    end_with(SessionEnd::Kind::DiscardPending);
    return;
  case EscapeMachine::Action::Resume:
    log::info(kTarget, "[dictation] esc — resumed");
    {
      // Mirrors the pause: the flag is cleared first, then the worker is asked to refresh, and the
      // start chime tells the user that listening goes on.
      std::lock_guard lock(progress_.mutex);
      progress_.paused = false;
    }
    (void)worker_->send(WorkerMessage::refresh());
    host_.play_chime(Chime::Start);
    return;
  }
}

void Listening::on_command(vorma::engine::DictationCommand& command, Clock::time_point now) {
  if (auto* listen = dynamic_cast<ListenCommand*>(&command)) {
    host_.refuse_listen(*listen);
  } else if (dynamic_cast<StopDictation*>(&command)) {
    // The app in front at the moment of the stop is passed on, which may differ from `target_`,
    // since that is refreshed only every 100 ms or so.
    end_discarding_or(SessionEnd::Kind::Finish, host_.frontmost_target());
  } else if (dynamic_cast<EscapeDictation*>(&command)) {
    on_escape(now);
  } else if (auto* variant = dynamic_cast<SetDictationVariant*>(&command)) {
    // Only remembered here; it takes effect in the next `controls()` and in `finish_dictation`.
    variant_choice_ = variant->variant;
  } else if (auto* destination = dynamic_cast<SetDictationDestination*>(&command)) {
    destination_choice_ = destination->destination;
  }
  // A second Start while one runs is ignored.
}

void Listening::listen() {
  // Both clocks start now, so the 5 s of silence count from the start of listening and not from
  // the start of the session.
  last_target_check_ = last_samples_ = host_.now();
  while (!end_) {
    const auto now = host_.now();
    // Checked before commands are read, so an Escape that arrives in the same pass as the expiry
    // can no longer resume.
    if (escape_.expired(now)) {
      log::info(kTarget, "[dictation] pending discard expired — discarding");
      manager_.active.store(false);
      end_with(SessionEnd::Kind::DiscardPending);
      break;
    }
    if (now - last_target_check_ > kTargetCheck) {
      last_target_check_ = now;
      track_target();
    }
    (*source_)->read(block_, kReadBlock);
    const bool stream_ended = (*source_)->stream_ended();
    if (!block_.empty()) {
      on_samples(now);
      if (end_) break;
    } else if (!stream_ended && now - last_samples_ > kSilenceLimit) {
      log::warn(kTarget, "[dictation] no mic samples for {} — device dropped; ending", "5s");
      manager_.active.store(false);
      end_discarding_or(SessionEnd::Kind::Finish, target_);
      break;
    }
    bool got_command = false;
    if (auto command = parts_.commands.try_recv()) {
      got_command = true;
      if (*command) on_command(**command, now);
      if (end_) break;
    } else if (parts_.commands.disconnected()) {
      // The driver was replaced or is going: keep the text, paste nothing.
      manager_.active.store(false);
      end_discarding_or(SessionEnd::Kind::Ended);
      break;
    }
    // Comes after the commands so that a stop ends the session without opening the microphone
    // again.
    if (stream_ended) {
      const bool reopened = (*source_)->reopen();
      log::warn(kTarget, "[{}] the microphone stream ended, {}ms without samples: {}", "dictation",
                elapsed_ms(last_samples_, now), reopened ? "reopened" : "would not reopen");
    }
    // A pass handles one command at most. Skipping the sleep after one lets a queue of several
    // drain without 10 ms between them.
    if (!got_command) host_.sleep(kIdleSleep);
  }
}

void Listening::run(StartDictation start) {
  // A start that brings a meeting's microphone along taps that audio instead of opening a device.
  const bool tap = start.meeting_mic.has_value();
  std::optional<std::string> meeting_id;

  // 1. Is the start still wanted?
  if (host_.has_state()) {
    bool abandon = false;
    if (tap) {
      meeting_id = host_.recording_meeting_id();
      // A tap needs a meeting that is being recorded, whereas an ordinary start must not run
      // beside a session.
      abandon = !meeting_id;
    } else {
      abandon = host_.session_active_or_starting();
    }
    if (abandon || !manager_.active.load()) {
      log::info(kTarget, "[dictation] start aborted on entry: meeting changed or already stopped");
      return;
    }
    const auto selected = settings::to_string(settings_->asr_model_version);
    const auto loaded = inference::asr_variant_text(parts_.variant);
    // The loaded models belong to another variant than the one now selected, so starting would
    // transcribe with the wrong one.
    if (selected != loaded) {
      log::info(kTarget, "[dictation] start aborted on entry — ASR variant {} stale (selection {})",
                loaded, selected);
      manager_.active.store(false);
      return;
    }
  }

  // 2. The target, 3. the panel.
  {
    bool sticky = false;
    if (settings_->dictation_sticky_target) {
      // The lock covers only the look at the sticky target and is released before the host is
      // asked to bring its window forward.
      std::lock_guard lock(manager_.sticky_mutex);
      sticky = manager_.sticky_target.has_value();
    }
    if (sticky) target_ = host_.bring_sticky_forward();
    if (!target_) target_ = host_.frontmost_target();
  }
  manager_.generation.fetch_add(1);
  host_.emit(DictationEvent::started(controls()));
  epoch_ = host_.show_panel();

  // 4. Mute, 5. the audio source.
  MuteHold mute(host_);
  // `active` is looked at again because a stop may have come in since the entry check.
  if (!tap && settings_->dictation_mute_output && manager_.active.load())
    mute.set(host_.mute_other_audio(manager_.active));
  if (tap) {
    source_.emplace(std::make_unique<TapAudioSource>(std::move(*start.meeting_mic)));
  } else {
    auto opened = host_.open_mic(*settings_);
    if (!opened) {
      log::warn(kTarget, "Dictation mic start failed: {}", opened.error().message);
      // Nothing was recorded, so the session undoes the mute and ends here. The panel stays for 5
      // s so that the message can be read.
      mute.restore();
      manager_.active.store(false);
      host_.emit_if_current(epoch_,
                            DictationEvent::error(mic_failure_message(opened.error().message)));
      host_.hide_panel_later(epoch_, kMicFailureHold);
      return;
    }
    source_.emplace(std::move(*opened));
  }

  // 6. Live: 7. vocabulary, fresh models, no stale corrections, 8. icon.
  marks_.start = start.requested_at;
  mark_timing(marks_, Mark::CaptureLive, host_.now());
  const auto t0 = host_.now();
  host_.play_chime(Chime::Start);
  host_.arm_vocabulary(settings_, meeting_id, parts_.bundle);
  if (parts_.reset_models) parts_.reset_models();
  // The results queue belongs to the driver and outlives a session. It has to be emptied before
  // the worker starts, or a correction for the previous text could land in this one.
  while (parts_.results.try_recv()) {
  }
  if (target_) host_.warm_app_icon(*target_);
  log::info(kTarget, "[dictation] session started");

  // 9. The built-in model server warms up while the user speaks.
  if (!tap &&
      cleanup_uses_builtin(
          *settings_, host_.resolve_settings(*settings_, target_ ? &target_->app_id : nullptr)) &&
      !host_.capture_is_live() && host_.local_server_startable()) {
    log::info(kTarget, "[dictation] pre-warming llama-server for cleanup");
    host_.kick_local_server();
  }

  // 10. The worker and the Escape key.
  auto recognizer = parts_.new_recognizer();
  // `listen` and its handlers use `worker_` without a check, so it must be filled before the first
  // pass.
  worker_.emplace(StreamWorkerParts{
      .audio = {},
      .stop = {},
      .recognizer = *recognizer,
      .results = parts_.results,
      .progress = progress_,
      .marks = marks_,
      .now = [this] { return host_.now(); },
      .emit_current = [this](const DictationEvent& e) { host_.emit_if_current(epoch_, e); },
  });
  EscapeHold escape_key(host_);
  escape_key.arm();

  // 11. Listening.
  listen();

  // 12. Closing.
  escape_key.release();
  const bool discard =
      end_->kind == SessionEnd::Kind::DiscardNow || end_->kind == SessionEnd::Kind::DiscardPending;
  if (discard) worker_->stop();
  // Without a preview the user has seen no text yet, so no finalizing state is announced.
  if (end_->kind == SessionEnd::Kind::Finish && marks_.is_set(Mark::FirstPreview))
    host_.emit_if_current(epoch_, DictationEvent::finalizing());
  std::vector<float> rest;
  // Samples that arrived after the last read are still in the source and would be lost with
  // `close`, cutting off the last words.
  if (!discard) (*source_)->drain_rest(rest);
  // Taken before the worker finishes, so that time spent on recognition does not count as
  // speaking.
  const auto active = escape_.active_duration(t0, host_.now());
  source_->close();
  // Sound returns only after the source is closed, which keeps it out of the recording.
  mute.restore();
  if (!rest.empty()) (void)worker_->send(WorkerMessage::audio(std::move(rest)));
  // The rest was queued first, so it is part of the text. From here on the recognizer can be read.
  worker_->finish();

  // 13. Discards.
  if (end_->kind == SessionEnd::Kind::DiscardNow) {
    // A notice is worth 750 ms only if some text is being thrown away; otherwise the panel goes at
    // once.
    if (!is_blank(recognizer->settled()) || !is_blank(recognizer->live())) {
      host_.emit_if_current(epoch_, DictationEvent::cancelled(false));
      host_.sleep(kCancelledHold);
    }
    host_.hide_panel_if_current(epoch_);
    return;
  }
  // The notice was already given when the discard became pending, so there is nothing left to
  // show.
  if (end_->kind == SessionEnd::Kind::DiscardPending) {
    host_.hide_panel_if_current(epoch_);
    return;
  }

  // 14. Finishing.
  FinishInputs finish{
      .end = std::move(*end_),
      .recognizer = *recognizer,
      .results = parts_.results,
      .active_duration = active,
      .epoch = epoch_,
      .variant_choice = variant_choice_,
      .destination_choice = destination_choice_,
      .settings = settings_,
  };
  finish_dictation(host_, finish);
}

} // namespace

std::string mic_failure_message(std::string_view capture_error) {
  // The capture names the device as "Failed to start microphone '<name>': ...".
  constexpr std::string_view kNamed = "Failed to start microphone '";
  if (capture_error.starts_with(kNamed)) {
    const auto rest = capture_error.substr(kNamed.size());
    const auto close = rest.find("':");
    // From "Failed to start microphone 'USB Mic': busy" the rest is "USB Mic': busy" and `close`
    // is 7, which yields "USB Mic". Searching for the quote and colon together lets a name contain
    // an apostrophe. An empty name gives 0 and falls back to the general message.
    if (close != std::string_view::npos && close > 0)
      return fmt::format(
          "Couldn't start {}. Try reconnecting it, or choose another microphone in Settings.",
          rest.substr(0, close));
  }
  return "Couldn't start your microphone.";
}

void run_session(SessionParts& parts, StartDictation start) {
  Listening listening(parts, parts.host.settings());
  listening.run(std::move(start));
}

} // namespace internal

void run_dictation_session(DriverContext& context, StartDictation start) {
  // The host, the parts and the lambdas below refer to `context` and live on this stack frame,
  // which works because `run_session` returns only when the session is over.
  internal::AppSessionHost host(context.app, context.manager);
  internal::SessionParts parts{
      .manager = context.manager,
      .host = host,
      .commands = context.commands,
      .results = context.results,
      .bundle = context.bundle,
      .variant = context.models.tier,
      .reset_models =
          [&models = context.models] {
            inference::reset_preview_stream(models.preview);
            inference::reset_vad_state(models.vad);
          },
      .new_recognizer = [&context]() -> std::unique_ptr<DictationRecognizer> {
        // `context.bundle` is dereferenced at this point, so it must be set before a session gets
        // as far as its worker.
        return std::make_unique<internal::UtteranceRecognizer>(context.models.preview,
                                                               context.models.vad, *context.bundle);
      },
  };
  internal::run_session(parts, std::move(start));
}

} // namespace vorma::app::dictation
