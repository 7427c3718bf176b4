// What the database code reaches of subsystems built around it: the tray's
// engine status and menu, the insights worker's wake-up, the live recording's
// meeting and whether a meeting has a join link. Each is a small interface with a null form that
// answers until its subsystem registers the real one on the application
// handle under the interface's type:
//
//   app.manage<database::TrayMenuHook>(tray);   // by the tray, at its start
//   DatabaseNeighbours n = neighbours_of(app);
//   if (n.tray->engine_status() == EngineStatus::Ready) n.insights->wake();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::database {

class DbPool;

// The engine status the tray shows.
enum class EngineStatus : std::uint8_t {
  StartingUp = 0,
  LoadingModels = 1,
  Ready = 2,
  Recording = 3
};

// The tray's state and menu. Null form: starting up, no join link shown, no
// tray icon.
class TrayMenuHook {
public:
  virtual ~TrayMenuHook() = default;
  virtual EngineStatus engine_status() const = 0;
  // Whether the menu last showed a join action for the live meeting.
  virtual bool shown_join_context() const = 0;
  // Builds the tray menu for `status` on the calling thread and gives the
  // step that sets it on the tray icon "main", for the UI thread; empty when
  // there is no icon or the menu could not be built.
  virtual std::function<void()> prepare_menu(AppHandle& app, EngineStatus status) = 0;
};

// Wakes the insights worker; never blocks. Null form: does nothing.
class InsightsWake {
public:
  virtual ~InsightsWake() = default;
  virtual void wake() = 0;
};

// The meeting being recorded. Null form: none.
class LiveRecording {
public:
  virtual ~LiveRecording() = default;
  virtual std::optional<std::string> active_meeting_id() const = 0;
};

// Whether a meeting has a link to join its call (the tray's Recording menu
// offers it). Null form: no meeting has one.
class JoinLinkLookup {
public:
  virtual ~JoinLinkLookup() = default;
  // False on any failure (not reported).
  virtual bool has_join_link(DbPool& pool, std::string_view meeting_id) const = 0;
};

std::shared_ptr<TrayMenuHook> null_tray_menu();
std::shared_ptr<InsightsWake> null_insights_wake();
std::shared_ptr<LiveRecording> null_live_recording();
std::shared_ptr<JoinLinkLookup> null_join_link_lookup();

struct DatabaseNeighbours {
  // The library; null while the application state is not managed.
  std::shared_ptr<DbPool> pool;
  std::shared_ptr<TrayMenuHook> tray = null_tray_menu();
  std::shared_ptr<InsightsWake> insights = null_insights_wake();
  std::shared_ptr<LiveRecording> recording = null_live_recording();
  std::shared_ptr<JoinLinkLookup> join_links = null_join_link_lookup();
};

// The neighbours as the application provides them now: the state's library
// once the state is registered, and each interface registered with
// `AppHandle::manage`, else its null form.
DatabaseNeighbours neighbours_of(const AppHandle& app);

// The id of the meeting being recorded; nothing when no recording is live or
// the application state is not managed yet.
std::optional<std::string> active_meeting_id_of_app(const AppHandle& app);

// True when a recording is live and its meeting has a join link. False while
// the library is not open, and on any failure (not reported).
bool live_meeting_has_join_link(const DatabaseNeighbours& neighbours);

} // namespace vorma::app::database
