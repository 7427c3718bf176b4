// Keeping a live recording on the right microphone: the user's explicit pick
// for this recording, else the call app's own microphone when asked for, else
// the saved microphone, else the system default. One follower thread per
// process re-decides after every change has settled for 2 seconds and
// switches the capture through `restart_backend`.
//
//   poke_mic_follow(app);   // the default source changed, a call app moved...
//   notify_mic_choice(app); // the user picked a microphone: decide at once
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/audio_capture/mic_stream.h"
#include "app/recording/outlook.h"
#include "vorma-core/thread.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::audio_capture {
class CaptureSession;
}

namespace vorma::app::recording {

// Starts the follower once and tells it something may have changed.
void poke_mic_follow(AppHandle& app);
// Tells the follower the user made an explicit choice (no settling wait).
void notify_mic_choice(AppHandle& app);

struct MicDecision {
  enum class Kind : std::uint8_t { Leave, SystemDefault, Device };
  Kind kind = Kind::Leave;
  std::string device; // Device only
  bool operator==(const MicDecision&) const = default;
};

struct MicDecisionInputs {
  std::optional<std::string> selected_mic; // selectedMicDeviceUID
  bool use_call_app_mic = false;
  // The explicit choice for this recording: absent none; present with
  // nothing: "automatic".
  std::optional<std::optional<std::string>> explicit_choice;
  bool hold = false;
  // The bound app of the recording's link, when it is bound.
  std::optional<AppIndex> bound_app;
  bool bound_app_present = false;
  std::optional<std::string> bound_app_endpoint;
  bool bound_endpoint_listed = false; // the endpoint is in the microphone list
};

MicDecision desired_mic(const MicDecisionInputs& inputs);

// A microphone to ask the capture for; nothing is the system default.
using MicTarget = std::optional<std::string>;

// Where a capture runs: the server id of the device it opened, and the id it
// was asked for when a device matched that request.
struct CaptureRoute {
  std::optional<std::string> device;
  std::optional<std::string> second;
  bool operator==(const CaptureRoute&) const = default;
};
CaptureRoute capture_route(const audio_capture::CaptureSession& capture);

// Whether `device` names a row of the microphone list (by server id or by
// name, ignoring case, as the capture matches a requested device).
bool mic_list_contains(const std::vector<audio_capture::MicDeviceEntry>& list,
                       std::string_view device);

struct SwitchInputs {
  MicDecision decision;
  MicTarget last_asked;                        // what the capture was last asked for
  std::optional<std::string> default_endpoint; // the server's default source; nothing: unknown
  CaptureRoute route;
  bool decision_listed = false; // a Device decision's device is in the microphone list
};

// The microphone to switch to, or nothing when the capture stays as it is.
std::optional<MicTarget> switch_target(const SwitchInputs& inputs);

// The microphone a recording starts with when it must differ from the saved
// one: the bound app's own endpoint under `useCallAppMic`; else nothing.
std::optional<std::string> start_mic_for(AppHandle& app, std::optional<AppIndex> bound_app);

// The outlook's "mic" and "systemOutput" chips; nothing while no capture runs
// for a live recording.
void fill_device_chips(AppHandle& app, LiveOutlook& live);

// The two notices that wake the follower.
enum class FollowNotice : std::uint8_t { Change, Choice };

// What the settling wait waits on; tests drive it with a scripted clock.
class NoticeWaiter {
public:
  using Clock = std::chrono::steady_clock;
  virtual ~NoticeWaiter() = default;
  virtual Clock::time_point now() = 0;
  // The next notice, or nothing once `deadline` passed (without a deadline:
  // only when the follower stops).
  virtual std::optional<FollowNotice> wait_until(std::optional<Clock::time_point> deadline) = 0;
  virtual bool stopping() = 0;
};

// How long changes must stay quiet before a round.
inline constexpr std::chrono::seconds kMicFollowSettle{2};

// Waits until a round is due: a choice at once, a change once no further
// change came for 2 seconds. False when the follower stops.
bool settle_notices(NoticeWaiter& waiter);

// The process's follower: its notices, its thread (started by the first
// poke) and what its rounds remember between passes: the microphone each
// capture was last asked for and the watch on the server's default source.
class MicFollower {
public:
  struct Notices {
    WakeSignal change;
    WakeSignal choice;
    WakeSignal any; // raised after either, so that one wait covers both
    std::atomic<bool> stopping{false};
  };

  MicFollower() = default;
  // A follower whose rounds only run when a test calls them.
  static std::shared_ptr<MicFollower> without_thread();
  MicFollower(const MicFollower&) = delete;
  MicFollower& operator=(const MicFollower&) = delete;
  ~MicFollower(); // stops and joins the thread

  // Spawns the thread the first time (again after a failed spawn).
  void start_mic_follow_once(AppHandle& app);
  void notify(FollowNotice notice);
  void stop();
  Notices& notices() { return *notices_; }

  // What the capture was last asked for: the follower's own request to this
  // capture, else the device the capture opened on request.
  MicTarget last_asked(const std::shared_ptr<audio_capture::CaptureSession>& capture);
  void note_asked(const std::shared_ptr<audio_capture::CaptureSession>& capture, MicTarget target);
  // Pokes the follower whenever the server's defaults change, while `audio` serves a capture.
  void watch_default_source(const std::shared_ptr<vorma::audio::AudioSystem>& audio);
  void unwatch_default_source();

  // When both notices are ready: whether the choice is checked first.
  bool choice_first();

private:
  void mic_follow_loop(AppHandle& app);

  std::shared_ptr<Notices> notices_ = std::make_shared<Notices>();
  bool spawns_thread_ = true;
  std::mutex thread_mutex_;
  NamedThread thread_;
  std::atomic<std::thread::id> thread_id_{};

  std::mutex round_mutex_;
  std::weak_ptr<audio_capture::CaptureSession> asked_capture_;
  MicTarget asked_;
  std::weak_ptr<vorma::audio::AudioSystem> watched_;
  std::unique_ptr<vorma::audio::Subscription> watch_;
  std::minstd_rand coin_{std::random_device{}()};
};

// The application's follower, made on first use.
std::shared_ptr<MicFollower> mic_follower(AppHandle& app);

// One round on the calling thread: at most 2 passes of decide-and-switch on
// the engine's capture, then the outlook is published.
void run_mic_follow_round(AppHandle& app, MicFollower& follower);

} // namespace vorma::app::recording
