// What the engine host and segment dispatch reach of the subsystems around
// them: the recording control (go-live and stop persistence, parked starts,
// rescue, the live-call hooks), the desktop's notification cards, the
// assistant, the import batch and the session's MP3 encoder. Each is a small
// interface with a null form that answers until its subsystem registers the
// real one on the application handle under the interface's type:
//
//   app.manage<engine::RecordingControl>(control);   // by the recording control
//   EngineNeighbours n = engine_neighbours_of(app);
//   if (auto live = n.recording->persist_session_start(app, true, stamp)) ...
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/audio_capture/capture_engine.h" // Mp3EncoderStarter
#include "app/engine/speech_engine.h"         // StopReason
#include "app/notifications/notification_card.h"
#include "app/session/pending.h"
#include "vorma-core/json.h"
#include "vorma-engine/lane/engine_event.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// What a persisted go-live tells the session start.
struct GoLiveRecord {
  std::string meeting_id;
  double started_at = 0;           // seconds since the Unix epoch
  bool promoted_scheduled = false; // a scheduled meeting became this recording
  bool is_resume = false;
};

// The recording control. Null form: a go-live cannot be persisted (every
// start fails), a stop clears the session's meeting (kept) and answers true,
// parked starts are dropped, no post-stop work is in flight, and the rescue,
// the probe and the live-call hooks do nothing.
class RecordingControl {
public:
  virtual ~RecordingControl() = default;
  // Turns the staged start into the live recording ('recording' row, session
  // generation, per-recording resets); nothing when it could not.
  virtual std::optional<GoLiveRecord> persist_session_start(AppHandle& app, bool live,
                                                            std::uint64_t start_stamp) = 0;
  // The stop persistence after the workers finished: ends or discards the
  // row, finishes the audio, writes the session's last-stop outcome. Answers
  // whether a live session was stopped.
  virtual bool handle_session_stopped(AppHandle& app,
                                      std::optional<std::uint64_t> expected_generation,
                                      StopReason reason) = 0;
  // Brings a start that waited for the models live.
  virtual void promote_parked_start(AppHandle& app, session::TakenPending parked) = 0;
  // Whether the post-stop work of that meeting is still running.
  virtual bool post_stop_in_flight(std::string_view meeting_id) = 0;
  // Resumes once that meeting's post-stop work has finished.
  virtual void resume_after_post_stop(AppHandle& app, session::TakenPending parked) = 0;
  // The boot rescue of one meeting an earlier run left unfinished.
  virtual void rescue_meeting(AppHandle& app, std::string_view meeting_id) = 0;
  // The start-up probe of microphone use (may start a recording of a call).
  virtual void start_mic_probe(AppHandle& app) = 0;
  // The live-call service hears of a recording's start and stop.
  virtual void live_call_started(AppHandle& app, std::string_view meeting_id) = 0;
  virtual void live_call_stopped(AppHandle& app, std::string_view meeting_id) = 0;
  // Every engine event of the meeting being recorded.
  virtual void live_call_event(const vorma::engine::EngineEvent& event,
                               std::string_view meeting_id) = 0;
};

// The engine's services raise the one notification card type.
using notifications::NotificationCard;

// The desktop integration. Null form: no card is ever shown, the disclosure
// reminder is off.
class DesktopNotices {
public:
  virtual ~DesktopNotices() = default;
  // Applies the suppression rules and shows the card; whether it was shown.
  virtual bool show_notification(AppHandle& app, NotificationCard card, bool meeting_active) = 0;
  virtual bool disclosure_nudge_enabled() = 0;
};

// A committed line as the assistant's tap receives it.
struct AssistantLine {
  std::string meeting_id;
  std::optional<std::string> workspace_id; // the binding's; none: the active workspace
  std::optional<double> binding_time;
  vorma::engine::CommittedUtterance line;
};

// The assistant windows. Null form: no tap, nothing woken, never waiting on
// the engine.
class AssistantLink {
public:
  virtual ~AssistantLink() = default;
  // The assistant windows' own question before a line is tapped; a true
  // answer together with a deaf engine skips the tap.
  virtual bool skips_tap_when_deaf() = 0;
  // A committed line of the meeting bound to the assistant. The far side's
  // lines are untrusted text; the tap treats them as data only.
  virtual void tap_committed_line(AppHandle& app, AssistantLine line) = 0;
  // Wakes the ear window's presence worker (a session start sends 3).
  virtual void wake_presence_worker(AppHandle& app, int reason) = 0;
  // Called when a load ended with the configured version and nothing was owed.
  virtual void notify_engine_ready(AppHandle& app) = 0;
};

// The import batch. Null form: no import ever runs.
class ImportActivity {
public:
  virtual ~ImportActivity() = default;
  virtual bool import_in_progress() = 0;
};

// The session's MP3 encoder (meeting media). Null form: no encoder, so a
// capture records without audio files.
class Mp3EncoderSource {
public:
  virtual ~Mp3EncoderSource() = default;
  virtual audio_capture::Mp3EncoderStarter starter() = 0;
  // Reads back a window of the live session's data file; empty: no reader.
  virtual audio_capture::SampleWindowReader reader() { return {}; }
};

// The recording control's null form as a base: test fakes derive from it and
// answer only what their case needs.
class NullRecordingControl : public RecordingControl {
public:
  std::optional<GoLiveRecord> persist_session_start(AppHandle&, bool, std::uint64_t) override;
  bool handle_session_stopped(AppHandle& app, std::optional<std::uint64_t>, StopReason) override;
  void promote_parked_start(AppHandle&, session::TakenPending) override {}
  bool post_stop_in_flight(std::string_view) override { return false; }
  void resume_after_post_stop(AppHandle&, session::TakenPending) override {}
  void rescue_meeting(AppHandle&, std::string_view) override {}
  void start_mic_probe(AppHandle&) override {}
  void live_call_started(AppHandle&, std::string_view) override {}
  void live_call_stopped(AppHandle&, std::string_view) override {}
  void live_call_event(const vorma::engine::EngineEvent&, std::string_view) override {}
};

std::shared_ptr<RecordingControl> null_recording_control();
std::shared_ptr<DesktopNotices> null_desktop_notices();
std::shared_ptr<AssistantLink> null_assistant_link();
std::shared_ptr<ImportActivity> null_import_activity();
std::shared_ptr<Mp3EncoderSource> null_mp3_encoder_source();

struct EngineNeighbours {
  std::shared_ptr<RecordingControl> recording = null_recording_control();
  std::shared_ptr<DesktopNotices> desktop = null_desktop_notices();
  std::shared_ptr<AssistantLink> assistant = null_assistant_link();
  std::shared_ptr<ImportActivity> imports = null_import_activity();
  std::shared_ptr<Mp3EncoderSource> mp3 = null_mp3_encoder_source();
};

// Each interface registered with `AppHandle::manage`, else its null form.
EngineNeighbours engine_neighbours_of(const AppHandle& app);

// Shorthand for the import batch's answer.
bool import_in_progress(const AppHandle& app);

} // namespace vorma::app::engine
