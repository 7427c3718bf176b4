/*
 * Decides which microphone a live recording should use and moves the running capture there. Pokes
 * and user choices raise signals; a follower thread settles them and runs rounds of at most two
 * passes. Each pass snapshots session, settings and devices, lets desired_mic pick a microphone
 * and switch_target judge whether the capture must move, then restarts the backend and remembers
 * what was asked. Those two functions work on their arguments alone, so the rules sit apart from
 * the I/O. round_mutex_ guards what is remembered between passes, thread_mutex_ the thread handle.
 */
#include "app/recording/mic_follow.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <variant>

#include "app/audio_capture/backend_restart.h"
#include "app/audio_capture/capture_session.h"
#include "app/audio_capture/device_commands.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/audio/audio_system.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {
namespace {

constexpr std::string_view kTarget = "vorma_app::recording::mic_follow_run";
constexpr std::string_view kSwitchTarget = "vorma_app::engine::capture::switch";
// Two passes let a round re-decide once after a switch, since the call app or the defaults may
// have moved meanwhile. The bound keeps changing inputs from holding one round in endless
// switching.
constexpr int kMaxPasses = 2;

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, so each byte goes through unsigned char first.
  // Folding is per byte; multi-byte letters are not treated as letters.
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string target_text(const MicTarget& target) { return target ? *target : "system default"; }

// The microphone list of one pass, read from the server on first use.
class LazyMicList {
public:
  LazyMicList(std::shared_ptr<vorma::audio::AudioSystem> audio, bool show_all)
      : audio_(std::move(audio)), show_all_(show_all) {}
  // The first call reads the list and later calls reuse it, so one pass judges all its devices
  // against the same list. Without a sound system nothing counts as listed.
  bool contains(std::string_view device) {
    if (!audio_) return false;
    if (!list_) list_ = audio_capture::list_input_devices(*audio_, show_all_);
    return mic_list_contains(*list_, device);
  }

private:
  std::shared_ptr<vorma::audio::AudioSystem> audio_;
  bool show_all_;
  std::optional<std::vector<audio_capture::MicDeviceEntry>> list_;
};

// A capture without a host and a host that cannot supply its sound system both give null, which
// callers treat as "no device information".
std::shared_ptr<vorma::audio::AudioSystem> audio_of(const audio_capture::CaptureSession& capture) {
  if (!capture.host) return nullptr;
  auto audio = capture.host->audio_system();
  return audio ? *audio : nullptr;
}

std::shared_ptr<audio_capture::CaptureSession> engine_capture(AppHandle& app) {
  auto engine = app.managed<engine::SpeechEngine>();
  return engine ? engine->capture_session() : nullptr;
}

// The address serves only as an identity for finding a pin, always together with the session
// generation; it is not turned back into a pointer here.
std::uintptr_t capture_instance(const audio_capture::CaptureSession* capture) {
  return reinterpret_cast<std::uintptr_t>(capture);
}

// The live recording as a pass sees it.
struct LiveRecording {
  // This is the session's generation, used to look up the pin. The capture has a separate
  // generation of its own, which restart requests carry.
  std::uint64_t generation = 0;
  std::optional<AppIndex> bound_app;
};

std::optional<LiveRecording> live_recording(AppState& state) {
  if (!state.session) return std::nullopt;
  // The needed values are copied out while the session is locked, so the rest of the pass,
  // including a slow backend restart, runs without that lock.
  auto session = state.session->lock_session();
  if (!session->meeting_id) return std::nullopt;
  LiveRecording live{session->generation, std::nullopt};
  // Other kinds of call link leave bound_app empty, and the decision then ignores call apps
  // altogether.
  if (const auto* bound = std::get_if<session::CallLinkApp>(&session->call.link))
    live.bound_app = bound->linked_app;
  return live;
}

std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

// The server's default source; nothing when it cannot be read.
std::optional<std::string> default_endpoint(vorma::audio::AudioSystem* audio) {
  if (!audio) return std::nullopt;
  auto found = audio->default_input();
  // A failed read, no default source and an empty id all become nothing, which switch_target
  // handles as "default unknown" and not as a mismatch.
  if (!found || !*found || (*found)->id.empty()) return std::nullopt;
  return (*found)->id;
}

// One decide-and-switch pass; true when a switch landed and another pass may follow.
bool follow_pass(AppHandle& app, MicFollower& follower) {
  const auto capture = engine_capture(app);
  if (!capture) {
    // With no capture left to steer, changes of the server's defaults need not wake the follower.
    // A later pass that finds a capture subscribes again.
    follower.unwatch_default_source();
    return false;
  }
  const auto state = app.state();
  if (!state) return false;
  const auto live = live_recording(*state);
  if (!live) return false;

  const auto audio = audio_of(*capture);
  if (audio) follower.watch_default_source(audio);
  const auto settings =
      state->settings ? state->settings->snapshot() : std::make_shared<const settings::Settings>();
  LazyMicList mics(audio, settings->show_all_audio_devices);

  MicDecisionInputs inputs;
  inputs.selected_mic = non_empty(settings->selected_mic_device_uid);
  inputs.use_call_app_mic = settings->use_call_app_mic;
  if (auto pinned = state->recording->pinned_mic.pinned_mic_for(live->generation,
                                                                capture_instance(capture.get())))
    inputs.explicit_choice = std::optional<std::string>(std::move(*pinned));
  // This capture keeps no hold marker of its own, so nothing holds it in place.
  inputs.hold = false;
  inputs.bound_app = live->bound_app;
  if (live->bound_app) {
    // The outer optional tells whether the app was seen at all, the inner one whether its
    // microphone is known. Unseen makes desired_mic leave the capture alone; seen without an
    // endpoint falls back to the saved microphone or the default.
    const auto seen = shared_mic_users(app)->call_app_endpoint(*live->bound_app);
    inputs.bound_app_present = seen.has_value();
    if (seen) inputs.bound_app_endpoint = non_empty(*seen);
    // The list is consulted last, so it is not read when the setting is off or the app's endpoint
    // is unknown.
    inputs.bound_endpoint_listed = inputs.use_call_app_mic && inputs.bound_app_endpoint &&
                                   mics.contains(*inputs.bound_app_endpoint);
  }
  const MicDecision decision = desired_mic(inputs);

  // Read before the route and the last request are gathered, so the restart request names the
  // generation this decision was based on.
  const std::uint64_t generation = capture->generation.load();
  SwitchInputs switching{decision, follower.last_asked(capture), default_endpoint(audio.get()),
                         capture_route(*capture), false};
  if (decision.kind == MicDecision::Kind::Device)
    switching.decision_listed = mics.contains(decision.device);
  const auto target = switch_target(switching);
  if (!target) return false;

  log::info(kTarget, "Mic follow: → {} (decided on generation {})", target_text(*target),
            generation);
  // The outer optional was checked above; here the inner one selects the kind of request. A named
  // device becomes a switch, an empty target a rebuild on the system default.
  const auto request =
      *target ? audio_capture::RestartRequest::switch_mic(**target, generation)
              : audio_capture::RestartRequest::rebuild(generation, /*to_default=*/true);
  const auto switched = audio_capture::restart_backend(*capture, request);
  if (!switched) {
    // A stale request is not remembered, so it does not count as asked. Other failures are: if
    // "usb-1" fails and then leaves the list, the next round sees it was already asked for and
    // stays put.
    if (switched.error().kind != audio_capture::RestartError::Kind::Stale)
      follower.note_asked(capture, *target);
    // The outlook keeps no offer of a microphone switch, so there is none to withdraw.
    log::warn(kTarget, "Mic follow: switch failed: {}", switched.error().display());
    return false;
  }
  // Noted before the rollback check, because a rolled-back switch was still asked for.
  follower.note_asked(capture, *target);
  const auto& description = switched->description;
  // For the log only: the server id if known, else the id that was asked for, else the device
  // name, else the "no microphone" label.
  const std::string device = description.endpoint_id.value_or(description.opened_mic_id.value_or(
      description.mic_device_name.empty() ? std::string(audio_capture::kNoMicrophoneLabel)
                                          : description.mic_device_name));
  log::info(kSwitchTarget,
            "[switch_mic] → {} as generation {}; teardown {} ms, start {} ms, total {} ms{}",
            device, capture->generation.load(), switched->teardown_ms, switched->start_ms,
            switched->total_ms, switched->rolled_back ? " (rolled back)" : "");
  // A rollback means the wanted microphone is not in use. Returning false ends the round here, so
  // the same switch is not retried at once.
  if (switched->rolled_back) {
    log::warn(kTarget, "Mic follow: switch failed: switch rolled back");
    return false;
  }
  return true;
}

// The follower's own waits: both notices through the `any` signal.
class SignalWaiter final : public NoticeWaiter {
public:
  explicit SignalWaiter(MicFollower& follower) : follower_(follower) {}

