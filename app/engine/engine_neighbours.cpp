#include "app/engine/engine_neighbours.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"

namespace vorma::app::engine {
namespace {

class NullDesktopNotices final : public DesktopNotices {
public:
  bool show_notification(AppHandle&, NotificationCard, bool) override { return false; }
  bool disclosure_nudge_enabled() override { return false; }
};

class NullAssistantLink final : public AssistantLink {
public:
  bool skips_tap_when_deaf() override { return false; }
  void tap_committed_line(AppHandle&, AssistantLine) override {}
  void wake_presence_worker(AppHandle&, int) override {}
  void notify_engine_ready(AppHandle&) override {}
};

class NullImportActivity final : public ImportActivity {
public:
  bool import_in_progress() override { return false; }
};

class NullMp3EncoderSource final : public Mp3EncoderSource {
public:
  audio_capture::Mp3EncoderStarter starter() override {
    // The starter itself can be called; it is the writer it returns that is empty.
    return [](std::uint64_t, const audio_capture::Mp3Paths&) {
      return std::shared_ptr<audio_capture::Mp3Writer>();
    };
  }
};

// T comes from the fallback's type, which is why the null_ functions return the interface and not
// the concrete class: the lookup must use the type the object was registered under.
template <class T> std::shared_ptr<T> registered_or(const AppHandle& app, std::shared_ptr<T> null) {
  auto object = app.managed<T>();
  return object ? object : null;
}

} // namespace

std::optional<GoLiveRecord> NullRecordingControl::persist_session_start(AppHandle&, bool,
                                                                        std::uint64_t) {
  return std::nullopt;
}

// Ignores the expected generation and the reason, and answers true even with no session. For
// meeting "m" it records a kept stop of "m", then clears the id; a second stop leaves that record
// alone.
bool NullRecordingControl::handle_session_stopped(AppHandle& app, std::optional<std::uint64_t>,
                                                  StopReason) {
  auto state = app.state();
  if (!state || !state->session) return true;
  auto session = state->session->lock_session();
  if (session->meeting_id)
    session->last_stop = session::LastStop{session::LastStop::Outcome::Kept, *session->meeting_id};
  // Must follow the copy above, which reads the id.
  session->meeting_id.reset();
  return true;
}

// Built on the first call and shared afterwards, which works because the null forms hold no state
// of their own.
std::shared_ptr<RecordingControl> null_recording_control() {
  static const auto control = std::make_shared<NullRecordingControl>();
  return control;
}
std::shared_ptr<DesktopNotices> null_desktop_notices() {
  static const auto notices = std::make_shared<NullDesktopNotices>();
  return notices;
}
std::shared_ptr<AssistantLink> null_assistant_link() {
  static const auto link = std::make_shared<NullAssistantLink>();
  return link;
}
std::shared_ptr<ImportActivity> null_import_activity() {
  static const auto imports = std::make_shared<NullImportActivity>();
  return imports;
}
std::shared_ptr<Mp3EncoderSource> null_mp3_encoder_source() {
  static const auto source = std::make_shared<NullMp3EncoderSource>();
  return source;
}

EngineNeighbours engine_neighbours_of(const AppHandle& app) {
  return EngineNeighbours{
      .recording = registered_or(app, null_recording_control()),
      .desktop = registered_or(app, null_desktop_notices()),
      .assistant = registered_or(app, null_assistant_link()),
      .imports = registered_or(app, null_import_activity()),
      .mp3 = registered_or(app, null_mp3_encoder_source()),
  };
}

bool import_in_progress(const AppHandle& app) {
  return registered_or(app, null_import_activity())->import_in_progress();
}

} // namespace vorma::app::engine
