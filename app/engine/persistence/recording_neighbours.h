// What the recording control reaches of the subsystems around it: summaries
// and post-meeting actions, speaker learning, the assistant, dictation, the
// import batch and the desktop. Each is a small interface whose base class is
// its null form; a subsystem registers its real one on the application handle
// under the interface's type:
//
//   app.manage<engine::AfterMeetingWork>(summaries);
//   auto n = recording_neighbours_of(app);
//   if (auto seq = n.after_meeting->claim_summarize_slot(id, 0, 1)) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/persistence/recording_registries.h"
#include "app/engine/persistence/start_types.h"
#include "app/speaker/clip_extractor.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Summaries and post-meeting actions. Null form: the summary slot is always
// free, the post-meeting task answers 0 and no action runs.
class AfterMeetingWork {
public:
  virtual ~AfterMeetingWork() = default;
  // The summary yield gate hears that a recording ended at `now`.
  virtual void note_recording_ended(double now);
  // A begin clears the way: an automatic summary of `meeting_id` (or one
  // flagged to yield to any recording) running in the slot is cancelled.
  virtual void cancel_summary_for_recording(AppHandle& app, std::string_view meeting_id);
  // The body of the begin's yield thread for the built-in language model.
  virtual void yield_builtin_model_for_recording(AppHandle& app);
  // The slot's new run and its sequence number; nothing when a run holds it.
  virtual std::optional<std::uint64_t> claim_summarize_slot(std::string_view meeting_id,
                                                            std::uint8_t kind, std::uint8_t reason);
  // The automatic post-meeting task: 3 another run holds the slot, 2 a newer
  // run delivers, anything else: done here.
  virtual int post_meeting_task(AppHandle& app, std::string_view meeting_id,
                                std::optional<std::uint64_t> claim);
  // Runs the automatic post-meeting actions and waits for them.
  virtual void run_post_meeting_actions(AppHandle& app, std::string_view meeting_id);
  // Starts them without waiting.
  virtual void start_post_meeting_actions(AppHandle& app, std::string_view meeting_id);
  virtual void enqueue_summary(AppHandle& app, std::string_view meeting_id);
};

// Where automatic enrolment cuts its reference samples from: the meeting
// folder's voice-reference audio file, or a window reader (old raw files).
struct EnrolSource {
  std::optional<std::filesystem::path> data_file;
  speaker::ClipExtractor windows;
};

// Speaker learning around a stop. Null form: nothing learnt, archived,
// swept, primed or forgotten.
class RecordingSpeakerWork {
public:
  virtual ~RecordingSpeakerWork() = default;
  virtual speaker::AutoEnrolResult auto_enrol(AppHandle& app, std::string_view meeting_id,
                                              const EnrolSource& audio, double offset);
  // Whether the meeting's voice-reference audio reached the voice-reference folder.
  virtual bool archive_voiceref_audio(AppHandle& app, std::string_view meeting_id,
                                      const std::filesystem::path& data_file, double offset);
  // "voice_reference:created" per created reference, "voice_reference:enrol_declined" per decline.
  virtual void emit_enrol_outcomes(AppHandle& app, std::string_view meeting_id,
                                   const speaker::AutoEnrolResult& outcome);
  virtual void run_anchor_sweep(AppHandle& app, std::string_view meeting_id);
  // The received-rows worker re-checks the meeting.
  virtual void queue_row_maybes(AppHandle& app, std::string_view meeting_id);
  // Loads the matchers' references from the meeting's roster seeds and
  // replaces the live roster with the meeting's participants.
  virtual void prime_matchers_for_meeting(AppHandle& app, std::string_view meeting_id);
  // Clears the live roster when it belongs to `meeting_id`.
  virtual void forget_meeting_roster(AppHandle& app, std::string_view meeting_id);
};

// The assistant and its windows. Null form: nothing happens, never listening.
class RecordingAssistantHooks {
public:
  virtual ~RecordingAssistantHooks() = default;
  virtual void recording_begins(AppHandle& app);
  virtual void meeting_live(AppHandle& app, std::string_view meeting_id);
  virtual void meeting_went_live(AppHandle& app, std::string_view meeting_id, bool assistant_on,
                                 bool resume);
  virtual void resolve_agent_profile(AppHandle& app);
  // The end-of-meeting turn, when an assistant workspace is set up.
  virtual void end_of_meeting(AppHandle& app, std::string_view meeting_id,
                              std::uint64_t generation);
  virtual void on_meeting_ended(AppHandle& app, std::string_view meeting_id);
  virtual void release_discarded_assistant(AppHandle& app);
  virtual bool is_listening();
  virtual void stop_assistant(AppHandle& app);
};

// Dictation. Null form: no dictation ever runs.
class RecordingDictationHooks {
public:
  virtual ~RecordingDictationHooks() = default;
  // Stops a listening dictation; whether one was listening.
  virtual bool stop_dictation_if_listening(AppHandle& app);
  // Ends a dictation that holds the meeting microphone; whether one ran.
  virtual bool end_dictation_hold(AppHandle& app);
  virtual bool dictation_active();
  // The dictation hotkey's toggle; whether it acted.
  virtual bool dictation_toggle(AppHandle& app);
};

// The import batch. Null form: no import runs or waits.
class RecordingImportHooks {
public:
  virtual ~RecordingImportHooks() = default;
  // Stops a running import or cancels the batch; whether it did.
  virtual bool request_import_cancel(AppHandle& app);
  virtual bool import_batch_on_meeting(AppHandle& app);
  virtual bool import_blocks_recording(AppHandle& app);
  // Cancels a running phone import and parks the start behind it.
  virtual bool preempt_phone_import(AppHandle& app, const MeetingIdentity& identity,
                                    const CallLink& link);
};

// Desktop integration. Null form: nothing happens.
class RecordingDesktopHooks {
public:
  virtual ~RecordingDesktopHooks() = default;
  virtual void screenshot_hotkey_pressed(AppHandle& app, std::string_view meeting_id);
};

struct RecordingNeighbours {
  std::shared_ptr<AfterMeetingWork> after_meeting;
  std::shared_ptr<RecordingSpeakerWork> speakers;
  std::shared_ptr<RecordingAssistantHooks> assistant;
  std::shared_ptr<RecordingDictationHooks> dictation;
  std::shared_ptr<RecordingImportHooks> imports;
  std::shared_ptr<RecordingDesktopHooks> desktop;
};

// Each interface registered with `AppHandle::manage`, else its null form.
RecordingNeighbours recording_neighbours_of(const AppHandle& app);

} // namespace vorma::app::engine
