// Speaker learning around a recording, as the recording control asks for it:
// the matchers and roster of a starting meeting, enrolment and archiving of
// the session's voice audio after a stop, the anchor pass, the received-row
// queue and the roster's release. Also the per-meeting hooks of deletion.
//
//   app.manage<engine::RecordingSpeakerWork>(std::make_shared<AppRecordingSpeakerWork>());
#pragma once

#include <string_view>

#include "app/engine/persistence/recording_neighbours.h"
#include "app/meetings/delete_commands.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::speaker {

// Session start: seeds the meeting's speakers (with the current suggestion
// setting), loads the active matcher with the expected speakers and the
// candidate matcher with the frequent ones, and binds the roster to the
// meeting with its participants as asserted entries.
void load_session_matchers(AppState& state, std::string_view meeting_id);

class AppRecordingSpeakerWork : public engine::RecordingSpeakerWork {
public:
  AutoEnrolResult auto_enrol(AppHandle& app, std::string_view meeting_id,
                             const engine::EnrolSource& audio, double offset) override;
  bool archive_voiceref_audio(AppHandle& app, std::string_view meeting_id,
                              const std::filesystem::path& data_file, double offset) override;
  void emit_enrol_outcomes(AppHandle& app, std::string_view meeting_id,
                           const AutoEnrolResult& outcome) override;
  void run_anchor_sweep(AppHandle& app, std::string_view meeting_id) override;
  void queue_row_maybes(AppHandle& app, std::string_view meeting_id) override;
  void prime_matchers_for_meeting(AppHandle& app, std::string_view meeting_id) override;
  void forget_meeting_roster(AppHandle& app, std::string_view meeting_id) override;
};

// Deletion drops the live roster of the meeting ...
class AppMeetingRosterHook : public meetings::MeetingRosterHook {
public:
  explicit AppMeetingRosterHook(AppHandle& app) : app_(app) {}
  void forget_meeting_roster(std::string_view meeting_id) override;

private:
  AppHandle& app_;
};

// ... and its received candidates.
class AppRowMaybeCacheHook : public meetings::RowMaybeCacheHook {
public:
  explicit AppRowMaybeCacheHook(AppHandle& app) : app_(app) {}
  void forget_meeting(std::string_view meeting_id) override;

private:
  AppHandle& app_;
};

} // namespace vorma::app::speaker
