/*
 * Supplies the do-nothing bodies of the neighbour interfaces and gathers one object per interface
 * for the recording code. recording_neighbours_of looks up each interface by its type on the
 * application handle and falls back to a shared base-class object. Every pointer in the result is
 * therefore set, and callers can use it without a null check.
 */
#include "app/engine/persistence/recording_neighbours.h"

#include "app/frame/app_handle.h"

namespace vorma::app::engine {

void AfterMeetingWork::note_recording_ended(double) {}
void AfterMeetingWork::cancel_summary_for_recording(AppHandle&, std::string_view) {}
void AfterMeetingWork::yield_builtin_model_for_recording(AppHandle&) {}
std::optional<std::uint64_t> AfterMeetingWork::claim_summarize_slot(std::string_view, std::uint8_t,
                                                                    std::uint8_t) {
  // An optional holding 0, which means the slot was claimed. Callers must test the optional and
  // not the number, because only an empty one says that another run holds the slot.
  return 0;
}
int AfterMeetingWork::post_meeting_task(AppHandle&, std::string_view,
                                        std::optional<std::uint64_t>) {
  // Neither 3 nor 2, so the caller takes the task as done here.
  return 0;
}
void AfterMeetingWork::run_post_meeting_actions(AppHandle&, std::string_view) {}
void AfterMeetingWork::start_post_meeting_actions(AppHandle&, std::string_view) {}
void AfterMeetingWork::enqueue_summary(AppHandle&, std::string_view) {}

speaker::AutoEnrolResult RecordingSpeakerWork::auto_enrol(AppHandle&, std::string_view,
                                                          const EnrolSource&, double) {
  return {};
}
// The one bool default here that is true: with no speaker work registered, the caller is not told
// of a failed archive.
bool RecordingSpeakerWork::archive_voiceref_audio(AppHandle&, std::string_view,
                                                  const std::filesystem::path&, double) {
  return true;
}
void RecordingSpeakerWork::emit_enrol_outcomes(AppHandle&, std::string_view,
                                               const speaker::AutoEnrolResult&) {}
void RecordingSpeakerWork::run_anchor_sweep(AppHandle&, std::string_view) {}
void RecordingSpeakerWork::queue_row_maybes(AppHandle&, std::string_view) {}
void RecordingSpeakerWork::prime_matchers_for_meeting(AppHandle&, std::string_view) {}
void RecordingSpeakerWork::forget_meeting_roster(AppHandle&, std::string_view) {}

void RecordingAssistantHooks::recording_begins(AppHandle&) {}
void RecordingAssistantHooks::meeting_live(AppHandle&, std::string_view) {}
void RecordingAssistantHooks::meeting_went_live(AppHandle&, std::string_view, bool, bool) {}
void RecordingAssistantHooks::resolve_agent_profile(AppHandle&) {}
void RecordingAssistantHooks::end_of_meeting(AppHandle&, std::string_view, std::uint64_t) {}
void RecordingAssistantHooks::on_meeting_ended(AppHandle&, std::string_view) {}
void RecordingAssistantHooks::release_discarded_assistant(AppHandle&) {}
bool RecordingAssistantHooks::is_listening() { return false; }
void RecordingAssistantHooks::stop_assistant(AppHandle&) {}

// False from these four means that no dictation was running, so nothing was stopped or toggled.
bool RecordingDictationHooks::stop_dictation_if_listening(AppHandle&) { return false; }
bool RecordingDictationHooks::end_dictation_hold(AppHandle&) { return false; }
bool RecordingDictationHooks::dictation_active() { return false; }
bool RecordingDictationHooks::dictation_toggle(AppHandle&) { return false; }

bool RecordingImportHooks::request_import_cancel(AppHandle&) { return false; }
bool RecordingImportHooks::import_batch_on_meeting(AppHandle&) { return false; }
bool RecordingImportHooks::import_blocks_recording(AppHandle&) { return false; }
// False says that no start was parked behind an import.
bool RecordingImportHooks::preempt_phone_import(AppHandle&, const MeetingIdentity&,
                                                const CallLink&) {
  return false;
}

void RecordingDesktopHooks::screenshot_hotkey_pressed(AppHandle&, std::string_view) {}

namespace {

// T must stay constructible, so a pure virtual method added to one of the interfaces would break
// the fallback. Each T has its own static object, created on first use and shared by all later
// callers, which is why the base classes must not gain state.
template <class T> std::shared_ptr<T> registered_or_null(const AppHandle& app) {
  if (auto object = app.managed<T>()) return object;
  // The base classes are the null forms and hold no state.
  static const auto null_form = std::make_shared<T>();
  return null_form;
}

} // namespace

// The lookup runs on each call. A subsystem registered later shows up in the next result, while a
// RecordingNeighbours taken earlier keeps its null form. The shared pointers keep the objects
// alive for as long as the struct is held.
RecordingNeighbours recording_neighbours_of(const AppHandle& app) {
  // Designated initialisers have to follow the declaration order of the struct's fields.
  return RecordingNeighbours{
      .after_meeting = registered_or_null<AfterMeetingWork>(app),
      .speakers = registered_or_null<RecordingSpeakerWork>(app),
      .assistant = registered_or_null<RecordingAssistantHooks>(app),
      .dictation = registered_or_null<RecordingDictationHooks>(app),
      .imports = registered_or_null<RecordingImportHooks>(app),
      .desktop = registered_or_null<RecordingDesktopHooks>(app),
  };
}

} // namespace vorma::app::engine