  Clock::time_point now() override { return Clock::now(); }
  bool stopping() override { return follower_.notices().stopping.load(); }

  // Stop is tested first, then the notices, and only then does it block, so a notice raised before
  // the call is found without waiting. A wake on `any` with neither notice ready just goes round
  // again.
  std::optional<FollowNotice> wait_until(std::optional<Clock::time_point> deadline) override {
    auto& notices = follower_.notices();
    for (;;) {
      if (stopping()) return std::nullopt;
      if (auto ready = take_ready()) return ready;
      // Without a deadline the hour is only a slice of the wait: when it runs out the loop checks
      // again, and the caller sees nothing until a notice or a stop.
      if (!deadline) {
        (void)notices.any.wait_for(std::chrono::hours(1));
        continue;
      }
      if (!notices.any.wait_until(*deadline)) {
        if (stopping()) return std::nullopt;
        // One last look, so that a notice arriving right at the deadline is returned and not
        // reported as quiet.
        return take_ready();
      }
    }
  }

private:
  // Takes at most one notice and leaves the other raised. If both are ready and the change comes
  // first, settle_notices gets the choice on its next wait and still runs at once; if the choice
  // comes first, the change later starts its own settling wait.
  std::optional<FollowNotice> take_ready() {
    auto& notices = follower_.notices();
    const bool choice_first = follower_.choice_first();
    const FollowNotice order[2] = {choice_first ? FollowNotice::Choice : FollowNotice::Change,
                                   choice_first ? FollowNotice::Change : FollowNotice::Choice};
    for (FollowNotice notice : order) {
      auto& signal = notice == FollowNotice::Choice ? notices.choice : notices.change;
      if (signal.take()) return notice;
    }
    return std::nullopt;
  }

