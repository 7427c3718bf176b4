// The shared state of dictation, one per process, registered on the
// application handle: the listen queue, the installed driver, the panel's
// generation and controls, the refusal on show, the switches read by the
// toggle and the assistant, and the memory of the last paste target and the
// texts dictation put on the clipboard. Also the messages of the driver's
// control channel and the one way to send them.
//
//   auto manager = dictation_manager(app);
//   if (!send_dictation_command(*manager, std::make_unique<StopDictation>())) ...
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/dictation/dictation_target.h"
#include "app/engine/speech_engine.h"
#include "app/settings/settings_dictation.h"
#include "vorma-core/channel.h"
#include "vorma-core/error.h"
#include "vorma-engine/models/dictation_driver.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::dictation {

using Clock = std::chrono::steady_clock;

enum class DictationVariant : std::uint8_t { Refined, AsSpoken };
enum class DictationDestination : std::uint8_t { App, Clipboard };
// "refined", "asSpoken"; "app", "clipboard".
std::string_view to_string(DictationVariant variant);
std::string_view to_string(DictationDestination destination);
std::optional<DictationVariant> parse_dictation_variant(std::string_view text);
std::optional<DictationDestination> parse_dictation_destination(std::string_view text);

// --- the control channel's messages

struct StartDictation final : vorma::engine::DictationCommand {
  // The live recording's microphone, when a meeting records.
  std::optional<engine::DictationHold> meeting_mic;
  Clock::time_point requested_at = Clock::now();
};
struct StopDictation final : vorma::engine::DictationCommand {};
struct EscapeDictation final : vorma::engine::DictationCommand {};
struct SetDictationVariant final : vorma::engine::DictationCommand {
  explicit SetDictationVariant(DictationVariant v) : variant(v) {}
  DictationVariant variant;
};
struct SetDictationDestination final : vorma::engine::DictationCommand {
  explicit SetDictationDestination(DictationDestination d) : destination(d) {}
  DictationDestination destination;
};

// What a listen session reports while it runs, in order.
struct ListenProgress {
  enum class Kind : std::uint8_t { Text, Speaking, Closed };
  Kind kind = Kind::Text;
  std::string text;      // Text: newly committed, trimmed, never empty
  bool speaking = false; // Speaking
  bool operator==(const ListenProgress&) const = default;
};

// The final text, or the user-facing error text as the error.
using ListenResult = Result<std::string>;

struct ListenCommand final : vorma::engine::DictationCommand {
  channel::Sender<ListenResult> reply;
  std::optional<channel::Sender<ListenProgress>> progress;
  // false: finish and deliver; true or closed: abandon.
  channel::Receiver<bool> stop;
  std::optional<std::string> meeting_id;
  std::chrono::milliseconds bound{0}; // cut to 360 s
  std::function<void()> on_open;
  // The listen queue's epoch when the request was queued: a session whose
  // waiter an installation already released must not take another's.
  std::uint64_t queue_epoch = 0;
};

// A requester's place in the listen queue; releasing it tells the requester
// that its turn is over.
class ListenWaiter {
public:
  virtual ~ListenWaiter() = default;
};
using ListenWaiterPtr = std::unique_ptr<ListenWaiter>;

struct ListenQueue {
  std::deque<ListenWaiterPtr> waiters; // oldest first
  bool closed = false;
  // Moves on each time the queue is drained.
  std::uint64_t epoch = 0;
};

// --- what the panel shows

struct DictationBlockedReason {
  enum class Kind : std::uint8_t { NotReady, MeetingActive, AgentListening, DownloadFailed };
  enum class Stage : std::uint8_t { Downloading, Updating, Warming };
  Kind kind = Kind::NotReady;
  std::optional<Stage> stage; // NotReady only
  bool operator==(const DictationBlockedReason&) const = default;
};

// The target as the panel shows it.
struct TargetView {
  std::string name;
  std::optional<std::string> icon;
  bool focused = false;
  bool operator==(const TargetView&) const = default;
};

struct ActiveControls {
  std::optional<TargetView> target;
  DictationVariant variant = DictationVariant::AsSpoken;
  DictationDestination destination = DictationDestination::Clipboard;
  bool can_refine = false;
  settings::DictationPanelMode panel_mode = settings::DictationPanelMode::Full;
  bool operator==(const ActiveControls&) const = default;
};

// The installed driver: its channel's sending side, its thread and the
// models' tier. Dropping it ends the driver at its next receive.
using DriverHandle = vorma::engine::DictationDriver;

// The texts dictation put on the clipboard that a snapshot recognises.
inline constexpr std::size_t kRecentDictationTexts = 8;

class DictationManager {
public:
  std::mutex listen_mutex;
  ListenQueue listen_queue;

  std::mutex last_stop_mutex;
  std::optional<Clock::time_point> last_stop_at;

  std::mutex driver_mutex;
  std::optional<DriverHandle> driver;

  std::mutex controls_mutex;
  std::optional<ActiveControls> active_controls;

  std::mutex refusal_mutex;
  std::optional<DictationBlockedReason> shown_refusal;

  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> active{false};
  std::atomic<bool> escape_armed{false};
  std::atomic<bool> listening{false};
  std::atomic<bool> session_running{false};
  // The exit closed the listen queue for good; no driver is installed again.
  std::atomic<bool> shut_down{false};
  // Clean-ups of the built-in model alive now.
  std::atomic<std::uint64_t> local_cleanups{0};

  // The application of the last dictation whose paste keystroke went out.
  std::mutex sticky_mutex;
  std::optional<DictationTarget> sticky_target;

  // The last texts dictation wrote to the clipboard, oldest first.
  std::mutex recent_texts_mutex;
  std::deque<std::string> recent_texts;

  // Appends a written text, dropping the oldest past kRecentDictationTexts.
  void remember_clipboard_text(std::string text);
  bool is_recent_clipboard_text(std::string_view text);
};

// The manager registered on `app`, registering one at first use.
std::shared_ptr<DictationManager> dictation_manager(AppHandle& app);

// Offers the command to the installed driver without waiting. False: no
// driver (silently), a full channel (logged "[dictation] command dropped —
// control channel full (driver wedged?)"), or a driver that is gone.
bool send_dictation_command(DictationManager& manager, vorma::engine::DictationCommandPtr command);

// Reads and clears `active`; when it was set sends Stop and stamps
// `last_stop_at`. Whether a dictation was on.
bool force_stop_dictation(DictationManager& manager);

} // namespace vorma::app::dictation