  MicFollower& follower_;
};

// The microphone chip's state: "auto" on the call app's own microphone,
// "elsewhere" on another, "unsure" when the app's microphone is not known,
// "vorma" when the recording does not follow a call app.
std::string mic_chip_state(AppHandle& app, const settings::Settings& settings,
                           const LiveRecording& live, const CaptureRoute& route) {
  if (!settings.use_call_app_mic || !live.bound_app) return "vorma";
  const auto seen = shared_mic_users(app)->call_app_endpoint(*live.bound_app);
  if (!seen || !non_empty(*seen)) return "unsure";
  const std::string& endpoint = **seen;
  // Either id may match, because the capture can have been opened by server id or by the id it was
  // asked for.
  return route.device == endpoint || route.second == endpoint ? "auto" : "elsewhere";
}

OrderedJson text_or_null(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

OrderedJson system_output_chip(const audio_capture::CaptureSession& capture,
                               const settings::Settings& settings) {
  const auto picked = audio_capture::shared_text_get(capture.requested_output);
  const auto in_use = capture.output_in_use();
  const auto& saved = settings.system_audio_output;

  // The outputs are read only when the chip needs a name or a presence the
  // capture does not know.
  std::optional<std::vector<audio_capture::OutputDeviceEntry>> outputs;
  auto output_list = [&]() -> const std::vector<audio_capture::OutputDeviceEntry>& {
    // Read at most once per chip. Without a sound system the list is empty, so no output counts as
    // listed.
    if (!outputs) {
      const auto audio = audio_of(capture);
      outputs = audio ? audio_capture::list_output_devices(*audio)
                      : std::vector<audio_capture::OutputDeviceEntry>{};
    }
    return *outputs;
  };
  auto listed = [&](const std::string& id) {
    return std::ranges::any_of(output_list(), [&](const auto& o) { return o.id == id; });
  };

  std::optional<std::string> open_name;
  // The open name is given only when the picked output is the one in use. With "spk-2" picked and
  // in use, a saved entry for "spk-2" supplies its name without reading the list; if another
  // output is in use, openName stays null.
  if (picked && in_use == picked) {
    if (saved && saved->id == *picked && !saved->name.empty()) {
      open_name = saved->name;
    } else {
      for (const auto& output : output_list())
        if (output.id == *picked) open_name = output.name;
    }
  }
  std::optional<std::string> saved_name;
  bool saved_missing = false;
  if (saved) {
    saved_name = saved->name.empty() ? saved->id : saved->name;
    // Without a pick the capture is asked for the saved output, so its use tells.
    saved_missing = picked ? !listed(saved->id) : !in_use;
  }

  OrderedJson chip = OrderedJson::object();
  chip["picked"] = text_or_null(picked);
  chip["openName"] = text_or_null(open_name);
  chip["saved"] = text_or_null(saved_name);
  chip["savedMissing"] = saved_missing;
  return chip;
}

} // namespace

void poke_mic_follow(AppHandle& app) {
  auto follower = mic_follower(app);
  // Starting comes first but need not finish first: the notice stays raised until the thread looks
  // for it.
  follower->start_mic_follow_once(app);
  follower->notify(FollowNotice::Change);
}

void notify_mic_choice(AppHandle& app) {
  auto follower = mic_follower(app);
  follower->start_mic_follow_once(app);
  follower->notify(FollowNotice::Choice);
}

// Checks run from strongest to weakest and the first match wins. An explicit device beats even a
// hold or an absent call app; an explicit "automatic" falls through like no choice. Example: app
// present, its endpoint "hs-1" not listed, saved "usb-1" gives Device "usb-1".
MicDecision desired_mic(const MicDecisionInputs& inputs) {
  using Kind = MicDecision::Kind;
  if (inputs.explicit_choice && *inputs.explicit_choice)
    return {Kind::Device, **inputs.explicit_choice};
  if (inputs.hold) return {Kind::Leave, {}};
  // While the bound app is not seen, the capture stays where it is and does not jump to the saved
  // microphone.
  if (inputs.bound_app && !inputs.bound_app_present) return {Kind::Leave, {}};
  if (inputs.bound_app && inputs.use_call_app_mic && inputs.bound_app_endpoint &&
      inputs.bound_endpoint_listed)
    return {Kind::Device, *inputs.bound_app_endpoint};
  if (inputs.selected_mic) return {Kind::Device, *inputs.selected_mic};
  return {Kind::SystemDefault, {}};
}

CaptureRoute capture_route(const audio_capture::CaptureSession& capture) {
  const auto description = capture.description();
  return {description.endpoint_id, description.opened_mic_id};
}

bool mic_list_contains(const std::vector<audio_capture::MicDeviceEntry>& list,
                       std::string_view device) {
  const std::string wanted = lower(device);
  return std::ranges::any_of(list, [&](const audio_capture::MicDeviceEntry& entry) {
    return lower(entry.endpoint_id) == wanted || lower(entry.device_uid) == wanted;
  });
}

// The two optionals differ in meaning: an empty outer one means stay, an engaged outer one holding
// nothing means switch to the system default.
std::optional<MicTarget> switch_target(const SwitchInputs& inputs) {
  using Kind = MicDecision::Kind;
  const MicDecision& decision = inputs.decision;
  if (decision.kind == Kind::Leave) return std::nullopt;
  const bool to_default = decision.kind == Kind::SystemDefault;
  // Nothing in last_asked means the default was asked for last, so a default decision is "same"
  // exactly when it is empty.
  const bool same =
      to_default ? !inputs.last_asked : inputs.last_asked && *inputs.last_asked == decision.device;
  // The chosen device is absent and was already asked for: asking again changes nothing.
  if (same && !to_default && !inputs.decision_listed) return std::nullopt;
  // With the default unknown the route cannot be compared, so the last request decides: the
  // default is asked for once, and after note_asked records that, later passes stop here.
  if (to_default && !inputs.default_endpoint) {
    if (same) return std::nullopt;
    return MicTarget{};
  }
  const std::string& target = to_default ? *inputs.default_endpoint : decision.device;
  // What is actually open outranks what was asked. With default "mic-a" and route.device "mic-a"
  // nothing happens, even if the last request named another device.
  if (inputs.route.second == target || inputs.route.device == target) return std::nullopt;
  return to_default ? MicTarget{} : MicTarget{decision.device};
}

// Every failed check gives nothing, so the caller keeps its usual microphone. The sound system
// comes from the application's holder, not from a capture, so no capture has to be running.
std::optional<std::string> start_mic_for(AppHandle& app, std::optional<AppIndex> bound_app) {
  if (!bound_app) return std::nullopt;
  const auto state = app.state();
  if (!state || !state->settings) return std::nullopt;
  const auto settings = state->settings->snapshot();
  if (!settings->use_call_app_mic) return std::nullopt;
  const auto seen = shared_mic_users(app)->call_app_endpoint(*bound_app);
  if (!seen || !non_empty(*seen)) return std::nullopt;
  const auto holder = app.managed<audio_capture::AudioSystemHolder>();
  if (!holder) return std::nullopt;
  const auto audio = holder->get();
  if (!audio || !*audio) return std::nullopt;
  LazyMicList mics(*audio, settings->show_all_audio_devices);
  return mics.contains(**seen) ? *seen : std::nullopt;
}

// The early returns leave `live` untouched; past them both chips are overwritten.
void fill_device_chips(AppHandle& app, LiveOutlook& live) {
  const auto capture = engine_capture(app);
  const auto state = app.state();
  if (!capture || !state) return;
  const auto recording = live_recording(*state);
  if (!recording) return;
  const auto settings =
      state->settings ? state->settings->snapshot() : std::make_shared<const settings::Settings>();

  const auto description = capture->description();
  OrderedJson mic = OrderedJson::object();
  mic["state"] = mic_chip_state(app, *settings, *recording, capture_route(*capture));
  mic["name"] = description.mic_device_name.empty() ? std::string(audio_capture::kNoMicrophoneLabel)
                                                    : description.mic_device_name;
  mic["chosen"] = text_or_null(state->recording->pinned_mic.pinned_mic_for(
      recording->generation, capture_instance(capture.get())));
  live.mic = std::move(mic);
  live.system_output = system_output_chip(*capture, *settings);
}

// Each change restarts the quiet period: changes at 0 s and 1.5 s put the round at 3.5 s, while a
// choice at 1.6 s would run it right then.
bool settle_notices(NoticeWaiter& waiter) {
  auto notice = waiter.wait_until(std::nullopt);
  if (!notice) return false;
  if (*notice == FollowNotice::Choice) return true;
  auto deadline = waiter.now() + kMicFollowSettle;
  for (;;) {
    notice = waiter.wait_until(deadline);
    // Nothing here means either that the deadline passed quietly or that the follower is stopping;
    // only the first makes a round due.
    if (!notice) return !waiter.stopping();
    if (*notice == FollowNotice::Choice) return true;
    deadline = waiter.now() + kMicFollowSettle;
  }
}

std::shared_ptr<MicFollower> MicFollower::without_thread() {
  auto follower = std::make_shared<MicFollower>();
  follower->spawns_thread_ = false;
  return follower;
}

MicFollower::~MicFollower() {
  stop();
  unwatch_default_source();
}

// The joinable check limits this to one thread, and a failed spawn leaves thread_ empty so the
// next poke tries again. After stop() no new thread starts. The thread keeps a reference to `app`,
// which must outlive it.
void MicFollower::start_mic_follow_once(AppHandle& app) {
  if (!spawns_thread_) return;
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable() || notices_->stopping.load()) return;
  auto spawned = NamedThread::spawn("mic-follow", [this, &app] { mic_follow_loop(app); });
  if (!spawned) {
    log::error(kTarget, "Failed to start the microphone follower: {}", spawned.error().message);
    return;
  }
  thread_ = std::move(*spawned);
}

// The specific signal goes up before `any`; in the other order the waiter could wake, find neither
// notice and go back to waiting.
void MicFollower::notify(FollowNotice notice) {
  (notice == FollowNotice::Choice ? notices_->choice : notices_->change).notify();
  notices_->any.notify();
}

void MicFollower::stop() {
  // Set before the wake, so that the woken waiter sees it and lets the loop end.
  notices_->stopping.store(true);
  notices_->any.notify();
  NamedThread thread;
  {
    std::lock_guard lock(thread_mutex_);
    // Moved out under the lock and joined outside it, so thread_mutex_ is not held during the
    // join. A second stop() finds no thread and returns.
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  // The last owner may let go on the follower's own thread, which cannot join itself.
  if (thread_id_.load() == std::this_thread::get_id())
    thread.detach();
  else
    (void)thread.join();
}

void MicFollower::mic_follow_loop(AppHandle& app) {
  // Stored before any round runs, so stop() can tell when it is called on this very thread.
  thread_id_.store(std::this_thread::get_id());
  SignalWaiter waiter(*this);
  while (settle_notices(waiter))
    run_mic_follow_round(app, *this);
}

MicTarget MicFollower::last_asked(const std::shared_ptr<audio_capture::CaptureSession>& capture) {
  {
    std::lock_guard lock(round_mutex_);
    // Comparing through the weak pointer keeps a new capture at a reused address from inheriting
    // an old request. A gone capture locks to null, so `capture` must not be null.
    if (asked_capture_.lock() == capture) return asked_;
  }
  return audio_capture::shared_text_get(capture->current_mic);
}

void MicFollower::note_asked(const std::shared_ptr<audio_capture::CaptureSession>& capture,
                             MicTarget target) {
  std::lock_guard lock(round_mutex_);
  asked_capture_ = capture;
  asked_ = std::move(target);
}

void MicFollower::watch_default_source(const std::shared_ptr<vorma::audio::AudioSystem>& audio) {
  // Declared before the lock, hence destroyed after it: the old subscription ends once
  // round_mutex_ is released.
  std::unique_ptr<vorma::audio::Subscription> replaced;
  std::lock_guard lock(round_mutex_);
  if (watch_ && watched_.lock() == audio) return;
  // Runs on the sound server's thread: it only raises the change notice.
  auto subscribed = audio->subscribe([notices = notices_](const vorma::audio::DeviceEvent& event) {
    if (event.kind != vorma::audio::DeviceKind::Server) return;
    notices->change.notify();
    notices->any.notify();
  });
  // A failed subscription keeps the previous watch and watched_ as they were, so the next pass
  // tries again.
  if (!subscribed) {
    log::warn(kTarget, "Mic follow: cannot watch the default microphone: {}",
              subscribed.error().message);
    return;
  }
  replaced = std::exchange(watch_, std::move(*subscribed));
  watched_ = audio;
}

void MicFollower::unwatch_default_source() {
  // Outlives the lock for the same reason as in watch_default_source, so the subscription is not
  // torn down under round_mutex_.
  std::unique_ptr<vorma::audio::Subscription> dropped;
  std::lock_guard lock(round_mutex_);
  dropped = std::move(watch_);
  watched_.reset();
}

bool MicFollower::choice_first() {
  // Drawing a number changes the generator's state, so it needs the lock. The lowest bit serves as
  // a coin toss, favouring neither notice for good.
  std::lock_guard lock(round_mutex_);
  return (coin_() & 1U) != 0;
}

std::shared_ptr<MicFollower> mic_follower(AppHandle& app) {
  return app.managed_or_make<MicFollower>();
}

void run_mic_follow_round(AppHandle& app, MicFollower& follower) {
  for (int pass = 0; pass < kMaxPasses; ++pass)
    if (!follow_pass(app, follower)) break;
  // Published even when no pass switched anything, because the chips also show choices and call
  // app changes that leave the capture in place.
  publish_outlook(app);
}

} // namespace vorma::app::recording
